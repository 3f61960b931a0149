// The POSIX file operations: the walk of a tree (folders made, renamed and
// listed) and a link check's look at a site's folders.

#include "engine/files/fileio_posix.h"

#include "engine/files/fileio_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace verdaks::fileio {

using namespace detail;

// ---- The walk of a tree ---------------------------------------------------

Error lookAtFolder(const QString& path) {
    const At at(native(path));
    if (at.error())
        return fail(at.error());
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(ENOENT);
    // Within a scope a link is not taken for the folder it leads to.
    if (S_ISLNK(st.st_mode) && at.folder())
        return fail(kFolderLink);
    if (S_ISLNK(st.st_mode) && ::fstatat(at.dir(), at.name(), &st, 0) != 0)
        return fail(ENOENT);
    return S_ISDIR(st.st_mode) ? Error{} : fail(ENOTDIR);
}

Error makeFolderLike(const QString& path, const QString& like) {
    mode_t mode = 0777;  // less the umask, as any new folder
    int error = 0;
    if (const Fd source = openBeneath(native(like), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, &error)) {
        struct stat st;
        if (::fstat(source.get(), &st) == 0)
            mode = st.st_mode & 07777;
    }
    const At at(native(path));
    if (at.error())
        return fail(at.error());
    if (::mkdirat(at.dir(), at.name(), mode) != 0 && errno != EEXIST)
        return fail(errno);
    // mkdir takes the umask off; the copy has the source's bits exactly,
    // and stays open to us for the files that follow.
    const Fd made(::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made)
        return fail(errno == ELOOP || errno == ENOTDIR ? kFolderLink : errno);
    ::fchmod(made.get(), mode | S_IRWXU);
    return {};
}

namespace {

Error renameFolder(const At& a, const At& b) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
        return fail(errno);
#endif
    struct stat fs, ts;
    if (::fstatat(a.dir(), a.name(), &fs, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (::fstatat(b.dir(), b.name(), &ts, AT_SYMLINK_NOFOLLOW) == 0) {
        // The same folder under another letter case: only its name's case changes.
        if (ts.st_dev != fs.st_dev || ts.st_ino != fs.st_ino)
            return fail(kClash);
    }
    if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
        return fail(errno == EEXIST || errno == ENOTEMPTY ? kClash : errno);
    return {};
}

}  // namespace

Error renameFolderNoReplace(const QString& path, const QString& newName) {
    const QString parent = path.left(path.lastIndexOf(u'/') + 1);
    Error e;
    {
        const At a(native(path));
        const At b(native(parent + newName));
        e = a.error() || b.error() ? fail(a.error() ? a.error() : b.error()) : renameFolder(a, b);
    }
    // The handles held below the old name would name the folder wrongly.
    forgetHeldFolders();
    return e;
}

QDateTime modifiedUtc(const QString& path) {
    // Straight from the file system: a local time would be worked out, with
    // a look at the system's zone file, for every page.
    const At at(native(path));
    struct stat st;
    if (at.error() || ::fstatat(at.dir(), at.name(), &st, 0) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

int folderProblem(const QString& folder) {
    // By the path's own bytes: a folder named in Windows-1251 is found too.
    const QByteArray path = native(folder);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (::access(path.constData(), R_OK | X_OK) != 0)
        return EACCES;
    return 0;
}

namespace {

// The entries of an open folder, read in large blocks into one buffer that
// every folder of a listing shares: a DIR stream of its own per folder would
// cost an allocation and a second handle each. The folder is read to its end
// before the next one is begun.
class FolderEntries {
public:
    explicit FolderEntries(int fd) : fd_(fd) {
#ifndef __linux__
        dir_.reset(::fdopendir(::dup(fd)));
#endif
    }
    // The next entry's name and kind (a DT_ constant), or false at the end.
    bool next(const char*& name, unsigned char& type) {
#ifdef __linux__
        if (at_ == end_) {
            const ssize_t n = ::getdents64(fd_, buffer(), kBufferSize);
            if (n <= 0)
                return false;
            at_ = 0;
            end_ = size_t(n);
        }
        const auto* e = reinterpret_cast<const struct dirent64*>(buffer() + at_);
        at_ += e->d_reclen;
#else
        const struct dirent* e = dir_ ? ::readdir(dir_.get()) : nullptr;
        if (!e)
            return false;
#endif
        name = e->d_name;
        type = e->d_type;
        return true;
    }

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    static char* buffer() {
        static thread_local std::unique_ptr<char[]> block(new char[kBufferSize]);
        return block.get();
    }
    int fd_;
    size_t at_ = 0, end_ = 0;
#ifndef __linux__
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir_;
#endif
};

// A file name as a list entry, after prefix (its folder part): one string
// made for it (an ASCII name, the most of them, needs no decoding).
QString entryName(const QString& prefix, const char* name) {
    const size_t n = std::strlen(name);
    if (!std::all_of(name, name + n, [](char c) { return (c & 0x80) == 0; }))
        return prefix + filename::fromDisk(QByteArrayView(name, qsizetype(n)));
    QString entry(prefix.size() + qsizetype(n), Qt::Uninitialized);
    QChar* out = std::copy(prefix.constBegin(), prefix.constEnd(), entry.data());
    std::transform(name, name + n, out, [](char c) { return QChar(char16_t(c)); });
    return entry;
}

// The kind of the entry name in the open folder fd as a listing takes it:
// DT_DIR for a real folder (never a link to one), DT_REG for a regular file
// or a link to one, 0 for anything else. folders: whether folders are
// wanted at all.
unsigned char listedKind(int fd, const char* name, unsigned char type, bool folders) {
    // readdir tells the kind of each entry with its name: only links and
    // entries of unknown kind need a stat (QDirIterator costs twice as much).
    struct stat st;
    if (type == DT_UNKNOWN && folders) {
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return 0;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : 0;
    }
    if (type == DT_DIR)
        return folders ? DT_DIR : 0;
    if (type == DT_LNK || type == DT_UNKNOWN)
        return ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode) ? DT_REG : 0;
    return type == DT_REG ? DT_REG : 0;
}

// The entries of the open folder fd: regular files (a link to one counts as
// one) as entries after prefix and, when asked for, real subfolders (never a
// link to one) by name. Hidden names are passed over.
void readOpenFolder(int fd, const QString& prefix, QStringList& files, QStringList* folders, bool& leftovers) {
    FolderEntries entries(fd);
    const char* name;
    unsigned char type;
    while (entries.next(name, type)) {
        if (name[0] == '.') {
            if (!leftovers && isTemporaryName(name))
                leftovers = true;
            continue;
        }
        switch (listedKind(fd, name, type, folders != nullptr)) {
        case DT_DIR: folders->append(filename::fromDisk(name)); break;
        case DT_REG: files.append(entryName(prefix, name)); break;
        default: break;
        }
    }
}

// Walks a tree from its open root folder, depth first, in list order.
class TreeWalk {
public:
    TreeWalk(QStringList& names, bool& leftovers, const ListingOrder& order, const QString& skipFolder)
        : names_(names), leftovers_(leftovers), order_(order) {
        struct stat st;
        if (!skipFolder.isEmpty() && ::stat(native(skipFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            skip_ = {st.st_dev, st.st_ino};
    }

    // The folder is read whole before going down, so that one handle per
    // level stays open, and it must stay open to open the subfolders by
    // name (a folder renamed meanwhile is not followed elsewhere). Its files
    // are made entries at once (the order of paths in one folder is the
    // order of their names).
    void walk(const Fd& fd, const QString& prefix, size_t depth = 0) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !seen_.insert({st.st_dev, st.st_ino}).second)
            return;
        // The lists of each level serve every folder of that level in turn.
        if (levels_.size() == depth)
            levels_.emplace_back();
        QStringList& files = levels_[depth].first;
        QStringList& folders = levels_[depth].second;
        files.clear();
        folders.clear();
        readOpenFolder(fd.get(), prefix, files, &folders, leftovers_);
        order_.sort(files);
        order_.sort(folders);
        qsizetype f = 0;
        for (const QString& sub : folders) {
            const QString path = prefix + sub;
            for (; f < files.size() && order_.fileFirst(files[f], path); ++f)
                names_.append(std::move(files[f]));
            const Fd child(
                ::openat(fd.get(), native(sub).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child)
                continue;  // unreadable below the top: nothing of it is listed
            if (skip_ && ::fstat(child.get(), &st) == 0 && st.st_dev == skip_->first &&
                st.st_ino == skip_->second)
                continue;
            walk(child, path + u'/', depth + 1);
        }
        for (; f < files.size(); ++f)
            names_.append(std::move(files[f]));
    }

private:
    struct Hash {
        size_t operator()(const std::pair<dev_t, ino_t>& id) const noexcept {
            return FileIdHash()({quint64(id.first), quint64(id.second)});
        }
    };
    QStringList& names_;
    bool& leftovers_;
    const ListingOrder& order_;
    std::optional<std::pair<dev_t, ino_t>> skip_;
    std::unordered_set<std::pair<dev_t, ino_t>, Hash> seen_;
    std::deque<std::pair<QStringList, QStringList>> levels_;  // files and folders
};

}  // namespace

void listFolder(const QString& folder, bool subfolders, const QString& skipFolder, const ListingOrder& order,
                QStringList& names, bool& leftovers) {
    const QByteArray path = native(folder);
    const Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return;
    if (subfolders) {
        TreeWalk(names, leftovers, order, skipFolder).walk(fd, QString());
        return;
    }
    readOpenFolder(fd.get(), QString(), names, nullptr, leftovers);
    order.sort(names);
}

// ---- A link check's look at a site's folders -----------------------------

namespace {

EntryKind linkTargetKind(const QByteArray& disk, const QByteArray& realTop) {
    struct stat st;
    if (::stat(disk.constData(), &st) != 0)
        return EntryKind::Other;
    char buffer[PATH_MAX];
    if (realTop.isEmpty() || !::realpath(disk.constData(), buffer) ||
        !QByteArray(QByteArray(buffer) + '/').startsWith(realTop))
        return EntryKind::Outside;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

}  // namespace

QByteArray realFolder(const QString& folder) {
    char buffer[PATH_MAX];
    return ::realpath(filename::toDisk(folder).constData(), buffer) ? QByteArray(buffer) + '/' : QByteArray();
}

std::optional<FileId> folderId(const QString& path) {
    struct stat st;
    if (::stat(filename::toDisk(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

std::vector<FolderEntry> folderEntries(const QString& folder, const QByteArray& realTop) {
    std::vector<FolderEntry> entries;
    QByteArray disk = filename::toDisk(folder);
    if (!disk.endsWith('/'))
        disk += '/';
    const DirHandle dir = listingOf(Fd(::open(disk.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!dir)
        return entries;
    while (const dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        EntryKind kind = e->d_type == DT_DIR   ? EntryKind::Folder
                         : e->d_type == DT_REG ? EntryKind::File
                                               : EntryKind::Other;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
            kind = linkTargetKind(disk + e->d_name, realTop);
        entries.push_back({filename::fromDisk(e->d_name), kind});
    }
    return entries;
}

}  // namespace verdaks::fileio
