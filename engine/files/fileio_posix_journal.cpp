// The POSIX file operations: the undo journal's own files (its index, its
// summary, its private folders) and the operations an undo makes.

#include "engine/files/fileio_posix.h"

#include "engine/files/fileio_internal.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace verdaks::fileio {

using namespace detail;

// A missing entry, or a path running through a non-folder (ENOENT, ENOTDIR), gives facts with no
// error set; any other failure of fstatat is kept in error.
EntryFacts lookAt(const QString& path, bool followLink) {
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        EntryFacts f;
        if (errno != ENOENT && errno != ENOTDIR)
            f.error = errno;
        return f;
    }
    return entryFacts(st);
}

// Holds only the descriptor, which is empty while the journal file is closed.
struct JournalFile::Impl {
    Fd fd;
};

JournalFile::JournalFile() : d_(std::make_unique<Impl>()) {}
JournalFile::~JournalFile() = default;

// O_EXCL fails with EEXIST when the name is taken, and O_NOFOLLOW refuses a symbolic link as the
// last component, so only a file this call made is opened, with mode 0600.
Error JournalFile::create(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->fd.reset(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return bool(d_->fd) ? Error{} : fail(errno);
}

// Keeps the existing content: the offset is moved to the end so each later append lands after it.
Error JournalFile::reopen(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->fd.reset(::open(native(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!d_->fd)
        return fail(errno);
    return ::lseek(d_->fd.get(), 0, SEEK_END) >= 0 ? Error{} : fail(errno);
}

Error JournalFile::append(QByteArrayView bytes) {
    if (!d_->fd)
        return fail(EBADF);
    return writeAll(d_->fd.get(), {bytes}) ? Error{} : fail(errno);
}

// Rewrites from offset 0 with pwrite, looping over short writes and retrying EINTR, then truncates
// to the new length. An old file of 10 bytes overwritten with 4 keeps bytes 0 to 3 new and is cut
// to 4, dropping the old tail.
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

// The result of fsync is not reported to the caller.
void JournalFile::sync() {
    if (d_->fd)
        ::fsync(d_->fd.get());
}

void JournalFile::close() { d_->fd.reset(); }

bool JournalFile::isOpen() const { return bool(d_->fd); }

// Parents come from QDir::mkpath, and any failure there is reported as EACCES. EEXIST on the
// folder itself is accepted, so repeated calls succeed; stat then checks that what is there is
// really a folder.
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

// lstat does not follow a link, so a link to a folder does not count. Read bits for others are
// allowed; only group and other write bits (022) disqualify.
bool privateFolder(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

// reachFile decides through follow whether linkat links the entry itself or the target of a link;
// the new name is taken relative to the working folder.
Error hardLink(const QString& existing, const QString& newPath) {
    if (int e = injected("write", newPath))
        return fail(e);
    std::optional<At> at(std::in_place, native(existing));
    bool follow;
    if (int e = reachFile(at, follow))
        return fail(e);
    if (::linkat(at->dir(), at->name(), AT_FDCWD, native(newPath).constData(),
                 follow ? AT_SYMLINK_FOLLOW : 0) != 0)
        return fail(errno);
    return {};
}

namespace detail {

// FICLONE makes the new file share the source's data blocks. The new name is created exclusively
// in dir with 0600, and removed again if the clone or its close fails.
Error cloneInto(int dir, const QByteArray& to, const QString& from) {
#ifdef FICLONE
    std::optional<At> at(std::in_place, native(from));
    bool follow;
    if (int e = reachFile(at, follow))
        return fail(e);
    const Fd in(::openat(at->dir(), at->name(),
                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
    if (!in)
        return fail(errno);
    Fd out(::openat(dir, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out)
        return fail(errno);
    if (::ioctl(out.get(), FICLONE, in.get()) == 0 && out.close() == 0)
        return {};
    // errno is saved first, because reset and unlinkat can overwrite it.
    const int e = errno;
    out.reset();
    ::unlinkat(dir, to.constData(), 0);
    return fail(e);
#else
    Q_UNUSED(dir);
    Q_UNUSED(to);
    Q_UNUSED(from);
    return fail(ENOTSUP);
#endif
}

// A close error counts only when the write itself succeeded; on any failure the half-written name
// is removed so no partial file stays.
Error writeNewInto(int dir, const QByteArray& to, QByteArrayView bytes) {
    Fd fd(::openat(dir, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return fail(errno);
    int e = writeAll(fd.get(), {bytes}) ? 0 : errno;
    if (const int c = fd.close(); !e)
        e = c;
    if (e)
        ::unlinkat(dir, to.constData(), 0);
    return e ? fail(e) : Error{};
}

}  // namespace detail

Error cloneFile(const QString& from, const QString& newPath) {
    if (int e = injected("write", newPath))
        return fail(e);
    return cloneInto(AT_FDCWD, native(newPath), from);
}

Error writeNewFile(const QString& newPath, QByteArrayView bytes) {
    if (int e = injected("write", newPath))
        return fail(e);
    return writeNewInto(AT_FDCWD, native(newPath), bytes);
}
namespace detail {

// Replaces the entry at path atomically with a hard link to fromName. The link is made under a
// temporary name in the same folder, then renamed over path. A missing or regular entry may be
// replaced; a folder gives EISDIR.
Error placeLink(int fromDir, const QByteArray& fromName, const QString& path) {
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
    static std::atomic<unsigned> serial = 0;
    QByteArray temp;
    int made = -1;
    // Up to 100 names are tried past EEXIST. With pid 4321 and serial 0 the suffix is
    // "4321-2147483648", because bit 31 is always set.
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
        temp = at.prefix() + kTempPrefix + QByteArray::number(qint64(::getpid())) + '-' +
               QByteArray::number(serial++ | (1u << 31));
        made = ::linkat(fromDir, fromName.constData(), at.dir(), temp.constData(), 0);
        if (made != 0 && errno != EEXIST)
            return fail(errno);
    }
    if (made != 0)
        return fail(EEXIST);
    // On a failed rename the temporary link is removed, so only path's old entry remains.
    if (::renameat(at.dir(), temp.constData(), at.dir(), at.name()) != 0) {
        const int e = errno;
        ::unlinkat(at.dir(), temp.constData(), 0);
        return fail(e);
    }
    return {};
}

}  // namespace detail

Error linkIntoPlace(const QString& existing, const QString& path) {
    if (int e = injected("link", path))
        return fail(e);
    return placeLink(AT_FDCWD, native(existing), path);
}

// mtime is in nanoseconds: 1500000000123 becomes 1500 s and 123 ns. UTIME_OMIT leaves the access
// time as it is.
Error setModificationTime(const QString& path, qint64 mtime) {
    std::optional<At> at(std::in_place, native(path));
    bool follow;
    if (int e = reachFile(at, follow))
        return fail(e);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime / 1000000000), long(mtime % 1000000000)}};
    return ::utimensat(at->dir(), at->name(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? Error{}
                                                                                            : fail(errno);
}

Error removeEntry(const QString& path) {
    const At at(native(path));
    return ::unlinkat(at.dir(), at.name(), 0) == 0 ? Error{} : fail(errno);
}

// AT_REMOVEDIR fails with ENOTEMPTY when entries remain.
Error removeEmptyFolder(const QString& path) {
    const At at(native(path));
    return ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR) == 0 ? Error{} : fail(errno);
}

// Mode 0777 is reduced by the umask, and an existing name fails with EEXIST.
Error makeFolder(const QString& path) {
    const At at(native(path));
    return ::mkdirat(at.dir(), at.name(), 0777) == 0 ? Error{} : fail(errno);
}

// The file is grown ahead of its lines with posix_fallocate. Lines are copied into a shared
// mapping of the whole room, or written with pwrite when mapping failed. close truncates the file
// back to used.
struct JournalLog::Impl {
    static constexpr qint64 kChunk = 64 * 1024;  // room taken at once
    static constexpr qint64 kPage = 4096;

    Fd fd;
    char* map = nullptr;  // null: written by pwrite
    qint64 used = 0;      // bytes of lines
    qint64 room = 0;      // the file's size

    // When opened is empty, errno still holds the failure of the open that produced it.
    Error open(Fd opened, qint64 size, qint64 end) {
        if (!opened)
            return fail(errno);
        fd = std::move(opened);
        room = size;
        used = end;
        mapTo(room);
        return {};
    }
    // munmap uses the current room as the old length, so room may only change after the old
    // mapping is gone. A zero size is not mapped, since mmap rejects length 0. A failed mmap
    // leaves map null, which switches append to pwrite.
    void mapTo(qint64 size) {
        if (map)
            ::munmap(map, size_t(room));
        map = nullptr;
        if (size == 0)
            return;
        void* m = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        map = m == MAP_FAILED ? nullptr : static_cast<char*>(m);
    }
    // Takes room for need bytes more: a chunk, or on a disk nearly full
    // only the pages they need.
    int grow(qint64 need) {
        // Example: used 100, need 70000, room 65536. Pages round up to 73728 and size becomes
        // max(73728, 131072) = 131072. On ENOSPC the call is retried with 73728 alone.
        const qint64 pages = (used + need + kPage - 1) / kPage * kPage;
        qint64 size = std::max(pages, room + kChunk);
        // posix_fallocate returns its error rather than setting errno.
        int e = ::posix_fallocate(fd.get(), 0, off_t(size));
        if (e == ENOSPC && size != pages)
            e = ::posix_fallocate(fd.get(), 0, off_t(size = pages));
        if (e)
            return e;
        // Unmapped before room changes, for the reason given at mapTo.
        unmap();
        room = size;
        mapTo(room);
        return 0;
    }
    void unmap() {
        if (map)
            ::munmap(map, size_t(room));
        map = nullptr;
    }
};

JournalLog::JournalLog() : d_(std::make_unique<Impl>()) {}
JournalLog::~JournalLog() { close(); }

// Starts with room and used at 0, so there is no mapping until the first append grows the file.
Error JournalLog::create(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    return d_->open(
        Fd(::open(native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)), 0, 0);
}

Error JournalLog::reopen(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    Fd fd(::open(native(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(errno);
    QByteArray all;
    if (Error e = readOpenFile(fd, st, all))
        return e;
    // After the last whole line: a killed program's unused room, or a
    // line cut off, is written over.
    return d_->open(std::move(fd), qint64(st.st_size), all.lastIndexOf('\n') + 1);
}

// Bytes copied into the mapping reach the disk only through sync or the kernel's own writeback.
Error JournalLog::append(QByteArrayView bytes) {
    Impl& d = *d_;
    if (!d.fd)
        return fail(EBADF);
    if (d.used + bytes.size() > d.room)
        if (const int e = d.grow(bytes.size()))
            return fail(e);
    if (d.map) {
        std::memcpy(d.map + d.used, bytes.data(), size_t(bytes.size()));
        d.used += bytes.size();
        return {};
    }
    // In the pwrite path, used advances with each partial write, so a retry continues where the
    // previous write stopped.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(d.fd.get(), bytes.data() + done, size_t(bytes.size() - done), off_t(d.used));
        if (n < 0 && errno != EINTR)
            return fail(errno);
        done += std::max<ssize_t>(n, 0);
        d.used += std::max<ssize_t>(n, 0);
    }
    return {};
}

// msync covers the whole mapped room before fsync; neither result is reported.
void JournalLog::sync() {
    if (d_->map)
        ::msync(d_->map, size_t(d_->room), MS_SYNC);
    if (d_->fd)
        ::fsync(d_->fd.get());
}

// Truncating to used drops preallocated room. The destructor calls this, so an open log is trimmed
// on destruction too.
void JournalLog::close() {
    if (!d_->fd)
        return;
    d_->unmap();
    if (d_->room != d_->used)
        ::ftruncate(d_->fd.get(), off_t(d_->used));
    d_->fd.reset();
    d_->room = d_->used = 0;
}

bool JournalLog::isOpen() const { return bool(d_->fd); }

}  // namespace verdaks::fileio
