// The POSIX path of the file operations: system calls on names relative to
// open folders, temporary files of our own naming, and no-replace renames.

#include "engine/fileio.h"
#include "engine/fileio_internal.h"
#include "engine/filename.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <utility>

#ifdef __linux__
#include <linux/fs.h>
#endif

namespace verdaks::fileio {

namespace {

// A name is the bytes on disk it was read from.
QByteArray native(const QString& path) { return filename::toDisk(path); }

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool writeAll(int fd, std::initializer_list<QByteArrayView> chunks) {
    // Several pieces (an insert) go in one call; whatever a short write
    // leaves is written piece by piece below.
    qsizetype skip = 0;
    if (chunks.size() > 1 && chunks.size() <= 8) {
        struct iovec iov[8];
        int count = 0;
        qsizetype total = 0;
        for (QByteArrayView chunk : chunks) {
            iov[count].iov_base = const_cast<char*>(chunk.data());
            iov[count].iov_len = size_t(chunk.size());
            ++count;
            total += chunk.size();
        }
        ssize_t n;
        do
            n = ::writev(fd, iov, count);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        if (n == total)
            return true;
        skip = n;
    }
    for (QByteArrayView chunk : chunks) {
        if (skip >= chunk.size()) {
            skip -= chunk.size();
            continue;
        }
        const char* p = chunk.data() + skip;
        qsizetype left = chunk.size() - skip;
        skip = 0;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, 1 << 30)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += n;
            left -= n;
        }
    }
    return true;
}

// The folder part of a path, with its separator ("" for a bare name).
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

// Temporary files are named ".verdaks-<pid>-<serial>": hidden, never a name
// the user chose, and the pid tells a later run whether the writer is gone.
constexpr char kTempPrefix[] = ".verdaks-";

// Creates a new temporary file, exclusively, named prefix + our own name and
// taken relative to dir (prefix is the folder with its "/" when dir is
// AT_FDCWD, else empty); returns its descriptor, or -1 with errno set.
int openTemporary(int dir, const QByteArray& prefix, mode_t mode, QByteArray& temp) {
    // Shared by the run's thread and the window's (a settings file written
    // during a run).
    static std::atomic<unsigned> serial = 0;
    static const QByteArray pid = QByteArray::number(qint64(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + kTempPrefix + pid + '-' + QByteArray::number(serial++);
        const int fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The writer's pid in a temporary file's name, or 0 when the name is not one
// of ours.
pid_t writerOf(const char* name) {
    if (std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0)
        return 0;
    const char* p = name + sizeof kTempPrefix - 1;
    qint64 pid = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9' && p - digits < 10; ++p)
        pid = pid * 10 + (*p - '0');
    if (p == digits || *p != '-' || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return 0;
    const char* serial = ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
    }
    return p != serial && *p == '\0' ? pid_t(pid) : 0;
}

// The folders of the current FolderScope with their open handles.
struct OpenFolder {
    QByteArray path;  // ends with "/"
    QByteArray real;  // the same with every link resolved, ends with "/"
    int fd = -1;
};

// Each thread's own: a run's scope confines only that run, while the
// window's thread writes its settings file and reports by their paths.
std::array<OpenFolder, 2>& openFolders() {
    static thread_local std::array<OpenFolder, 2> folders;
    return folders;
}

// A path as the system calls take it: a name relative to an open folder
// when the path lies directly in one, else the whole path.
class At {
public:
    explicit At(const QByteArray& whole) : whole_(whole) {
        const qsizetype slash = whole_.lastIndexOf('/');
        if (slash < 0 || slash + 1 == whole_.size())
            return;
        const QByteArrayView folder(whole_.constData(), slash + 1);
        for (const OpenFolder& f : openFolders()) {
            if (f.fd >= 0 && QByteArrayView(f.path) == folder) {
                dir_ = f.fd;
                offset_ = slash + 1;
                folder_ = &f;
                return;
            }
        }
        // Deeper in a processed folder's tree: reached by the whole path,
        // but confined to that folder all the same.
        for (const OpenFolder& f : openFolders())
            if (f.fd >= 0 && folder.startsWith(QByteArrayView(f.path)))
                folder_ = &f;
    }
    int dir() const { return dir_; }
    const char* name() const { return whole_.constData() + offset_; }
    const QByteArray& whole() const { return whole_; }
    // What a sibling's name is prefixed with when taken relative to dir().
    QByteArray prefix() const { return offset_ == 0 ? folderOf(whole_) : QByteArray(); }
    // The open folder the path lies in (directly or deeper), if any.
    const OpenFolder* folder() const { return folder_; }

private:
    QByteArray whole_;
    int dir_ = AT_FDCWD;
    qsizetype offset_ = 0;
    const OpenFolder* folder_ = nullptr;
};

// Whether the symbolic link at "at" leads out of the open folder it lies in:
// a run never writes or changes the attributes of a file outside the folder
// it processes (a planted link would make it edit any file its user may).
// A link that leads nowhere counts as leading out: writing through it would
// create its target. Paths outside the open folders are not confined.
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

// Gives the new file fd the owner and group of the file it replaces (the
// web server may read a page through its group). 0, or why not. now gets
// what the new file is.
int keepOwner(int fd, const struct stat& old, struct stat& now) {
    if (::fstat(fd, &now) != 0)
        return errno;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return 0;
    if (::fchown(fd, now.st_uid == old.st_uid ? uid_t(-1) : old.st_uid,
                 now.st_gid == old.st_gid ? gid_t(-1) : old.st_gid) != 0)
        return errno == EPERM || errno == EACCES ? kOwnerNotKept : errno;
    return 0;
}

// Copies the extended attributes of the file at "from" (its ACL among them:
// the ACL is the system.posix_acl_access attribute) onto the new file fd.
// 0, or why not.
int copyAttributes(const QByteArray& from, int fd) {
    ssize_t size = ::llistxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return size == 0 || errno == ENOTSUP || errno == ENOENT ? 0 : errno;
    QByteArray names(size, '\0');
    size = ::llistxattr(from.constData(), names.data(), size_t(names.size()));
    if (size < 0)
        return errno;
    QByteArray value;
    for (qsizetype at = 0; at < size;) {
        const char* name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        const ssize_t n = ::lgetxattr(from.constData(), name, nullptr, 0);
        if (n < 0)
            return errno;
        value.resize(n);
        if (::lgetxattr(from.constData(), name, value.data(), size_t(n)) != n)
            return errno ? errno : EIO;
        if (::fsetxattr(fd, name, value.constData(), size_t(n), 0) != 0) {
            const int e = errno;
            // Already there as it was (an ACL inherited from the folder) is kept.
            QByteArray now(n, '\0');
            if (::fgetxattr(fd, name, now.data(), size_t(n)) == n && now == value)
                continue;
            return e == EPERM || e == EACCES || e == ENOTSUP ? kAttributesNotKept : e;
        }
    }
    return 0;
}

}  // namespace

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The rest of a read once the file is open and known: fd is closed.
// stream: a FIFO or character device is read to its end as well.
Error readOpenFile(int fd, const struct stat& st, QByteArray& buffer, bool stream = false,
                   qsizetype atMost = -1) {
    if (!S_ISREG(st.st_mode) && !(stream && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
    }
    // One byte more than the size we know, so that the end is seen at once;
    // a file that grew meanwhile is read on to its end.
    qsizetype capacity = qsizetype(st.st_size) + 1;
    if (atMost >= 0)
        capacity = std::min(capacity, atMost);
    qsizetype used = 0;
    try {
        buffer.resize(capacity);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data() + used, size_t(capacity - used));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int e = errno;
                ::close(fd);
                buffer.resize(0);
                return fail(e);
            }
            if (n == 0)
                break;
            used += n;
            if (used == atMost)
                break;
            if (used == capacity) {
                capacity = atMost >= 0 ? std::min(capacity * 2, atMost) : capacity * 2;
                buffer.resize(capacity);
            } else if (used == qsizetype(st.st_size)) {
                break;  // a short read that ends at the known size is the end: no read of nothing
            }
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        buffer.resize(0);
        return fail(ENOMEM);
    }
    ::close(fd);
    buffer.resize(used);
    return {};
}

}  // namespace

Error readWholeFile(const QString& path, QByteArray& buffer, FileId* id, qsizetype atMost) {
    buffer.resize(0);
    if (int e = injected("read", path))
        return fail(e);
    const At at(native(path));
    // Never blocking: a FIFO or device under a page's name is refused after
    // the look at what was opened, instead of waiting for a writer forever.
    const int fd = ::openat(at.dir(), at.name(), kReadFlags);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (id)
        *id = {quint64(st.st_dev), quint64(st.st_ino)};
    return readOpenFile(fd, st, buffer, false, atMost);
}

Error readWholeFileMakingWritable(const QString& path, QByteArray& buffer, ReadFacts* facts) {
    buffer.resize(0);
    if (facts)
        *facts = {};
    bool link = false;
    bool outside = false;
    const At at(native(path));
    int fd = ::openat(at.dir(), at.name(), kReadFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        link = true;
        outside = leadsOutside(at);  // read, but its attribute left alone
        fd = ::openat(at.dir(), at.name(), kReadFlags);
    }
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        clearReadOnly(path);
        if (int h = injected("read", path))
            return fail(h);
        return fail(e);
    }
    if (S_ISREG(st.st_mode) && !outside && !(st.st_mode & S_IWUSR) && !injected("chmod", path) &&
        ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0)
        st.st_mode |= S_IWUSR;
    if (int e = injected("read", path)) {
        ::close(fd);
        return fail(e);
    }
    // Whether the page has extended attributes (an ACL) for a write to keep:
    // asked of the open file, which is cheaper than by path later.
    const ssize_t listed = facts && !link ? ::flistxattr(fd, nullptr, 0) : -1;
    const int attributes = listed < 0 ? -1 : listed > 0 ? 1 : 0;
    const Error e = readOpenFile(fd, st, buffer);
    if (!e && facts) {
        facts->id = {quint64(st.st_dev), quint64(st.st_ino)};
        if (!link) {
            facts->known = true;
            facts->mode = unsigned(st.st_mode);
            facts->uid = unsigned(st.st_uid);
            facts->gid = unsigned(st.st_gid);
            facts->attributes = attributes;
        }
    }
    return e;
}

Error writeFileSafely(const QString& path, std::initializer_list<QByteArrayView> chunks,
                      const ReadFacts* known, FileId* written) {
    if (int e = injected("write", path))
        return fail(e);
    std::optional<At> at(std::in_place, native(path));
    struct stat st {};
    bool existed = false;
    mode_t mode = 0666 & ~currentUmask();
    int found;
    if (known && known->known) {
        st.st_mode = mode_t(known->mode);  // just read: a regular file, no link
        st.st_uid = uid_t(known->uid);
        st.st_gid = gid_t(known->gid);
        found = 0;
    } else {
        found = ::fstatat(at->dir(), at->name(), &st, AT_SYMLINK_NOFOLLOW);
    }
    if (found == 0 && S_ISLNK(st.st_mode)) {
        if (leadsOutside(*at))
            return fail(kOutside);
        // Write through the link: the link stays, its target is replaced in
        // the target's own folder.
        if (char* real = ::realpath(at->whole().constData(), nullptr)) {
            at.emplace(QByteArray(real));
            std::free(real);
        }
        found = ::fstatat(at->dir(), at->name(), &st, 0);
    }
    const int dir = at->dir();
    const char* const name = at->name();
    if (found == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        // A device, FIFO or socket is never replaced by a file.
        if (!S_ISREG(st.st_mode))
            return fail(kNotRegular);
        // The rename below needs only the folder's permission: without this
        // check a file the user may not write would be replaced all the same.
        // Root and an owner with write permission may; only other users
        // need the kernel's answer.
        const uid_t euid = ::geteuid();
        const bool mayWrite = euid == 0 || (st.st_uid == euid && (st.st_mode & S_IWUSR));
        if (!mayWrite && ::faccessat(dir, name, W_OK, AT_EACCESS) != 0)
            return fail(errno);
        existed = true;
        mode = st.st_mode & 07777;
    }
    // The temporary file is made with the target's permissions at once (a
    // name of our own, created exclusively, where mkostemp would need a
    // fchmod after it); only bits that the umask takes away are set again,
    // and the set-ID bits only once the owner is the old one again.
    QByteArray temp;
    const int fd = openTemporary(dir, at->prefix(), mode & 0777, temp);
    if (fd < 0)
        return fail(errno);
    auto abandon = [&](int e) {
        ::close(fd);
        ::unlinkat(dir, temp.constData(), 0);
        return fail(e);
    };
    struct stat now {};
    bool nowKnown = false;
    if (existed) {
        // The page keeps its owner, group, ACL and other attributes, or it is
        // not replaced at all. A read just before told whether it has any
        // attributes at all (mostly not: no look by path then).
        if (int e = injected("chown", path); e || (e = keepOwner(fd, st, now)))
            return abandon(e);
        nowKnown = true;
        const bool attributes = !(known && known->known && known->attributes == 0);
        if (int e = attributes ? copyAttributes(at->whole(), fd) : 0)
            return abandon(e);
    }
    if ((mode & 0777 & ~currentUmask()) != mode && ::fchmod(fd, mode) != 0 && existed)
        return abandon(errno);
    if (!writeAll(fd, chunks))
        return abandon(errno);
    if (written) {
        if (!nowKnown)
            nowKnown = ::fstat(fd, &now) == 0;
        *written = nowKnown ? FileId{quint64(now.st_dev), quint64(now.st_ino)} : FileId{};
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlinkat(dir, temp.constData(), 0);
        return fail(e);
    }
    if (int e = injected("rename", path)) {
        ::unlinkat(dir, temp.constData(), 0);
        return fail(e);
    }
    if (::renameat(dir, temp.constData(), dir, name) != 0) {
        const int e = errno;
        ::unlinkat(dir, temp.constData(), 0);
        return fail(e);
    }
    return {};
}

Error writeFileOrStream(const QString& path, std::initializer_list<QByteArrayView> chunks) {
    const QByteArray name = native(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return writeFileSafely(path, chunks);
    if (int e = injected("write", path))
        return fail(e);
    // Not blocking: a FIFO that nobody reads is refused at once.
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENXIO ? kNoReader : errno);
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        return fail(kNotRegular);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool ok = writeAll(fd, chunks);
    const int e = errno;
    if (::close(fd) != 0 && ok)
        return fail(errno);
    return ok ? Error{} : fail(e);
}

Error readInput(const QString& path, QByteArray& buffer) {
    buffer.resize(0);
    if (int e = injected("read", path))
        return fail(e);
    const QByteArray name = native(path);
    int fd = ::open(name.constData(), kReadFlags);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A pipe or FIFO is read as "cat" reads it: opened again waiting for
        // its writer, then to its end.
        ::close(fd);
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int e = errno;
            if (fd >= 0)
                ::close(fd);
            return fail(e);
        }
    }
    return readOpenFile(fd, st, buffer, true);
}

FolderScope::FolderScope(const QString& first, const QString& second) {
    auto& folders = openFolders();
    if (folders[0].fd >= 0 || folders[1].fd >= 0)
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
        folders[i].fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
    for (OpenFolder& f : openFolders()) {
        if (f.fd >= 0)
            ::close(f.fd);
        f = OpenFolder{};
    }
}

bool isTemporaryName(const char* name) { return writerOf(name) != 0; }

int removeStaleTemporaries(const QString& folder) {
    const QByteArray dir = native(folder);
    DIR* d = ::opendir(dir.isEmpty() ? "." : dir.constData());
    if (!d)
        return 0;
    const pid_t self = ::getpid();
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const pid_t writer = writerOf(e->d_name);
        // Only a file whose writer no longer runs: a live pid may be another
        // copy of the program writing into this folder right now.
        if (writer == 0 || writer == self || ::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(::dirfd(d), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

Error clearReadOnly(const QString& path, bool* regularFile) {
    const At at(native(path));
    struct stat st;
    bool there = ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISLNK(st.st_mode))
        there = !leadsOutside(at) && ::fstatat(at.dir(), at.name(), &st, 0) == 0;
    if (regularFile)
        *regularFile = there && S_ISREG(st.st_mode);
    // Only a regular file's attribute is touched.
    if (!there || !S_ISREG(st.st_mode))
        return {};
    if (st.st_mode & S_IWUSR)
        return {};
    if (int e = injected("chmod", path))
        return fail(e);
    if (::fchmodat(at.dir(), at.name(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
        return fail(errno);
    return {};
}

namespace {

// Puts the finished temporary file under the name dst, which must not exist
// yet. 0, kClash, or the errno of what failed; temp is gone either way.
int placeNoReplace(const QByteArray& temp, const QByteArray& dst) {
    // link() never replaces an existing name.
    if (::link(temp.constData(), dst.constData()) == 0) {
        ::unlink(temp.constData());
        return 0;
    }
    int e = errno;
    if (e == EPERM || e == ENOSYS || e == EOPNOTSUPP || e == EMLINK) {
        // No hard links here (FAT, exFAT): an exclusive create claims the
        // name, and the rename then replaces nothing but that claim.
        const int fd = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            if (::rename(temp.constData(), dst.constData()) == 0)
                return 0;
            e = errno;
            ::unlink(dst.constData());
        } else {
            e = errno;
        }
    }
    ::unlink(temp.constData());
    return e == EEXIST ? kClash : e;
}

// Copies a file (a link as a link) into place under a name that must not
// exist yet, keeping its owner, group, mode, attributes and times, then
// removes the original: the move of a file to another file system.
Error copyAcross(const QString& from, const QString& to, const struct stat& st) {
    const QByteArray src = native(from);
    const QByteArray dst = native(to);
    QByteArray temp;
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(src.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return fail(n < 0 ? errno : EIO);
        target.resize(n);
        static std::atomic<unsigned> serial = 0;
        int made = -1;
        for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
            temp = folderOf(dst) + kTempPrefix + QByteArray::number(qint64(::getpid())) + "-l" +
                   QByteArray::number(serial++);
            made = ::symlink(target.constData(), temp.constData());
            if (made != 0 && errno != EEXIST)
                return fail(errno);
        }
        if (made != 0)
            return fail(EEXIST);
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::lchown(temp.constData(), st.st_uid, st.st_gid) != 0) {
            const int e = errno;
            ::unlink(temp.constData());
            return fail(e == EPERM ? kOwnerNotKept : e);
        }
    } else {
        QByteArray bytes;
        if (Error e = readWholeFile(from, bytes))
            return e;
        const int fd = openTemporary(AT_FDCWD, folderOf(dst), 0600, temp);
        if (fd < 0)
            return fail(errno);
        auto abandon = [&](int e) {
            ::close(fd);
            ::unlink(temp.constData());
            return fail(e);
        };
        struct stat now;
        if (int e = keepOwner(fd, st, now))
            return abandon(e);
        if (int e = copyAttributes(src, fd))
            return abandon(e);
        // A file system without Unix modes (FAT, exFAT) takes what it can.
        ::fchmod(fd, st.st_mode & 07777);
        if (!writeAll(fd, {QByteArrayView(bytes)}))
            return abandon(errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, times);
        if (::close(fd) != 0) {
            const int e = errno;
            ::unlink(temp.constData());
            return fail(e);
        }
    }
    if (int e = placeNoReplace(temp, dst))
        return fail(e);
    if (::unlink(src.constData()) != 0) {
        const int e = errno;
        ::unlink(dst.constData());
        return fail(e);
    }
    return {};
}

// Whether the folder of "at" lists an entry of exactly its name: on a file
// system that ignores case, a look-up of "a.htm" also finds "A.HTM", which
// is then the same file and not a second entry.
bool listedExactly(const At& at) {
    const QByteArray prefix = at.prefix();
    const int fd = ::openat(at.dir(), prefix.isEmpty() ? "." : prefix.constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;  // cannot tell: taken as a clash
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return true;
    }
    const char* slash = std::strrchr(at.name(), '/');
    const char* name = slash ? slash + 1 : at.name();
    bool found = false;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, name) == 0) {
            found = true;
            break;
        }
    ::closedir(d);
    return found;
}

// Whether two paths differ only in the case of their file names.
bool caseOnly(const QString& a, const QString& b) {
    const qsizetype sa = a.lastIndexOf(u'/'), sb = b.lastIndexOf(u'/');
    return sa == sb && QStringView(a).left(sa + 1) == QStringView(b).left(sb + 1) && a != b &&
           QStringView(a).mid(sa + 1).compare(QStringView(b).mid(sb + 1), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<FileId> entryId(const QString& path) {
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

bool listedExactly(const QString& path) { return listedExactly(At(native(path))); }

Error removeFile(const QString& path) {
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(kNotRegular);
    if (int e = injected("remove", path))
        return fail(e);
    if (::unlinkat(at.dir(), at.name(), 0) != 0)
        return fail(errno);
    return {};
}

Error moveFileNoReplace(const QString& from, const QString& to, bool fromIsFile) {
    if (int e = injected("rename", from))
        return fail(e);
    const At a(native(from));
    const At b(native(to));
    struct stat ss, ds;
    if (!fromIsFile) {
        if (::fstatat(a.dir(), a.name(), &ss, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno);
        // Only files are moved: a folder that took a listed file's name stays.
        if (S_ISDIR(ss.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(ss.st_mode) && !S_ISLNK(ss.st_mode))
            return fail(kNotRegular);
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // Mostly nothing has the new name yet, and one call does it all; the
    // look at the target below is for the other cases.
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0)
        return {};
#endif
    if (fromIsFile && ::fstatat(a.dir(), a.name(), &ss, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (::fstatat(b.dir(), b.name(), &ds, AT_SYMLINK_NOFOLLOW) == 0) {
        // The new name found the file itself under another letter case: a
        // file system that ignores case (whatever inode numbers it gives
        // each spelling, as FUSE does). Renaming it only changes the case of
        // its name. Two entries, even of one file (hard links), are a clash.
        const bool sameFolder = caseOnly(from, to);
        const bool sameFile = ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino;
        if ((sameFolder || sameFile) &&
            QString::compare(from.section(u'/', -1), to.section(u'/', -1), Qt::CaseInsensitive) == 0 &&
            !listedExactly(b)) {
            if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
                return fail(errno);
            return {};
        }
        return fail(kClash);
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return fail(kClash);
    if (errno == EXDEV)
        return copyAcross(from, to, ss);
    if (errno != EINVAL && errno != ENOSYS)
        return fail(errno);
#endif
    // No atomic no-replace rename here: a hard link never replaces a name.
    if (::linkat(a.dir(), a.name(), b.dir(), b.name(), 0) == 0) {
        ::unlinkat(a.dir(), a.name(), 0);
        return {};
    }
    if (errno == EEXIST)
        return fail(kClash);
    if (errno == EXDEV)
        return copyAcross(from, to, ss);
    if (::fstatat(b.dir(), b.name(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(kClash);
    if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
        return fail(errno);
    return {};
}

// ---------------------------------------------------------------------------
// The undo journal's file operations.

namespace {

// Owns a descriptor: closed when it goes, whatever way the function leaves.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes it, telling what the close says (a write may fail only there).
    int close() {
        const int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_;
};

qint64 nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Whether the entry at "at" is a link that leads out of its open folder.
bool linkLeadsOutside(const At& at) {
    struct stat st;
    return ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           leadsOutside(at);
}

}  // namespace

EntryFacts lookAt(const QString& path, bool followLink) {
    EntryFacts f;
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            f.error = errno;
        return f;
    }
    f.exists = true;
    f.link = S_ISLNK(st.st_mode);
    f.folder = S_ISDIR(st.st_mode);
    f.size = st.st_size;
    f.mtime = nanoseconds(st.st_mtim);
    f.id = {quint64(st.st_dev), quint64(st.st_ino)};
    f.uid = unsigned(st.st_uid);
    f.mode = unsigned(st.st_mode & 07777);
    return f;
}

struct JournalFile::Impl {
    Fd fd;
};

JournalFile::JournalFile() : d_(std::make_unique<Impl>()) {}
JournalFile::~JournalFile() = default;

Error JournalFile::create(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->fd.reset(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return d_->fd.valid() ? Error{} : fail(errno);
}

Error JournalFile::reopen(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->fd.reset(::open(native(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!d_->fd.valid())
        return fail(errno);
    return ::lseek(d_->fd.get(), 0, SEEK_END) >= 0 ? Error{} : fail(errno);
}

Error JournalFile::append(QByteArrayView bytes) {
    if (!d_->fd.valid())
        return fail(EBADF);
    return writeAll(d_->fd.get(), {bytes}) ? Error{} : fail(errno);
}

Error JournalFile::overwrite(QByteArrayView bytes) {
    const int fd = d_->fd.get();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (n < 0 && errno != EINTR)
            return fail(errno);
        done += std::max<ssize_t>(n, 0);
    }
    return ::ftruncate(fd, off_t(bytes.size())) == 0 ? Error{} : fail(errno);
}

void JournalFile::sync() {
    if (d_->fd.valid())
        ::fsync(d_->fd.get());
}

void JournalFile::close() { d_->fd.reset(); }

bool JournalFile::isOpen() const { return d_->fd.valid(); }

Error makePrivateFolder(const QString& path) {
    const QByteArray p = native(path);
    const qsizetype slash = p.lastIndexOf('/');
    if (slash > 0 && !QDir().mkpath(filename::pathFromDisk(p.left(slash))))
        return fail(EACCES);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return fail(errno);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return fail(errno);
    if (!S_ISDIR(st.st_mode))
        return fail(ENOTDIR);
    // One made by an older build under the umask is closed now.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return fail(errno);
    return {};
}

bool privateFolder(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

Error hardLink(const QString& existing, const QString& newPath) {
    if (int e = injected("write", newPath))
        return fail(e);
    const At at(native(existing));
    if (linkLeadsOutside(at))
        return fail(kOutside);
    if (::linkat(at.dir(), at.name(), AT_FDCWD, native(newPath).constData(), AT_SYMLINK_FOLLOW) != 0)
        return fail(errno);
    return {};
}

Error cloneFile(const QString& from, const QString& newPath) {
#ifdef FICLONE
    if (int e = injected("write", newPath))
        return fail(e);
    const At at(native(from));
    if (linkLeadsOutside(at))
        return fail(kOutside);
    const Fd in(::openat(at.dir(), at.name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!in.valid())
        return fail(errno);
    const QByteArray to = native(newPath);
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid())
        return fail(errno);
    if (::ioctl(out.get(), FICLONE, in.get()) == 0 && out.close() == 0)
        return {};
    const int e = errno;
    out.reset();
    ::unlink(to.constData());
    return fail(e);
#else
    Q_UNUSED(from);
    Q_UNUSED(newPath);
    return fail(ENOTSUP);
#endif
}

Error writeNewFile(const QString& newPath, QByteArrayView bytes) {
    if (int e = injected("write", newPath))
        return fail(e);
    const QByteArray to = native(newPath);
    Fd fd(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return fail(errno);
    int e = writeAll(fd.get(), {bytes}) ? 0 : errno;
    if (const int c = fd.close(); !e)
        e = c;
    if (e)
        ::unlink(to.constData());
    return e ? fail(e) : Error{};
}

Error linkIntoPlace(const QString& existing, const QString& path) {
    if (int e = injected("link", path))
        return fail(e);
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
    static std::atomic<unsigned> serial = 0;
    const QByteArray from = native(existing);
    QByteArray temp;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
        temp = at.prefix() + kTempPrefix + QByteArray::number(qint64(::getpid())) + '-' +
               QByteArray::number(serial++ | (1u << 31));
        made = ::linkat(AT_FDCWD, from.constData(), at.dir(), temp.constData(), 0);
        if (made != 0 && errno != EEXIST)
            return fail(errno);
    }
    if (made != 0)
        return fail(EEXIST);
    if (::renameat(at.dir(), temp.constData(), at.dir(), at.name()) != 0) {
        const int e = errno;
        ::unlinkat(at.dir(), temp.constData(), 0);
        return fail(e);
    }
    return {};
}

Error setModificationTime(const QString& path, qint64 mtime) {
    const At at(native(path));
    if (linkLeadsOutside(at))
        return fail(kOutside);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime / 1000000000), long(mtime % 1000000000)}};
    return ::utimensat(at.dir(), at.name(), times, 0) == 0 ? Error{} : fail(errno);
}

Error removeFile(const QString& path) {
    const At at(native(path));
    return ::unlinkat(at.dir(), at.name(), 0) == 0 ? Error{} : fail(errno);
}

Error removeEmptyFolder(const QString& path) {
    const At at(native(path));
    return ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR) == 0 ? Error{} : fail(errno);
}

Error makeFolder(const QString& path) {
    const At at(native(path));
    return ::mkdirat(at.dir(), at.name(), 0777) == 0 ? Error{} : fail(errno);
}

ConfinedFolder::ConfinedFolder(const QString& root, const QString& path) : root_(root) {
    auto& folders = openFolders();
    if (folders[0].fd >= 0 || folders[1].fd >= 0)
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
    Fd fd(::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        error_ = fail(errno);
        return;
    }
    // Each folder below the root by its name in the one before: a link, or
    // "." and "..", is never followed.
    const QByteArray inner = whole.mid(top.size(), slash + 1 - top.size());
    for (const QByteArray& part : inner.split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..") {
            error_ = fail(kNotConfined);
            return;
        }
        const int next = ::openat(fd.get(), part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error_ = fail(errno == ELOOP || errno == ENOTDIR ? kNotConfined : errno);
            return;
        }
        fd.reset(next);
    }
    OpenFolder& f = folders[0];
    f.path = whole.left(slash + 1);
    if (char* real = ::realpath(top.constData(), nullptr)) {
        f.real = QByteArray(real);
        std::free(real);
        if (!f.real.endsWith('/'))
            f.real += '/';
    }
    f.fd = fd.release();  // the scope's now, closed by the destructor
    active_ = true;
}

ConfinedFolder::~ConfinedFolder() {
    if (!active_)
        return;
    OpenFolder& f = openFolders()[0];
    ::close(f.fd);
    f = OpenFolder{};
}

bool ConfinedFolder::leadsOutside(const QString& path) const { return linkLeadsOutside(At(native(path))); }

}  // namespace verdaks::fileio
