// The POSIX file operations: the held folders. A FolderScope's folders, and
// an undo's ConfinedFolder, are held open, and a path under one is reached
// from its handle folder by folder, never through a link.

#include "engine/files/fileio_posix.h"

#include "engine/files/fileio_internal.h"

#include <cstdlib>
#include <cstring>

namespace verdaks::fileio {

using namespace detail;

namespace detail {

std::array<OpenFolder, 2>& openFolders() {
    static thread_local std::array<OpenFolder, 2> folders;
    return folders;
}

int heldFolder(OpenFolder& f, QByteArrayView relative, int* error) {
    int parent = f.fd.get();
    size_t depth = 0;
    for (qsizetype start = 0; start < relative.size();) {
        qsizetype slash = relative.indexOf('/', start);
        if (slash < 0)
            slash = relative.size();
        const QByteArrayView part = relative.sliced(start, slash - start);
        start = slash + 1;
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {  // not beneath f: no list entry has it
            *error = kFolderLink;
            return -1;
        }
        if (depth < f.held.size() && QByteArrayView(f.held[depth].first) == part) {
            parent = f.held[depth++].second.get();
            continue;
        }
        f.held.erase(f.held.begin() + qsizetype(depth), f.held.end());
        QByteArray name = part.toByteArray();
        Fd child(::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            *error = errno == ELOOP || errno == ENOTDIR ? kFolderLink : errno;
            return -1;
        }
        struct stat st;
        if (::fstat(child.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = kFolderLink;
            return -1;
        }
        parent = child.get();
        f.held.emplace_back(std::move(name), std::move(child));
        ++depth;
    }
    return parent;
}

void forgetHeldFolders() {
    for (OpenFolder& f : openFolders())
        f.held.clear();
}

}  // namespace detail

namespace {

// Whether the symbolic link at "at" leads out of the open folder it lies in:
// a run never writes or changes the attributes of a file outside the folder
// it processes (a planted link would make it edit any file its user may).
// A link that leads nowhere counts as leading out: writing through it would
// create its target. Paths outside the open folders are not confined.
// Only a look: what acts on the target reaches it by reachTarget.
bool leadsOutside(const At& at) {
    const OpenFolder* f = at.folder();
    if (!f || f->real.isEmpty())
        return false;
    char* real = ::realpath(at.whole().constData(), nullptr);
    if (!real)
        return true;
    const bool inside = std::strncmp(real, f->real.constData(), size_t(f->real.size())) == 0;
    std::free(real);
    return !inside;
}

}  // namespace

namespace detail {

int reachTarget(std::optional<At>& at, struct stat& st) {
    const OpenFolder* f = at->folder();
    if (!f || f->real.isEmpty())
        return kOutside;
    char* resolved = ::realpath(at->whole().constData(), nullptr);
    if (!resolved)
        return kOutside;
    const QByteArray target(resolved);
    std::free(resolved);
    if (!target.startsWith(f->real))
        return kOutside;
    at.emplace(target);
    if (at->error())
        return at->error();
    if (!at->folder() || ::fstatat(at->dir(), at->name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return kOutside;
    return 0;
}

int reachFile(std::optional<At>& at, bool& follow) {
    follow = !at->folder();
    struct stat st;
    if (follow || at->error() || ::fstatat(at->dir(), at->name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode))
        return 0;  // no link: the operation itself says what it finds
    return reachTarget(at, st);
}

}  // namespace detail

FolderScope::FolderScope(const QString& first, const QString& second) {
    auto& folders = openFolders();
    if (folders[0].fd || folders[1].fd)
        return;  // an outer scope holds them
    active_ = true;
    const QString paths[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        QByteArray path = native(paths[i]);
        if (path.isEmpty())
            continue;
        if (!path.endsWith('/'))
            path += '/';
        if (i == 1 && path == folders[0].path)
            continue;
        folders[i].path = path;
        folders[i].fd.reset(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (char* real = ::realpath(path.constData(), nullptr)) {
            folders[i].real = QByteArray(real);
            std::free(real);
            if (!folders[i].real.endsWith('/'))
                folders[i].real += '/';
        }
    }
}

FolderScope::~FolderScope() {
    if (!active_)
        return;
    for (OpenFolder& f : openFolders())
        f = OpenFolder{};
}

Fd openBeneath(const QByteArray& path, int flags, unsigned mode, int* error) {
    // A folder is taken as the last part of its path, never as a path of
    // its own from the top.
    QByteArray whole = path;
    while (whole.size() > 1 && whole.endsWith('/'))
        whole.chop(1);
    const At at(whole);
    *error = at.error();
    if (*error)
        return {};
    Fd fd(::openat(at.dir(), at.name(), flags, mode_t(mode)));
    if (!fd)
        *error = errno;
    return fd;
}

namespace {

// Whether the entry at "at" is a link that leads out of its open folder.
bool linkLeadsOutside(const At& at) {
    struct stat st;
    return ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           leadsOutside(at);
}

}  // namespace

ConfinedFolder::ConfinedFolder(const QString& root, const QString& path) : root_(root) {
    auto& folders = openFolders();
    if (folders[0].fd || folders[1].fd)
        return;  // a run's scope holds its folders
    QByteArray top = native(root);
    if (!top.endsWith('/'))
        top += '/';
    const QByteArray whole = native(path);
    const qsizetype slash = whole.lastIndexOf('/');
    if (!whole.startsWith(top) || slash + 1 < top.size() || slash + 1 == whole.size()) {
        error_ = fail(kNotConfined);
        return;
    }
    // Each folder below the root by its name in the one before, as a run's
    // scope reaches its folders: a link, or "..", is never followed.
    OpenFolder& f = folders[0];
    f.fd.reset(::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    int error = f.fd ? 0 : errno;
    if (f.fd && heldFolder(f, QByteArrayView(whole).sliced(top.size(), slash + 1 - top.size()), &error) < 0 &&
        error == kFolderLink)
        error = kNotConfined;
    if (error) {
        f = OpenFolder{};
        error_ = fail(error);
        return;
    }
    f.path = top;
    if (char* real = ::realpath(top.constData(), nullptr)) {
        f.real = QByteArray(real);
        std::free(real);
        if (!f.real.endsWith('/'))
            f.real += '/';
    }
    active_ = true;
}

ConfinedFolder::~ConfinedFolder() {
    if (!active_)
        return;
    openFolders()[0] = OpenFolder{};
}

bool ConfinedFolder::leadsOutside(const QString& path) const { return linkLeadsOutside(At(native(path))); }

}  // namespace verdaks::fileio
