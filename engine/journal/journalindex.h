#pragma once
// The undo journal's index as it lies on disk: a header of keys and values
// up to a line "--", then one line per record, its fields separated by tabs
// and led by the letter of its kind. The letters, keys and fields are those
// older builds wrote and read, so that either reads the other's journals
// (an older build passes over a key or a kind it does not know).

#include "engine/files/fileio.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace verdaks::undo::journalindex {

// What a record says, by the letter its line starts with.
enum class Kind : char {
    Write = 'W',          // a file written: how its old file was kept, the new bytes' size and hash
    FileRemoved = 'R',    // a file removed (by an undo, a map): how its old file was kept
    Move = 'M',           // a file renamed or moved, with its old size and time
    FolderRenamed = 'F',  //
    FolderMade = 'K',     //
    FolderRemoved = 'X',  //
    Done = 'D',           // the change of the record numbered seq was made
    Identity = 'I',       // the file the Move numbered seq renamed, by device and inode
};

// How the old bytes of a written or removed file are kept.
enum class Kept : char { None = 'N', Link = 'L', Clone = 'R', Copy = 'C' };

struct Record {
    Kind kind = Kind::Write;
    int seq = 0;    // the change's number in its run; Done and Identity: the record they complete
    QString entry;  // Write, FileRemoved, Move: the name the run's lists gave it
    QString path;
    QString newPath;  // Move, FolderRenamed
    Kept kept = Kept::None;
    qint64 oldSize = 0;  // -1: a hard link not looked at
    qint64 oldMtime = 0;
    qint64 newSize = 0;  // Write
    QByteArray newHash;  // Write
    fileio::FileId id;   // Identity
    bool operator==(const Record&) const = default;
};

// A record's line, with its "\n".
QByteArray line(const Record& r);
// The record of a line (without its "\n"); nothing for a line cut off by a
// kill or of a kind not known.
std::optional<Record> parse(QByteArrayView line);

// Where a run keeps the old bytes of its files when not in its own folder
// of the journal: a folder on the site's file system, and which folder it
// was, so that an undo never takes one put in its place.
struct KeptPlace {
    QString folder;
    fileio::FileId id;
    bool operator==(const KeptPlace&) const = default;
};

struct Header {
    int mode = -1;
    QString undoes;
    qint64 sequence = 0;  // 0: an older build's run
    QString source, output;
    QDateTime started;
    KeptPlace kept;  // folder empty: with the index
    // What tells the run apart in a list (keys older builds pass over): the
    // text it looked for or put in, its start, and the pages of the check
    // whose case-only links it mended.
    QString text;
    int checkedPages = 0;
    bool operator==(const Header&) const = default;
};

// The header's text, from the first line to the "--" line.
QByteArray headerText(const Header& h);
// Reads the header at the start of lines: the number of the line after its
// "--", or -1 where it is not an index or is cut off.
qsizetype readHeader(const QList<QByteArray>& lines, Header& h);

}  // namespace verdaks::undo::journalindex
