// The POSIX path of the file operations: system calls on names relative to
// open folders, temporary files of our own naming, and no-replace renames.

#include "engine/files/fileio.h"
#include "engine/files/fileio_fd.h"
#include "engine/files/fileio_internal.h"
#include "engine/files/filename.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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
    Fd fd;
    // The folders below it that the last look-up went through, outermost
    // first, each held open by name: the tree is walked from handle to
    // handle, and a path is never looked up again from the top.
    std::vector<std::pair<QByteArray, Fd>> held;
};

// Each thread's own: a run's scope confines only that run, while the
// window's thread writes its settings file and reports by their paths.
std::array<OpenFolder, 2>& openFolders() {
    static thread_local std::array<OpenFolder, 2> folders;
    return folders;
}

// The folder relative ("a/b/") under f, opened part by part from f's own
// handle without following a link; the handles stay with f for the next
// path. Its descriptor, or -1 with error set: kFolderLink where a part is a
// link or no folder (replaced meanwhile), or what the open said.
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

// After a folder was renamed, no handle is held by a name it no longer has.
void forgetHeldFolders() {
    for (OpenFolder& f : openFolders())
        f.held.clear();
}

// A path as the system calls take it: a name relative to an open folder
// when the path lies under one (the folders between held open, see
// heldFolder), else the whole path.
class At {
public:
    explicit At(const QByteArray& whole) : whole_(whole) {
        const qsizetype slash = whole_.lastIndexOf('/');
        if (slash < 0 || slash + 1 == whole_.size())
            return;
        const QByteArrayView folder(whole_.constData(), slash + 1);
        // The innermost open folder the path lies under (the output folder
        // may lie in the source folder), by its path or its real path.
        OpenFolder* under = nullptr;
        qsizetype root = 0;
        for (OpenFolder& f : openFolders()) {
            if (!f.fd)
                continue;
            for (const QByteArray* p : {&f.path, &f.real})
                if (!p->isEmpty() && p->size() > root && folder.startsWith(QByteArrayView(*p))) {
                    under = &f;
                    root = p->size();
                }
        }
        if (!under)
            return;
        folder_ = under;
        offset_ = slash + 1;
        dir_ = heldFolder(*under, folder.sliced(root), &error_);
    }
    int dir() const { return dir_; }
    const char* name() const { return whole_.constData() + offset_; }
    const QByteArray& whole() const { return whole_; }
    // What a sibling's name is prefixed with when taken relative to dir().
    QByteArray prefix() const { return offset_ == 0 ? folderOf(whole_) : QByteArray(); }
    // The open folder the path lies under, if any.
    const OpenFolder* folder() const { return folder_; }
    // Why the folder of the path could not be reached (0: it was).
    int error() const { return error_; }

private:
    QByteArray whole_;
    int dir_ = AT_FDCWD;
    qsizetype offset_ = 0;
    const OpenFolder* folder_ = nullptr;
    int error_ = 0;
};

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

// The file that the link at "at" (under an open folder) leads to, for an
// operation on that file: "at" becomes the target's own entry, reached from
// the open folder's handle folder by folder, none of them through a link
// (heldFolder). The link is resolved by its path once, only to learn the
// target's name under the open folder; that name is then walked, never
// resolved again, so a folder of the site re-pointed meanwhile makes the
// walk refuse or find a file of the site, never one outside. 0, with st the
// target entry (no link); kOutside where the target lies out of the link's
// open folder, is missing, or is a link again by now; or why the walk
// failed (kFolderLink).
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

// For an operation that would follow a link at "at": under an open folder,
// a link there is replaced by its target (reachTarget), and follow is false
// (the operation then follows no link); elsewhere the system resolves the
// path (follow true). 0, or why the target may not be reached.
int reachFile(std::optional<At>& at, bool& follow) {
    follow = !at->folder();
    struct stat st;
    if (follow || at->error() || ::fstatat(at->dir(), at->name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode))
        return 0;  // no link: the operation itself says what it finds
    return reachTarget(at, st);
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

// The extended attributes of one file, asked of its open descriptor.
struct AttributeSource {
    int fd = -1;
    ssize_t list(char* names, size_t size) const { return ::flistxattr(fd, names, size); }
    ssize_t get(const char* name, void* value, size_t size) const {
        return ::fgetxattr(fd, name, value, size);
    }
};

// Copies the extended attributes of "from" (its ACL among them: the ACL is
// the system.posix_acl_access attribute) onto the new file fd. 0, or why not.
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

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The same for the file named name in the open folder dir: opened there,
// so that no path is looked up again from the top.
int copyAttributes(int dir, const char* name, int fd) {
    const Fd old(::openat(dir, name, kReadFlags | O_NOFOLLOW));
    if (!old)
        return errno == ENOENT ? 0 : errno == EACCES ? kAttributesNotKept : errno;
    return copyAttributes(AttributeSource{old.get()}, fd);
}

}  // namespace

namespace {

// The rest of a read once the file is open and known.
// stream: a FIFO or character device is read to its end as well.
Error readOpenFile(const Fd& fd, const struct stat& st, QByteArray& buffer, bool stream = false,
                   qsizetype atMost = -1) {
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

}  // namespace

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

// Owns an open folder listing.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A folder listing of fd (which it takes over).
DirHandle listingOf(Fd fd) {
    DirHandle d(fd ? ::fdopendir(fd.get()) : nullptr);
    if (d)
        fd.release();
    return d;
}

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// Puts the finished temporary file temp (in the folder dir) under the name
// dst there, which must not exist yet. 0, kClash, or the errno of what
// failed; temp is gone either way.
int placeNoReplace(int dir, const QByteArray& temp, const char* dst) {
    // link() never replaces an existing name.
    if (::linkat(dir, temp.constData(), dir, dst, 0) == 0) {
        ::unlinkat(dir, temp.constData(), 0);
        return 0;
    }
    int e = errno;
    if (e == EPERM || e == ENOSYS || e == EOPNOTSUPP || e == EMLINK) {
        // No hard links here (FAT, exFAT): an exclusive create claims the
        // name, and the rename then replaces nothing but that claim.
        Fd claim(::openat(dir, dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (claim) {
            claim.reset();
            if (::renameat(dir, temp.constData(), dir, dst) == 0)
                return 0;
            e = errno;
            ::unlinkat(dir, dst, 0);
        } else {
            e = errno;
        }
    }
    ::unlinkat(dir, temp.constData(), 0);
    return e == EEXIST ? kClash : e;
}

// Makes a link to the same target as the link a, under a temporary name in
// the folder of b. 0 or why not.
int copyLink(const At& a, const At& b, const struct stat& st, QByteArray& temp) {
    QByteArray target(qsizetype(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(a.dir(), a.name(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size())
        return n < 0 ? errno : EIO;
    target.resize(n);
    static std::atomic<unsigned> serial = 0;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
        temp = b.prefix() + kTempPrefix + QByteArray::number(qint64(::getpid())) + "-l" +
               QByteArray::number(serial++);
        made = ::symlinkat(target.constData(), b.dir(), temp.constData());
        if (made != 0 && errno != EEXIST)
            return errno;
    }
    if (made != 0)
        return EEXIST;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchownat(b.dir(), temp.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        ::unlinkat(b.dir(), temp.constData(), 0);
        return e == EPERM ? kOwnerNotKept : e;
    }
    return 0;
}

// Copies the regular file a under a temporary name in the folder of b,
// with its owner, group, mode, attributes and times. 0 or why not.
int copyRegular(const QString& from, const At& a, const At& b, const struct stat& st, QByteArray& temp) {
    QByteArray bytes;
    // Never the bytes of a file outside, should a link take its place.
    if (Error e = readWholeFileWithin(from, bytes))
        return e.code;
    Fd fd = openTemporary(b.dir(), b.prefix(), 0600, temp);
    if (!fd)
        return errno;
    auto abandon = [&](int e) {
        fd.reset();
        ::unlinkat(b.dir(), temp.constData(), 0);
        return e;
    };
    struct stat now;
    if (int e = keepOwner(fd.get(), st, now))
        return abandon(e);
    if (int e = copyAttributes(a.dir(), a.name(), fd.get()))
        return abandon(e);
    // A file system without Unix modes (FAT, exFAT) takes what it can.
    ::fchmod(fd.get(), st.st_mode & 07777);
    if (!writeAll(fd.get(), {QByteArrayView(bytes)}))
        return abandon(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd.get(), times);
    if (int e = fd.close()) {
        ::unlinkat(b.dir(), temp.constData(), 0);
        return e;
    }
    return 0;
}

// Copies a file (a link as a link) into place under a name that must not
// exist yet, keeping its owner, group, mode, attributes and times, then
// removes the original: the move of a file to another file system.
Error copyAcross(const QString& from, const At& a, const At& b, const struct stat& st) {
    QByteArray temp;
    const int made = S_ISLNK(st.st_mode) ? copyLink(a, b, st, temp) : copyRegular(from, a, b, st, temp);
    if (made)
        return fail(made);
    if (int e = placeNoReplace(b.dir(), temp, b.name()))
        return fail(e);
    if (::unlinkat(a.dir(), a.name(), 0) != 0) {
        const int e = errno;
        ::unlinkat(b.dir(), b.name(), 0);
        return fail(e);
    }
    return {};
}

// Whether the folder of "at" lists an entry of exactly its name: on a file
// system that ignores case, a look-up of "a.htm" also finds "A.HTM", which
// is then the same file and not a second entry.
bool listedExactly(const At& at) {
    if (at.error())
        return true;  // cannot tell: taken as a clash
    const QByteArray prefix = at.prefix();
    const DirHandle d = listingOf(Fd(
        ::openat(at.dir(), prefix.isEmpty() ? "." : prefix.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!d)
        return true;
    const char* slash = std::strrchr(at.name(), '/');
    const char* name = slash ? slash + 1 : at.name();
    while (const dirent* e = ::readdir(d.get()))
        if (std::strcmp(e->d_name, name) == 0)
            return true;
    return false;
}

// Whether two paths differ only in the case of their file names.
bool caseOnly(const QString& a, const QString& b) {
    const qsizetype sa = a.lastIndexOf(u'/'), sb = b.lastIndexOf(u'/');
    return sa == sb && QStringView(a).left(sa + 1) == QStringView(b).left(sb + 1) && a != b &&
           QStringView(a).mid(sa + 1).compare(QStringView(b).mid(sb + 1), Qt::CaseInsensitive) == 0;
}

// A move whose new name is taken (ds): the file itself under another letter
// case on a file system that ignores case (whatever inode numbers it gives
// each spelling, as FUSE does) is renamed, which only changes the case of its
// name; two entries, even of one file (hard links), are a clash.
Error renameToOtherCase(const QString& from, const QString& to, const At& a, const At& b,
                        const struct stat& ss, const struct stat& ds) {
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

}  // namespace

std::optional<FileId> entryId(const QString& path) {
    const At at(native(path));
    struct stat st;
    if (at.error() || ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

bool listedExactly(const QString& path) { return listedExactly(At(native(path))); }

Error removeEntry(const QString& path) {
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
    if (a.error() || b.error())
        return fail(a.error() ? a.error() : b.error());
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
    if (::fstatat(b.dir(), b.name(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
        return renameToOtherCase(from, to, a, b, ss, ds);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return fail(kClash);
    if (errno == EXDEV)
        return copyAcross(from, a, b, ss);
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
        return copyAcross(from, a, b, ss);
    if (::fstatat(b.dir(), b.name(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(kClash);
    if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
        return fail(errno);
    return {};
}

// ---------------------------------------------------------------------------
// The undo journal's file operations.

namespace {

// Whether the entry at "at" is a link that leads out of its open folder.
bool linkLeadsOutside(const At& at) {
    struct stat st;
    return ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           leadsOutside(at);
}

}  // namespace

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

struct JournalFile::Impl {
    Fd fd;
};

JournalFile::JournalFile() : d_(std::make_unique<Impl>()) {}
JournalFile::~JournalFile() = default;

Error JournalFile::create(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->fd.reset(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return bool(d_->fd) ? Error{} : fail(errno);
}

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
    if (d_->fd)
        ::fsync(d_->fd.get());
}

void JournalFile::close() { d_->fd.reset(); }

bool JournalFile::isOpen() const { return bool(d_->fd); }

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
    std::optional<At> at(std::in_place, native(existing));
    bool follow;
    if (int e = reachFile(at, follow))
        return fail(e);
    if (::linkat(at->dir(), at->name(), AT_FDCWD, native(newPath).constData(),
                 follow ? AT_SYMLINK_FOLLOW : 0) != 0)
        return fail(errno);
    return {};
}

namespace {

// A new file, name in the folder dir (AT_FDCWD: name is a path), that
// shares from's blocks: a copy that costs no room.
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

// A new file, name in the folder dir (AT_FDCWD: name is a path), with
// bytes, whole or not at all.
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

}  // namespace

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

namespace {

// Puts the file fromName (relative to fromDir) in place of the regular file
// (or nothing) at path by a new name and a rename over it.
Error placeLink(int fromDir, const QByteArray& fromName, const QString& path) {
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : kNotRegular);
    static std::atomic<unsigned> serial = 0;
    QByteArray temp;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
        temp = at.prefix() + kTempPrefix + QByteArray::number(qint64(::getpid())) + '-' +
               QByteArray::number(serial++ | (1u << 31));
        made = ::linkat(fromDir, fromName.constData(), at.dir(), temp.constData(), 0);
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

}  // namespace

Error linkIntoPlace(const QString& existing, const QString& path) {
    if (int e = injected("link", path))
        return fail(e);
    return placeLink(AT_FDCWD, native(existing), path);
}

Error setModificationTime(const QString& path, qint64 mtime) {
    std::optional<At> at(std::in_place, native(path));
    bool follow;
    if (int e = reachFile(at, follow))
        return fail(e);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtime / 1000000000), long(mtime % 1000000000)}};
    return ::utimensat(at->dir(), at->name(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? Error{}
                                                                                            : fail(errno);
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

// ---------------------------------------------------------------------------
// The folders that keep the journal's old files.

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

struct JournalLog::Impl {
    static constexpr qint64 kChunk = 64 * 1024;  // room taken at once
    static constexpr qint64 kPage = 4096;

    Fd fd;
    char* map = nullptr;  // null: written by pwrite
    qint64 used = 0;      // bytes of lines
    qint64 room = 0;      // the file's size

    Error open(Fd opened, qint64 size, qint64 end) {
        if (!opened)
            return fail(errno);
        fd = std::move(opened);
        room = size;
        used = end;
        mapTo(room);
        return {};
    }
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
        const qint64 pages = (used + need + kPage - 1) / kPage * kPage;
        qint64 size = std::max(pages, room + kChunk);
        int e = ::posix_fallocate(fd.get(), 0, off_t(size));
        if (e == ENOSPC && size != pages)
            e = ::posix_fallocate(fd.get(), 0, off_t(size = pages));
        if (e)
            return e;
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
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(d.fd.get(), bytes.data() + done, size_t(bytes.size() - done), off_t(d.used));
        if (n < 0 && errno != EINTR)
            return fail(errno);
        done += std::max<ssize_t>(n, 0);
        d.used += std::max<ssize_t>(n, 0);
    }
    return {};
}

void JournalLog::sync() {
    if (d_->map)
        ::msync(d_->map, size_t(d_->room), MS_SYNC);
    if (d_->fd)
        ::fsync(d_->fd.get());
}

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
