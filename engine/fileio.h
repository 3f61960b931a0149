#pragma once
// File operations of a run, with errors as values. A file is written through
// a temporary file in the same folder that is then renamed over the target,
// so a page is replaced completely or not at all, and no temporary file is
// left behind when anything fails.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>

namespace verdaks::fileio {

struct Error {
    int code = 0;       // errno-style code; 0 means success
    QString reason;     // what went wrong, in Russian, for the user
    explicit operator bool() const { return code != 0; }
};

// Reads the whole regular file at path into buffer (reusing its capacity).
Error readWholeFile(const QString& path, QByteArray& buffer);

// What a read learnt of a regular file reached without a link: a write of
// the same path right after it takes its look at the target from here
// instead of looking again.
struct ReadFacts {
    bool known = false;
    unsigned mode = 0;  // type and permission bits
    unsigned uid = 0;
};

// clearReadOnly(path) and then readWholeFile(path), for a file that is its
// own output: the permission is read from the open file, so the path is
// looked up once instead of twice. facts, when given, gets what was learnt.
Error readWholeFileMakingWritable(const QString& path, QByteArray& buffer, ReadFacts* facts = nullptr);

// Writes the concatenation of chunks to path, safely. An existing file keeps
// its permissions; a symbolic link is written through to its target. known:
// the facts of a read of this very path just before, if any.
Error writeFileSafely(const QString& path, std::initializer_list<QByteArrayView> chunks,
                      const ReadFacts* known = nullptr);

// Clears the read-only attribute of whatever exists at path (on POSIX: gives
// the owner write permission, nothing else). Nothing there is no error.
// regularFile, when given, tells whether a regular file was found there.
Error clearReadOnly(const QString& path, bool* regularFile = nullptr);

// While one lives, the files directly in the two folders are reached through
// an open handle of each folder: one name to look up per system call instead
// of the whole path from the root. A run holds one for its source and output
// folders (a folder replaced meanwhile is not followed; one that cannot be
// opened is reached by its path). Scopes do not nest: an inner one does
// nothing.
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
// file: fails with a clash when "to" names a different file already. Across
// file systems the file is copied (safely) and the original removed.
// fromIsFile: the caller has just seen a regular file at "from", which
// spares a look at it.
Error moveFileNoReplace(const QString& from, const QString& to, bool fromIsFile = false);

// The Russian text for an errno-style code.
QString describe(int code);

// Code for a name clash (another file already has the target name).
inline constexpr int kClash = -1000;

}  // namespace verdaks::fileio
