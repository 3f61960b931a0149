// The POSIX file operations: the folders that keep the journal's old files,
// each held open, and the store at the top of a site's mount.

#include "engine/files/fileio_posix.h"

#include "engine/files/fileio_internal.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace verdaks::fileio {

using namespace detail;

namespace {

// Whether an open folder is this user's alone to write (closed to others
// entirely where private).
bool ours(const struct stat& st, bool privately) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (privately ? 077 : 022)) == 0;
}

FileId idOf(const struct stat& st) { return {quint64(st.st_dev), quint64(st.st_ino)}; }

}  // namespace

struct KeptFolder::Impl {
    Fd fd;
    QString path;
    FileId id;
    Fd parent;  // where it was made, and its name there
    QByteArray name;

    // Takes the folder opened as fd at path, when it is ours.
    Error take(Fd opened, const QString& at, std::optional<FileId> expected, bool privately) {
        struct stat st;
        if (!opened)
            return fail(errno == ELOOP || errno == ENOTDIR ? kNotConfined : errno);
        if (::fstat(opened.get(), &st) != 0)
            return fail(errno);
        if (!ours(st, privately) || (expected && *expected != idOf(st)))
            return fail(kNotConfined);
        fd = std::move(opened);
        path = at.endsWith(u'/') ? at : at + u'/';
        id = idOf(st);
        return {};
    }
};

KeptFolder::KeptFolder() : d_(std::make_unique<Impl>()) {}
KeptFolder::~KeptFolder() = default;
KeptFolder::KeptFolder(KeptFolder&&) noexcept = default;
KeptFolder& KeptFolder::operator=(KeptFolder&&) noexcept = default;

Error KeptFolder::open(const QString& path, std::optional<FileId> expected) {
    // Without its "/", which would follow a link at its end.
    QByteArray p = native(path);
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return d_->take(Fd(::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), path,
                    expected, false);
}

Error KeptFolder::makeChild(const QString& name, KeptFolder& child) const {
    const QByteArray n = native(name);
    if (::mkdirat(d_->fd.get(), n.constData(), 0700) != 0)
        return fail(errno);
    if (Error e = child.d_->take(
            Fd(::openat(d_->fd.get(), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
            d_->path + name, std::nullopt, true))
        return e;
    child.d_->parent = Fd(::fcntl(d_->fd.get(), F_DUPFD_CLOEXEC, 0));
    child.d_->name = n;
    return {};
}

void KeptFolder::removeIfEmpty() {
    Impl& d = *d_;
    struct stat st;
    // Only the very folder held, where its name still leads to it.
    if (d.fd && d.parent && ::fstatat(d.parent.get(), d.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        idOf(st) == d.id)
        ::unlinkat(d.parent.get(), d.name.constData(), AT_REMOVEDIR);
    d.fd.reset();
    d.parent.reset();
}

bool KeptFolder::isOpen() const { return d_ && bool(d_->fd); }
const QString& KeptFolder::path() const { return d_->path; }
FileId KeptFolder::id() const { return d_->id; }

Error KeptFolder::link(const QString& existing, const QString& name, bool notLink) const {
    if (int e = injected("write", d_->path + name))
        return fail(e);
    std::optional<At> at(std::in_place, native(existing));
    // Not following: a link put in the file's place since is kept as the
    // link itself, so nothing outside is ever reached. A link there before
    // is kept as its target, reached through the held folders.
    bool follow = false;
    if (!notLink)
        if (int e = reachFile(at, follow))
            return fail(e);
    if (::linkat(at->dir(), at->name(), d_->fd.get(), native(name).constData(),
                 follow ? AT_SYMLINK_FOLLOW : 0) != 0)
        return fail(errno);
    return {};
}

Error KeptFolder::clone(const QString& from, const QString& name) const {
    if (int e = injected("write", d_->path + name))
        return fail(e);
    return cloneInto(d_->fd.get(), native(name), from);
}

Error KeptFolder::writeNew(const QString& name, QByteArrayView bytes) const {
    if (int e = injected("write", d_->path + name))
        return fail(e);
    return writeNewInto(d_->fd.get(), native(name), bytes);
}

EntryFacts KeptFolder::lookAt(const QString& name) const {
    struct stat st;
    if (!d_->fd || ::fstatat(d_->fd.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        EntryFacts f;
        f.error = d_->fd && errno != ENOENT ? errno : 0;
        return f;
    }
    return entryFacts(st);
}

Error KeptFolder::read(const QString& name, QByteArray& bytes) const {
    const Fd fd(
        ::openat(d_->fd.get(), native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(errno);
    return readOpenFile(fd, st, bytes);
}

Error KeptFolder::linkIntoPlace(const QString& name, const QString& path) const {
    if (int e = injected("link", path))
        return fail(e);
    return placeLink(d_->fd.get(), native(name), path);
}

Error KeptFolder::remove(const QString& name) const {
    return ::unlinkat(d_->fd.get(), native(name).constData(), 0) == 0 ? Error{} : fail(errno);
}

Error KeptFolder::removeChild(const QString& name, FileId expected) const {
    const QByteArray n = native(name);
    const DirHandle d = listingOf(
        Fd(::openat(d_->fd.get(), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    struct stat st;
    if (!d || ::fstat(::dirfd(d.get()), &st) != 0)
        return fail(errno);
    if (!ours(st, false) || idOf(st) != expected)
        return fail(kNotConfined);
    // Flat: the journal keeps files only, one per change.
    while (const dirent* e = ::readdir(d.get()))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ::unlinkat(::dirfd(d.get()), e->d_name, 0);
    return ::unlinkat(d_->fd.get(), n.constData(), AT_REMOVEDIR) == 0 ? Error{} : fail(errno);
}

namespace {

// The top of the mount that holds the real folder path: the last folder up
// from it on the same device.
QByteArray mountTop(const QByteArray& real, dev_t device) {
    QByteArray top = real;
    while (top.size() > 1) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

}  // namespace

Error openMountStore(const QString& folder, KeptFolder& store) {
    char buffer[PATH_MAX];
    struct stat site, top;
    if (!::realpath(native(folder).constData(), buffer) || ::stat(buffer, &site) != 0)
        return fail(errno);
    const QByteArray topPath = mountTop(QByteArray(buffer), site.st_dev);
    const Fd topFd(::open(topPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!topFd || ::fstat(topFd.get(), &top) != 0)
        return fail(errno);
    if (top.st_dev != site.st_dev)
        return fail(kNotConfined);
    const QByteArray name = ".verdaks-undo-" + QByteArray::number(qulonglong(::geteuid()));
    if (::mkdirat(topFd.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(errno);
    KeptFolder opened;
    const QString path = filename::pathFromDisk(
        QByteArray(QByteArray(topPath == "/" ? "" : topPath) + '/' + name));
    if (Error e = opened.d_->take(
            Fd(::openat(topFd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
            path, std::nullopt, true))
        return e;
    // A file system mounted on it since would take no link of the site's.
    if (opened.id().device != quint64(site.st_dev))
        return fail(kNotConfined);
    opened.d_->parent = Fd(::fcntl(topFd.get(), F_DUPFD_CLOEXEC, 0));
    opened.d_->name = name;
    store = std::move(opened);
    return {};
}

bool sameFileSystem(const QString& a, const QString& b) {
    struct stat sa, sb;
    return ::stat(native(a).constData(), &sa) != 0 || ::stat(native(b).constData(), &sb) != 0 ||
           sa.st_dev == sb.st_dev;
}

}  // namespace verdaks::fileio
