// The POSIX file operations: reading and writing. A file is written through
// a temporary file of our own naming beside it, renamed over it, keeping
// what the old file had (owner, group, permissions, attributes).

#include "engine/files/fileio_posix.h"

#include "engine/files/fileio_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace verdaks::fileio {

using namespace detail;

namespace {

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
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

}  // namespace

namespace detail {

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

Fd openTemporary(int dir, const QByteArray& prefix, mode_t mode, QByteArray& temp) {
    // Shared by the run's thread and the window's (a settings file written
    // during a run).
    static std::atomic<unsigned> serial = 0;
    static const QByteArray pid = QByteArray::number(qint64(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + kTempPrefix + pid + '-' + QByteArray::number(serial++);
        Fd fd(::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return {};
}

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

int copyAttributes(const AttributeSource& from, int fd) {
    ssize_t size = from.list(nullptr, 0);
    if (size <= 0)
        return size == 0 || errno == ENOTSUP || errno == ENOENT ? 0 : errno;
    QByteArray names(size, '\0');
    size = from.list(names.data(), size_t(names.size()));
    if (size < 0)
        return errno;
    QByteArray value;
    for (qsizetype at = 0; at < size;) {
        const char* name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        const ssize_t n = from.get(name, nullptr, 0);
        if (n < 0)
            return errno;
        value.resize(n);
        if (from.get(name, value.data(), size_t(n)) != n)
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

int copyAttributes(int dir, const char* name, int fd) {
    const Fd old(::openat(dir, name, kReadFlags | O_NOFOLLOW));
    if (!old)
        return errno == ENOENT ? 0 : errno == EACCES ? kAttributesNotKept : errno;
    return copyAttributes(AttributeSource{old.get()}, fd);
}

Error readOpenFile(const Fd& fd, const struct stat& st, QByteArray& buffer, bool stream, qsizetype atMost) {
    if (!S_ISREG(st.st_mode) && !(stream && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
    // One byte more than the size we know, so that the end is seen at once;
    // a file that grew meanwhile is read on to its end.
    qsizetype capacity = qsizetype(st.st_size) + 1;
    if (atMost >= 0)
        capacity = std::min(capacity, atMost);
    qsizetype used = 0;
    try {
        buffer.resize(capacity);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.data() + used, size_t(capacity - used));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int e = errno;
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
        buffer.resize(0);
        return fail(ENOMEM);
    }
    buffer.resize(used);
    return {};
}

DirHandle listingOf(Fd fd) {
    DirHandle d(fd ? ::fdopendir(fd.get()) : nullptr);
    if (d)
        fd.release();
    return d;
}

qint64 nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

EntryFacts entryFacts(const struct stat& st) {
    EntryFacts f;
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

}  // namespace detail

void HeldFile::close() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

namespace {

// readWholeFile, and readWholeFileWithin where within is true.
Error readFile(const QString& path, QByteArray& buffer, FileId* id, qsizetype atMost, bool within) {
    buffer.resize(0);
    if (int e = injected("read", path))
        return fail(e);
    const At at(native(path));
    if (at.error())
        return fail(at.error());
    // Never blocking: a FIFO or device under a page's name is refused after
    // the look at what was opened, instead of waiting for a writer forever.
    // A link under an open folder is read through the held folders where it
    // leads inside; one leading out is read as the system resolves it (a
    // find reads it), except where within asks otherwise.
    Fd fd(::openat(at.dir(), at.name(), kReadFlags | (at.folder() ? O_NOFOLLOW : 0)));
    if (!fd && errno == ELOOP && at.folder()) {
        std::optional<At> target(at);
        struct stat st;
        if (const int e = reachTarget(target, st); e && within)
            return fail(e);
        else if (e)
            fd.reset(::openat(at.dir(), at.name(), kReadFlags));
        else
            fd.reset(::openat(target->dir(), target->name(), kReadFlags | O_NOFOLLOW));
    }
    if (!fd)
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (id)
        *id = {quint64(st.st_dev), quint64(st.st_ino)};
    return readOpenFile(fd, st, buffer, false, atMost);
}

// Gives the regular file name in dir, found as st, write permission for its
// owner through a handle of the file itself: a link put in its place since
// the look is not followed.
int addOwnerWrite(int dir, const char* name, const struct stat& st) {
    const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
    const Fd fd(::openat(dir, name, kReadFlags | O_NOFOLLOW));
    if (fd) {
        struct stat now;
        if (::fstat(fd.get(), &now) != 0)
            return errno;
        if (!S_ISREG(now.st_mode))
            return 0;  // replaced by something else: left alone
        return ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
    }
    if (errno == ELOOP)
        return 0;
    // A file its owner may not read (0200 and less) is changed by name, not
    // through a link where the system can tell (EOPNOTSUPP: a link, or no
    // such call here; then a last look tells).
    if (::fchmodat(dir, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    struct stat now;
    if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode))
        return 0;
    return ::fchmodat(dir, name, mode, 0) == 0 ? 0 : errno;
}

}  // namespace

Error readWholeFile(const QString& path, QByteArray& buffer, FileId* id, qsizetype atMost) {
    return readFile(path, buffer, id, atMost, false);
}

Error readWholeFileWithin(const QString& path, QByteArray& buffer) {
    return readFile(path, buffer, nullptr, -1, true);
}

Error readWholeFileMakingWritable(const QString& path, QByteArray& buffer, ReadFacts* facts) {
    buffer.resize(0);
    if (facts)
        *facts = {};
    bool link = false;
    bool outside = false;
    const At at(native(path));
    if (at.error())
        return fail(at.error());
    Fd fd(::openat(at.dir(), at.name(), kReadFlags | O_NOFOLLOW));
    int refused = 0;
    if (!fd && errno == ELOOP) {
        link = true;
        // A link under an open folder: its target read, and made writable,
        // through the held folders. One that leads out is read as the system
        // resolves it (a find reads it), its attribute left alone, and a
        // write with these facts is refused: what it read may be a file
        // outside, whatever the link leads to by the time of the write.
        // Outside the open folders the system resolves it.
        std::optional<At> target(at);
        struct stat found;
        if (at.folder() && !(refused = reachTarget(target, found)))
            fd.reset(::openat(target->dir(), target->name(), kReadFlags | O_NOFOLLOW));
        else
            fd.reset(::openat(at.dir(), at.name(), kReadFlags));
        outside = refused != 0;
    }
    if (facts)
        facts->writeRefused = refused;
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        const int e = errno;
        fd.reset();
        clearReadOnly(path);
        if (int h = injected("read", path))
            return fail(h);
        return fail(e);
    }
    if (S_ISREG(st.st_mode) && !outside && !(st.st_mode & S_IWUSR) && !injected("chmod", path) &&
        ::fchmod(fd.get(), (st.st_mode & 07777) | S_IWUSR) == 0)
        st.st_mode |= S_IWUSR;
    if (int e = injected("read", path))
        return fail(e);
    const Error e = readOpenFile(fd, st, buffer);
    if (!e && facts) {
        facts->id = {quint64(st.st_dev), quint64(st.st_ino)};
        if (!link) {
            facts->known = true;
            facts->mode = unsigned(st.st_mode);
            facts->uid = unsigned(st.st_uid);
            facts->gid = unsigned(st.st_gid);
            // Kept open: a write of the page asks it for its extended
            // attributes (an ACL), which is cheaper than by path later.
            facts->file = HeldFile(fd.release());
        }
    }
    return e;
}

namespace {

// What a safe write finds where it writes: a regular file it may replace
// (existed, its stat in st) or nothing; mode is the new file's.
struct Target {
    struct stat st {};
    bool existed = false;
    mode_t mode = 0;
};

// Looks at what a safe write of "at" would replace; a link that stays in its
// folder is written through (at then names its target). known: the facts of
// a read of this path just before. 0, or why it may not be written.
int lookAtTarget(std::optional<At>& at, const ReadFacts* known, Target& t) {
    t.mode = 0666 & ~currentUmask();
    if (known && known->writeRefused)
        return known->writeRefused;
    int found;
    if (known && known->known) {
        t.st.st_mode = mode_t(known->mode);  // just read: a regular file, no link
        t.st.st_uid = uid_t(known->uid);
        t.st.st_gid = gid_t(known->gid);
        found = 0;
    } else {
        found = ::fstatat(at->dir(), at->name(), &t.st, AT_SYMLINK_NOFOLLOW);
    }
    if (found == 0 && S_ISLNK(t.st.st_mode)) {
        // Write through the link: the link stays, its target is replaced in
        // the target's own folder, reached through the held folders; out of
        // the open folders (a settings file, a report) as the system
        // resolves it.
        if (at->folder()) {
            if (int e = reachTarget(at, t.st))
                return e;
        } else {
            if (char* real = ::realpath(at->whole().constData(), nullptr)) {
                at.emplace(QByteArray(real));
                std::free(real);
            }
            if (at->error())
                return at->error();
            found = ::fstatat(at->dir(), at->name(), &t.st, 0);
        }
    }
    if (found != 0)
        return 0;
    if (S_ISDIR(t.st.st_mode))
        return EISDIR;
    // A device, FIFO or socket is never replaced by a file.
    if (!S_ISREG(t.st.st_mode))
        return kNotRegular;
    // The rename needs only the folder's permission: without this check a
    // file the user may not write would be replaced all the same. Root and
    // an owner with write permission may; only other users need the
    // kernel's answer.
    const uid_t euid = ::geteuid();  // asked each time: a caller may act as another user
    const bool mayWrite = euid == 0 || (t.st.st_uid == euid && (t.st.st_mode & S_IWUSR));
    if (!mayWrite && ::faccessat(at->dir(), at->name(), W_OK, AT_EACCESS) != 0)
        return errno;
    t.existed = true;
    t.mode = t.st.st_mode & 07777;
    return 0;
}

// Gives the new file fd what the page it replaces has: its owner and group,
// ACL and other attributes, or fails (the page is then not replaced). The
// attributes are asked of the file the read left open, else by name. now
// gets what the new file is.
int keepWhatItHas(const QString& path, const At& at, const Target& t, const ReadFacts* known, int fd,
                  struct stat& now) {
    if (int e = injected("chown", path); e || (e = keepOwner(fd, t.st, now)))
        return e;
    if (known && known->known && known->file.get() >= 0)
        return copyAttributes(AttributeSource{known->file.get()}, fd);
    return copyAttributes(at.dir(), at.name(), fd);
}

}  // namespace

Error writeFileSafely(const QString& path, std::initializer_list<QByteArrayView> chunks,
                      const ReadFacts* known, FileId* written) {
    if (int e = injected("write", path))
        return fail(e);
    std::optional<At> at(std::in_place, native(path));
    if (at->error())
        return fail(at->error());
    Target t;
    if (int e = lookAtTarget(at, known, t))
        return fail(e);
    const int dir = at->dir();
    const char* const name = at->name();
    // The temporary file is made with the target's permissions at once (a
    // name of our own, created exclusively, where mkostemp would need a
    // fchmod after it); only bits that the umask takes away are set again,
    // and the set-ID bits only once the owner is the old one again.
    QByteArray temp;
    Fd fd = openTemporary(dir, at->prefix(), t.mode & 0777, temp);
    if (!fd)
        return fail(errno);
    auto abandon = [&](int e) {
        fd.reset();
        ::unlinkat(dir, temp.constData(), 0);
        return fail(e);
    };
    struct stat now {};
    if (int e = t.existed ? keepWhatItHas(path, *at, t, known, fd.get(), now) : 0)
        return abandon(e);
    if ((t.mode & 0777 & ~currentUmask()) != t.mode && ::fchmod(fd.get(), t.mode) != 0 && t.existed)
        return abandon(errno);
    if (!writeAll(fd.get(), chunks))
        return abandon(errno);
    if (written) {
        const bool nowKnown = t.existed || ::fstat(fd.get(), &now) == 0;
        *written = nowKnown ? FileId{quint64(now.st_dev), quint64(now.st_ino)} : FileId{};
    }
    if (int e = fd.close()) {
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
    Fd fd(::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return fail(errno == ENXIO ? kNoReader : errno);
    if (::fstat(fd.get(), &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return fail(kNotRegular);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    const bool ok = writeAll(fd.get(), chunks);
    const int e = errno;
    if (const int closed = fd.close(); closed && ok)
        return fail(closed);
    return ok ? Error{} : fail(e);
}

Error readInput(const QString& path, QByteArray& buffer) {
    buffer.resize(0);
    if (int e = injected("read", path))
        return fail(e);
    const QByteArray name = native(path);
    Fd fd(::open(name.constData(), kReadFlags));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A pipe or FIFO is read as "cat" reads it: opened again waiting for
        // its writer, then to its end.
        fd.reset();
        fd.reset(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return fail(errno);
    }
    return readOpenFile(fd, st, buffer, true);
}

bool isTemporaryName(const char* name) { return writerOf(name) != 0; }

int removeStaleTemporaries(const QString& folder) {
    const QByteArray dir = native(folder);
    int error = 0;
    const DirHandle d = listingOf(
        openBeneath(dir.isEmpty() ? "." : dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, &error));
    if (!d)
        return 0;
    const pid_t self = ::getpid();
    int removed = 0;
    while (const dirent* e = ::readdir(d.get())) {
        const pid_t writer = writerOf(e->d_name);
        // Only a file whose writer no longer runs: a live pid may be another
        // copy of the program writing into this folder right now.
        if (writer == 0 || writer == self || ::kill(writer, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(::dirfd(d.get()), e->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

Error clearReadOnly(const QString& path, bool* regularFile, EntryFacts* found) {
    const At at(native(path));
    if (regularFile)
        *regularFile = false;
    if (found)
        *found = {};
    if (at.error())
        return {};  // the read or write after it says why
    struct stat st;
    bool there = ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && there)
        *found = entryFacts(st);
    // A link's target through the held folders (none where it leads out);
    // out of the open folders as the system resolves it.
    std::optional<At> target;
    const bool followed = there && S_ISLNK(st.st_mode) && !at.folder();
    if (followed) {
        there = ::fstatat(at.dir(), at.name(), &st, 0) == 0;
    } else if (there && S_ISLNK(st.st_mode)) {
        target.emplace(at);
        there = reachTarget(target, st) == 0;
    }
    if (regularFile)
        *regularFile = there && S_ISREG(st.st_mode);
    // Only a regular file's attribute is touched.
    if (!there || !S_ISREG(st.st_mode))
        return {};
    if (st.st_mode & S_IWUSR)
        return {};
    if (int e = injected("chmod", path))
        return fail(e);
    if (followed && ::fchmodat(at.dir(), at.name(), (st.st_mode & 07777) | S_IWUSR, 0) != 0)
        return fail(errno);
    const At& file = target ? *target : at;
    if (const int e = followed ? 0 : addOwnerWrite(file.dir(), file.name(), st))
        return fail(e);
    if (found && !found->link)
        found->mode |= S_IWUSR;
    return {};
}

}  // namespace verdaks::fileio
