#pragma once
// File operations of a run, with errors as values. A file is written through
// a temporary file in the same folder that is then renamed over the target,
// so a page is replaced completely or not at all, and no temporary file is
// left behind when anything fails.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace verdaks::fileio {

struct Error {
    int code = 0;    // errno-style code; 0 means success
    QString reason;  // what went wrong, in Russian, for the user
    explicit operator bool() const { return code != 0; }
};

// Which file a name leads to: one file may have several names (links).
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId&) const = default;
    auto operator<=>(const FileId&) const = default;
};

// For a hashed set of files (a run remembers every page it changed).
struct FileIdHash {
    size_t operator()(const FileId& id) const noexcept {
        return size_t(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// Reads the whole regular file at path into buffer (reusing its capacity).
// Anything else (a FIFO, a device) is refused without waiting on it. id,
// when given, gets the file that was read; with atMost given, no more than
// that many bytes of it are read.
Error readWholeFile(const QString& path, QByteArray& buffer, FileId* id = nullptr, qsizetype atMost = -1);

// The same for a file whose bytes are to be kept or written elsewhere (the
// undo journal's copy of a page): within a FolderScope, a link that leads
// out of its folder is refused (kOutside) instead of read.
Error readWholeFileWithin(const QString& path, QByteArray& buffer);

// The same for a text the user gives by name: a pipe, FIFO or terminal is
// read to its end too (what a shell's "<(...)" or /dev/stdin names).
Error readInput(const QString& path, QByteArray& buffer);

// A file that a read leaves open for the write after it (POSIX); closed
// when it goes.
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(int fd) : fd_(fd) {}
    HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HeldFile& operator=(HeldFile&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { close(); }
    int get() const { return fd_; }

private:
    void close();  // each path of the file operations closes its own
    int fd_ = -1;
};

// What a read learnt of a regular file: which file it was (id, also through
// a link), and for one reached without a link (known), what a write of the
// same path right after it takes instead of looking again.
struct ReadFacts {
    bool known = false;
    unsigned mode = 0;  // type and permission bits
    unsigned uid = 0;
    unsigned gid = 0;
    FileId id;
    // The file itself, left open by the read (POSIX): a write of it asks it
    // for its extended attributes, so a page that is only read is never
    // asked. Closed with the facts.
    HeldFile file;
    // A page that is a link whose target the read could not reach inside the
    // FolderScope's folder (it read what the link led to then): why a write
    // with these facts is refused (kOutside), else 0.
    int writeRefused = 0;
};

// clearReadOnly(path) and then readWholeFile(path), for a file that is its
// own output: the permission is read from the open file, so the path is
// looked up once instead of twice. facts, when given, gets what was learnt.
Error readWholeFileMakingWritable(const QString& path, QByteArray& buffer, ReadFacts* facts = nullptr);

// Writes the concatenation of chunks to path, safely. An existing file keeps
// its owner, group, permissions, ACL and extended attributes, or is not
// replaced at all; a symbolic link stays a link, its target is replaced in
// its own folder; nothing that is not a regular file is replaced. Within a
// FolderScope, a link in one of its folders that leads out of it is not
// written through (kOutside); one that leads inside is written through the
// scope's held folders, from the folder's handle one folder at a time and
// none of them through a link, so that a folder re-pointed meanwhile never
// leads the write out (the portable build writes through no link in a
// scope: kLinkNotFollowed). known: the facts of a read of this very path
// just before, if any; written, when given, gets the new file.
Error writeFileSafely(const QString& path, std::initializer_list<QByteArrayView> chunks,
                      const ReadFacts* known = nullptr, FileId* written = nullptr);

// The same for a report or the settings file, except that a FIFO or a
// character device there (/dev/null, /dev/stdout, a named pipe) is written
// into as a stream, as a shell's ">" would; a FIFO nobody reads is refused.
Error writeFileOrStream(const QString& path, std::initializer_list<QByteArrayView> chunks);

// Clears the read-only attribute of the regular file at path (on POSIX: gives
// the owner write permission, nothing else, through the opened file, never
// through a link put in its place). Nothing there, or something else, is no
// error; nor is a link out of a FolderScope's folder, which is left alone (a
// link inside is followed as writeFileSafely follows it). regularFile, when given, tells whether a regular file was
// found there (and may be changed); found, when given, gets what the entry
// itself was (a link not followed), as lookAt(path, false) tells it.
struct EntryFacts;
Error clearReadOnly(const QString& path, bool* regularFile = nullptr, EntryFacts* found = nullptr);

// While one lives, the files directly in the two folders are reached through
// an open handle of each folder: one name to look up per system call instead
// of the whole path from the root. A run holds one for its source and output
// folders (a folder replaced meanwhile is not followed; one that cannot be
// opened is reached by its path). A scope holds for the thread that made it
// alone. Scopes do not nest: an inner one does nothing.
class FolderScope {
public:
    FolderScope(const QString& first, const QString& second);
    ~FolderScope();
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

private:
    bool active_ = false;
};

// Whether name (a bare file name) has the form of our temporary files' names.
bool isTemporaryName(const char* name);

// Removes the temporary files that a write cut off by a hard kill left in
// folder: ours by name, and only those whose writing process has ended.
// Returns how many were removed.
int removeStaleTemporaries(const QString& folder);

// Moves a file to another name or folder without ever replacing another
// file: fails with a clash when "to" is an entry of its folder already (even
// another name of the same file). A name that differs only in case and
// finds the file itself (a file system that ignores case) is a rename.
// Across file systems the file is copied (safely, a link as a link, with its
// owner, group, mode and attributes) and the original removed.
// fromIsFile: the caller has just seen a regular file at "from", which
// spares a look at it.
Error moveFileNoReplace(const QString& from, const QString& to, bool fromIsFile = false);

// Removes the regular file at path; a link or anything that is not a
// regular file is refused (kNotRegular), not removed.
Error removeFile(const QString& path);

// The file the entry at path is (a link itself, not what it leads to), or
// nothing when there is no such entry.
std::optional<FileId> entryId(const QString& path);

// Whether the folder of path lists an entry of exactly its name: on a file
// system that ignores case, a look-up of "a.htm" also finds "A.HTM". Taken
// as true where the folder cannot be read.
bool listedExactly(const QString& path);

// ---------------------------------------------------------------------------
// The undo journal's file operations: its own files, the old bytes it keeps,
// and the folder an undo reaches a path through.

// What stands at a path: nothing, or a file, folder or link.
struct EntryFacts {
    bool exists = false;
    bool link = false;  // a symbolic link (the entry itself was looked at)
    bool folder = false;
    qint64 size = 0;
    qint64 mtime = 0;  // nanoseconds since the epoch
    FileId id;
    unsigned uid = 0;
    unsigned mode = 0;  // permission bits
    int error = 0;      // other than "not there"
};
EntryFacts lookAt(const QString& path, bool followLink);

// A file of the journal's own, made exclusively (0600) and appended to; the
// descriptor is closed with it.
class JournalFile {
public:
    JournalFile();
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    Error create(const QString& path);
    // An existing one of ours, appended to from its end.
    Error reopen(const QString& path);
    Error append(QByteArrayView bytes);
    // Replaces the contents in place: no new room needed where they are no
    // longer than what was there.
    Error overwrite(QByteArrayView bytes);
    void sync();
    void close();
    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Makes the folder (and its parents) and gives it to its owner alone, 0700,
// whatever the umask; one that exists is made 0700 where it is ours.
Error makePrivateFolder(const QString& path);

// Whether a folder of the journal may be trusted: ours, and writable by
// nobody else.
bool privateFolder(const QString& path);

// Another name newPath (made, never replacing) for the file at existing,
// through a link that does not lead out of a FolderScope's folder
// (kOutside otherwise), reached as writeFileSafely reaches it.
Error hardLink(const QString& existing, const QString& newPath);

// A copy sharing the blocks of the file at from (a reflink), at newPath
// (made, never replacing); ENOTSUP where the file system has none.
Error cloneFile(const QString& from, const QString& newPath);

// Writes bytes to newPath, made exclusively (0600); nothing is left there
// when it fails.
Error writeNewFile(const QString& newPath, QByteArrayView bytes);

// Puts the file at existing in place of the regular file (or nothing) at
// path by a new name and a rename over it: no byte is copied, so no room is
// needed (EXDEV across file systems, where nothing is changed).
Error linkIntoPlace(const QString& existing, const QString& path);

// Gives the file at path (through a link that stays in the scope, reached
// as writeFileSafely reaches it) the modification time, in nanoseconds.
Error setModificationTime(const QString& path, qint64 mtime);

Error removeEntry(const QString& path);        // the entry itself, a link too
Error removeEmptyFolder(const QString& path);  // fails on one that is not empty
Error makeFolder(const QString& path);         // with the user's default permissions

// While one lives, an undo reaches the entries of the folder of path
// through that folder, opened from root one folder at a time without
// following a link (root itself may be one): a folder on the way that is
// now a link, or a path that is not below root, is refused (error()); a link
// there that leads out of root is not written through. Does nothing within
// a FolderScope.
class ConfinedFolder {
public:
    ConfinedFolder(const QString& root, const QString& path);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;
    const Error& error() const { return error_; }
    // Whether the entry at path (in this folder) is a link leading out of root.
    bool leadsOutside(const QString& path) const;

private:
    Error error_;
    QString root_;
    bool active_ = false;
};

// ---------------------------------------------------------------------------
// The folders that keep the journal's old files, each held open: a kept file
// is reached by its bare name through the folder's handle, so that a folder
// swapped for another or for a link after it was opened is never used, and
// the system looks up one name per call instead of the whole path.

class KeptFolder {
public:
    KeptFolder();
    ~KeptFolder();
    KeptFolder(KeptFolder&&) noexcept;
    KeptFolder& operator=(KeptFolder&&) noexcept;

    // Opens the folder at path, not through a link at its end: refused
    // (kNotConfined) unless this user owns it and nobody else may write it,
    // and, where expected is given, unless it is that very folder.
    Error open(const QString& path, std::optional<FileId> expected = std::nullopt);
    // Makes the folder name in this one (0700) and opens it as above.
    Error makeChild(const QString& name, KeptFolder& child) const;
    bool isOpen() const;
    const QString& path() const;  // with its "/"
    FileId id() const;

    // hardLink, cloneFile and writeNewFile, making the file name here.
    // notLink: existing was just found a regular file, no link; it is then
    // linked as the entry it is, never through a link put there since, and
    // without a look first.
    Error link(const QString& existing, const QString& name, bool notLink = false) const;
    Error clone(const QString& from, const QString& name) const;
    Error writeNew(const QString& name, QByteArrayView bytes) const;
    // The entry name itself (a link is not followed).
    EntryFacts lookAt(const QString& name) const;
    // The regular file name, never through a link.
    Error read(const QString& name, QByteArray& bytes) const;
    // linkIntoPlace of the file name.
    Error linkIntoPlace(const QString& name, const QString& path) const;
    Error remove(const QString& name) const;
    // Removes the folder name in this one and the files in it, where it is
    // still the folder expected.
    Error removeChild(const QString& name, FileId expected) const;
    // Removes this folder where it holds nothing (one made by makeChild or
    // openMountStore), and closes it.
    void removeIfEmpty();

private:
    friend Error openMountStore(const QString& folder, KeptFolder& store);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The index of a run: appended to through a shared mapping of the file
// where the system allows, so that a line costs no system call and is the
// system's as soon as it is written (a killed program loses none of it).
// Room is taken ahead (a full disk is an error of append, never a signal);
// what a killed program left unused reads as zeros after the last line.
class JournalLog {
public:
    JournalLog();
    ~JournalLog();
    JournalLog(const JournalLog&) = delete;
    JournalLog& operator=(const JournalLog&) = delete;
    Error create(const QString& path);  // made exclusively, 0600
    // An existing one of ours, appended to after its last whole line.
    Error reopen(const QString& path);
    Error append(QByteArrayView bytes);
    void sync();
    void close();  // the room not used is given back
    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// This user's folder for kept files on the file system of folder, as the
// desktop's trash has one: at the top of the mount that holds folder (found
// by walking up from its real path while the device stays the same), named
// ".verdaks-undo-<uid>", made 0700 where missing and opened as a KeptFolder.
// Refused where it cannot be made, is a link, is another user's, may be
// read or written by others, or lies on another file system.
Error openMountStore(const QString& folder, KeptFolder& store);

// Whether the two paths lie on one file system (true where either cannot be
// looked at).
bool sameFileSystem(const QString& a, const QString& b);

// ---------------------------------------------------------------------------

// The Russian text for an errno-style code.
QString describe(int code);

// Code for a name clash (another file already has the target name).
inline constexpr int kClash = -1000;
// The path is not a regular file (a device, FIFO or socket).
inline constexpr int kNotRegular = -1001;
// A symbolic link leading out of the folder being processed.
inline constexpr int kOutside = -1002;
// The file's owner or group cannot be kept by this user.
inline constexpr int kOwnerNotKept = -1003;
// The file's ACL or extended attributes cannot be kept.
inline constexpr int kAttributesNotKept = -1004;
// A FIFO that no program reads from.
inline constexpr int kNoReader = -1005;
// A folder on the way to a path is a link, or the path is not where it should be.
inline constexpr int kNotConfined = -1006;

// ---- The walk of a tree -------------------------------------------------
// Within a FolderScope every path under one of its folders is reached from
// that folder's open handle, folder by folder, each opened without
// following a link and held open for the paths after it: a folder that was
// replaced by a link meanwhile is refused (kFolderLink), never entered, and
// no path is looked up again from the top. Any operation of this file, a
// run's and an undo's alike, gets this by holding a scope over the folders
// it works in.

// A folder on the way to a path is a link or no folder (replaced meanwhile).
inline constexpr int kFolderLink = -1007;
// A page that is a link, in the portable build: its target cannot be
// reached there without following links, so it is not written.
inline constexpr int kLinkNotFollowed = -1008;

// What stands at path: a folder ({}), something else (ENOTDIR), or nothing
// (ENOENT).
Error lookAtFolder(const QString& path);

// Makes the folder path with the permission bits of the folder like (the
// user's default where that is gone); one that is there already is no error.
Error makeFolderLike(const QString& path, const QString& like);

// Renames the folder at path to the name newName in the same parent folder,
// never replacing another file or folder (a clash is kClash). A folder whose
// new name differs only in case on a file system that ignores case is
// renamed all the same.
Error renameFolderNoReplace(const QString& path, const QString& newName);

// When the file at path was last changed, in UTC; invalid when unknown.
QDateTime modifiedUtc(const QString& path);

// Why a folder cannot be listed: 0, ENOENT, ENOTDIR or EACCES.
int folderProblem(const QString& folder);

// The order of a listing, which the lists decide. Both are given the names
// of one folder, or paths with one and the same folder part before them (in
// a tree, "ru/a.htm" and "ru/b.htm"), which must order as their names do.
struct ListingOrder {
    std::function<void(QStringList& names)> sort;
    // Whether the file comes before the folder in a tree's list.
    std::function<bool(const QString& file, const QString& folder)> fileFirst;
};

// The regular visible files of folder (a link to one counts as one), in
// order; with subfolders the files of its tree as paths relative to it
// ("ru/index.htm"), each folder standing where a file of its name would.
// Never entered: hidden folders, links to folders, the folder skipFolder,
// and a real folder a second time (by device and inode). leftovers: whether
// hidden temporary files of a cut-off write were seen.
void listFolder(const QString& folder, bool subfolders, const QString& skipFolder, const ListingOrder& order,
                QStringList& names, bool& leftovers);

// The entries of a folder as a link check sees them: a link is taken for
// what it leads to, and one whose target (every link resolved) lies out of
// the folder realTop is Outside, never read.
enum class EntryKind : unsigned char { File, Folder, Outside, Other };
struct FolderEntry {
    QString name;
    EntryKind kind;
};
// A folder's path with every link resolved, for folderEntries; empty when
// it cannot be resolved (then every link is Outside).
QByteArray realFolder(const QString& folder);
// Every entry of folder, hidden ones too, unsorted; nothing when it cannot
// be read.
std::vector<FolderEntry> folderEntries(const QString& folder, const QByteArray& realTop);
// The real folder a path leads to (every link followed), by which a check
// knows a folder it met before under another path; nothing where the path
// leads to no folder.
std::optional<FileId> folderId(const QString& path);

}  // namespace verdaks::fileio
