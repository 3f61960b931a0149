#pragma once
// Shared by the parts of the POSIX file operations (fileio_posix_*.cpp) and
// by nothing else: the held folders a path is reached through, and the
// pieces of a read, a write and a listing that more than one part uses.

#include "engine/files/fileio.h"
#include "engine/files/fileio_fd.h"
#include "engine/files/filename.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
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

#ifdef __linux__
#include <linux/fs.h>
#endif

namespace verdaks::fileio::detail {

// A name is the bytes on disk it was read from.
inline QByteArray native(const QString& path) { return filename::toDisk(path); }

// The folder part of a path, with its separator ("" for a bare name).
inline QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash + 1);
}

// ---- The held folders (fileio_posix_folders.cpp) ---------------------------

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
std::array<OpenFolder, 2>& openFolders();

// The folder relative ("a/b/") under f, opened part by part from f's own
// handle without following a link; the handles stay with f for the next
// path. Its descriptor, or -1 with error set: kFolderLink where a part is a
// link or no folder (replaced meanwhile), or what the open said.
int heldFolder(OpenFolder& f, QByteArrayView relative, int* error);

// After a folder was renamed, no handle is held by a name it no longer has.
void forgetHeldFolders();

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
int reachTarget(std::optional<At>& at, struct stat& st);

// For an operation that would follow a link at "at": under an open folder,
// a link there is replaced by its target (reachTarget), and follow is false
// (the operation then follows no link); elsewhere the system resolves the
// path (follow true). 0, or why the target may not be reached.
int reachFile(std::optional<At>& at, bool& follow);

// ---- Writing and reading (fileio_posix_write.cpp) --------------------------

// Writes the chunks to fd whole, in one call where it can: false (errno
// set) when a write failed.
bool writeAll(int fd, std::initializer_list<QByteArrayView> chunks);

// Temporary files are named ".verdaks-<pid>-<serial>": hidden, never a name
// the user chose, and the pid tells a later run whether the writer is gone.
inline constexpr char kTempPrefix[] = ".verdaks-";

// Creates a new temporary file, exclusively, named prefix + our own name and
// taken relative to dir (prefix is the folder with its "/" when dir is
// AT_FDCWD, else empty); returns its descriptor, or -1 with errno set.
Fd openTemporary(int dir, const QByteArray& prefix, mode_t mode, QByteArray& temp);

// Gives the new file fd the owner and group of the file it replaces (the
// web server may read a page through its group). 0, or why not. now gets
// what the new file is.
int keepOwner(int fd, const struct stat& old, struct stat& now);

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
int copyAttributes(const AttributeSource& from, int fd);

// The same for the file named name in the open folder dir: opened there,
// so that no path is looked up again from the top.
int copyAttributes(int dir, const char* name, int fd);

// How a read opens a file: never waiting for a FIFO's writer, never taking
// a terminal for its own.
inline constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The rest of a read once the file is open and known.
// stream: a FIFO or character device is read to its end as well.
Error readOpenFile(const Fd& fd, const struct stat& st, QByteArray& buffer, bool stream = false,
                   qsizetype atMost = -1);

// Owns an open folder listing.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A folder listing of fd (which it takes over).
DirHandle listingOf(Fd fd);

// What an entry found as st is, as lookAt tells it.
EntryFacts entryFacts(const struct stat& st);

// ---- The journal's files (fileio_posix_journal.cpp) ------------------------

// A new file, name in the folder dir (AT_FDCWD: name is a path), that
// shares from's blocks: a copy that costs no room.
Error cloneInto(int dir, const QByteArray& to, const QString& from);

// A new file, name in the folder dir (AT_FDCWD: name is a path), with
// bytes, whole or not at all.
Error writeNewInto(int dir, const QByteArray& to, QByteArrayView bytes);

// Puts the file fromName (relative to fromDir) in place of the regular file
// (or nothing) at path by a new name and a rename over it.
Error placeLink(int fromDir, const QByteArray& fromName, const QString& path);

}  // namespace verdaks::fileio::detail
