// The POSIX path of the file operations: system calls on names relative to
// open folders, temporary files of our own naming, and no-replace renames.

#include "engine/fileio.h"
#include "engine/fileio_internal.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <limits>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace verdaks::fileio {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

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
    static unsigned serial = 0;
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
    for (; *p >= '0' && *p <= '9'; ++p) {}
    return p != serial && *p == '\0' ? pid_t(pid) : 0;
}

// The folders of the current FolderScope with their open handles.
struct OpenFolder {
    QByteArray path;  // ends with "/"
    int fd = -1;
};

std::array<OpenFolder, 2>& openFolders() {
    static std::array<OpenFolder, 2> folders;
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
                return;
            }
        }
    }
    int dir() const { return dir_; }
    const char* name() const { return whole_.constData() + offset_; }
    const QByteArray& whole() const { return whole_; }
    // What a sibling's name is prefixed with when taken relative to dir().
    QByteArray prefix() const { return offset_ == 0 ? folderOf(whole_) : QByteArray(); }

private:
    QByteArray whole_;
    int dir_ = AT_FDCWD;
    qsizetype offset_ = 0;
};

}  // namespace

namespace {

// The rest of a read once the file is open and known: fd is closed.
Error readOpenFile(int fd, const struct stat& st, QByteArray& buffer) {
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // One byte more than the size we know, so that the end is seen at once;
    // a file that grew meanwhile is read on to its end.
    qsizetype capacity = qsizetype(st.st_size) + 1;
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
            if (used == capacity) {
                capacity = capacity * 2;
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

Error readWholeFile(const QString& path, QByteArray& buffer) {
    buffer.resize(0);
    if (int e = injected("read", path))
        return fail(e);
    const At at(native(path));
    const int fd = ::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    return readOpenFile(fd, st, buffer);
}

Error readWholeFileMakingWritable(const QString& path, QByteArray& buffer, ReadFacts* facts) {
    buffer.resize(0);
    if (facts)
        *facts = {};
    bool link = false;
    const At at(native(path));
    int fd = ::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        link = true;
        fd = ::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC);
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
    if (!(st.st_mode & S_IWUSR) && !injected("chmod", path) &&
        ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0)
        st.st_mode |= S_IWUSR;
    if (int e = injected("read", path)) {
        ::close(fd);
        return fail(e);
    }
    const Error e = readOpenFile(fd, st, buffer);
    if (!e && !link && facts)
        *facts = {true, unsigned(st.st_mode), unsigned(st.st_uid)};
    return e;
}

Error writeFileSafely(const QString& path, std::initializer_list<QByteArrayView> chunks, const ReadFacts* known) {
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
        found = 0;
    } else {
        found = ::fstatat(at->dir(), at->name(), &st, AT_SYMLINK_NOFOLLOW);
    }
    if (found == 0 && S_ISLNK(st.st_mode)) {
        // Write through the link, as opening the path would.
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
    // fchmod after it); only bits that the umask takes away are set again.
    QByteArray temp;
    const int fd = openTemporary(dir, at->prefix(), mode, temp);
    if (fd < 0)
        return fail(errno);
    auto abandon = [&](int e) {
        ::close(fd);
        ::unlinkat(dir, temp.constData(), 0);
        return fail(e);
    };
    if ((mode & ~currentUmask()) != mode && ::fchmod(fd, mode) != 0 && existed)
        return abandon(errno);
    if (!writeAll(fd, chunks))
        return abandon(errno);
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
    const bool there = ::fstatat(at.dir(), at.name(), &st, 0) == 0;
    if (regularFile)
        *regularFile = there && S_ISREG(st.st_mode);
    if (!there)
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

// Copies a file into place under a name that must not exist yet, then removes
// the original: the move of a file to another file system.
Error copyAcross(const QString& from, const QString& to, const struct stat& st) {
    QByteArray bytes;
    if (Error e = readWholeFile(from, bytes))
        return e;
    const QByteArray dst = native(to);
    QByteArray temp;
    const int fd = openTemporary(AT_FDCWD, folderOf(dst), 0600, temp);
    if (fd < 0)
        return fail(errno);
    ::fchmod(fd, st.st_mode & 07777);
    if (!writeAll(fd, {QByteArrayView(bytes)})) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return fail(e);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(e);
    }
    // link() never replaces an existing name.
    if (::link(temp.constData(), dst.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return fail(e == EEXIST ? kClash : e);
    }
    ::unlink(temp.constData());
    if (::unlink(native(from).constData()) != 0) {
        const int e = errno;
        ::unlink(dst.constData());
        return fail(e);
    }
    return {};
}

}  // namespace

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
        if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino) {
            // The same file under another letter case: a file system that
            // ignores case. Renaming it only changes the case of its name.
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

}  // namespace verdaks::fileio
