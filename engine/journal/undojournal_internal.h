#pragma once
// Shared by the parts of the undo journal (undojournal_*.cpp) and by nothing
// else: a run's index as it is read back, and where a store keeps it.

#include "engine/journal/journalindex.h"
#include "engine/journal/undojournal.h"

#include "engine/files/fileio.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace verdaks::undo::detail {

using fileio::EntryFacts;
using fileio::lookAt;
using journalindex::Kept;
using Kind = journalindex::Kind;

inline QString runFolder(const QString& store, const QString& id) { return store + u'/' + id + u'/'; }

// One change of a run as its index has it, and whether it was made.
struct Record : journalindex::Record {
    bool hasId = false;  // Move: the file renamed is known (an Identity record)
    bool done = false;
    bool isFile() const { return kind == Kind::Write || kind == Kind::Move || kind == Kind::FileRemoved; }
    // The path the change left its result at.
    const QString& resultPath() const {
        return kind == Kind::Move || kind == Kind::FolderRenamed ? newPath : path;
    }
};

struct Index {
    RunInfo info;
    journalindex::KeptPlace kept;
    QList<Record> records;
    qint64 copied = 0;
    qint64 indexBytes = 0;
    bool valid = false;
    // What the run costs against the journal's bound on bytes.
    qint64 bytes() const { return copied + indexBytes; }
};

// Reads a run's index; headerOnly stops after the header (a summary file
// then gives the counts, when the run ended; a killed run's are counted
// from its records).
Index readIndex(const QString& store, const QString& id, bool headerOnly);

// The runs of a store, oldest first: by the sequence the journal keeps, an
// older build's runs (no sequence) before all others, by their folders' names.
QList<Index> readRuns(const QString& store);

// A folder as the journal compares it: absolute, with its "/".
QString folderKey(const QString& folder);

// The hash of the bytes a change leaves, as the index keeps it (XXH3, 128 bits).
QByteArray hashOf(const QList<QByteArrayView>& pieces);

}  // namespace verdaks::undo::detail
