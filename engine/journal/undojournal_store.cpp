// The undo journal's store: the runs it keeps, read from their indexes, and
// the lists of runs an undo offers.

#include "engine/journal/undojournal.h"

#include "engine/journal/undojournal_internal.h"

#include "engine/run/batchrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace verdaks::undo {

using namespace detail;

namespace {

// The run folders of a store, in no order: only those this user alone may
// have written (a folder planted by another user could name any file to be
// overwritten by a root undo).
QStringList runIds(const QString& store, QStringList* refused = nullptr) {
    QStringList ids = QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    ids.removeIf([&](const QString& id) {
        if (id.startsWith(u'.'))
            return true;
        if (fileio::privateFolder(runFolder(store, id)))
            return false;
        if (refused)
            refused->append(runFolder(store, id));
        return true;
    });
    return ids;
}

// The summary of a run that ended: its counts, and whether a stop ended it.
void readSummary(QFile& s, Index& ix) {
    for (const QByteArray& line : s.readAll().split('\n')) {
        const QList<QByteArray> kv = line.split('\t');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "files")
            ix.info.files = kv[1].toInt();
        else if (kv[0] == "copied")
            ix.copied = kv[1].toLongLong();
        else if (kv[0] == "stopped")
            ix.info.stopped = kv[1] == "1";
    }
}

// The records of an index after its header: a mark of a change made, or
// of the file a rename took, completes the record it names.
void readRecords(const QList<QByteArray>& lines, qsizetype from, Index& ix) {
    QHash<int, qsizetype> bySeq;
    for (qsizetype i = from; i < lines.size(); ++i) {
        const std::optional<journalindex::Record> r = journalindex::parse(lines[i]);
        if (!r)
            continue;  // a line cut off by a kill
        const auto it = bySeq.constFind(r->seq);
        if (r->kind == Kind::Done || r->kind == Kind::Identity) {
            if (it == bySeq.cend())
                continue;
            Record& earlier = ix.records[*it];
            if (r->kind == Kind::Done)
                earlier.done = true;
            else
                std::tie(earlier.id, earlier.hasId) = std::pair(r->id, true);
            continue;
        }
        if (r->kept == Kept::Copy)
            ix.copied += r->oldSize;
        bySeq.insert(r->seq, ix.records.size());
        ix.records.append(Record{*r});
    }
}

void takeHeader(const journalindex::Header& h, Index& ix) {
    ix.info.mode = h.mode;
    ix.info.undoes = h.undoes;
    ix.info.sequence = h.sequence;
    ix.info.sourceFolder = h.source;
    ix.info.outputFolder = h.output;
    ix.info.started = h.started;
    ix.info.subject = {h.text, h.checkedPages};
    ix.kept = h.kept;
}

}  // namespace

namespace detail {

Index readIndex(const QString& store, const QString& id, bool headerOnly) {
    Index ix;
    ix.info.id = id;
    QFile f(runFolder(store, id) + QStringLiteral("index"));
    if (!f.open(QIODevice::ReadOnly))
        return ix;
    ix.indexBytes = f.size();
    // Every run is read at each start and for each list: of a long index,
    // its header alone (a few hundred bytes; its paths may make it longer).
    QByteArray text = headerOnly ? f.read(4096) : f.readAll();
    QList<QByteArray> lines = text.split('\n');
    journalindex::Header header;
    qsizetype first = journalindex::readHeader(lines, header);
    if (first < 0 && headerOnly && text.size() == 4096) {
        text += f.read(60 * 1024);
        lines = text.split('\n');
        header = {};
        first = journalindex::readHeader(lines, header);
    }
    if (first < 0)
        return ix;
    takeHeader(header, ix);
    ix.valid = true;
    // The counts of a run that ended are in its summary.
    QFile s(runFolder(store, id) + QStringLiteral("summary"));
    ix.info.finished = s.open(QIODevice::ReadOnly);
    if (ix.info.finished)
        readSummary(s, ix);
    if (headerOnly)
        return ix;  // a killed run is then read whole
    const int summaryFiles = ix.info.files;
    readRecords(lines, first, ix);
    // A killed run counts the file it was at: its mark of a change made goes
    // out with the next line.
    ix.info.files = 0;
    for (const Record& r : ix.records)
        if ((r.done || !ix.info.finished) && r.isFile())
            ++ix.info.files;
    if (ix.info.finished)
        ix.info.files = summaryFiles;
    return ix;
}

}  // namespace detail

namespace {

// Whether an undo ended without a stop: only such a one takes its run back.
bool completeUndo(const RunInfo& r) { return r.mode == -1 && r.finished && !r.stopped; }

// Whether a run counts as taken back: a complete undo of it that is not
// taken back itself.
bool undone(const QString& id, const QList<RunInfo>& runs, int depth = 0) {
    if (depth > runs.size())
        return false;
    return std::any_of(runs.begin(), runs.end(), [&](const RunInfo& r) {
        return r.undoes == id && completeUndo(r) && !undone(r.id, runs, depth + 1);
    });
}

}  // namespace

namespace detail {

QString folderKey(const QString& folder) {
    QString f = QFileInfo(folder).absoluteFilePath();
    if (!f.endsWith(u'/'))
        f += u'/';
    return QDir::cleanPath(f) + u'/';
}

}  // namespace detail

namespace {

// Each refused run folder is named once in a process.
QStringList& pendingWarnings() {
    static QStringList warnings;
    return warnings;
}
QMutex& warningsLock() {
    static QMutex lock;
    return lock;
}

void warnOnce(const QStringList& folders) {
    static QSet<QString> told;
    const QMutexLocker locker(&warningsLock());
    for (const QString& f : folders)
        if (!told.contains(f)) {
            told.insert(f);
            pendingWarnings().append(f);
        }
}

}  // namespace

namespace detail {

QList<Index> readRuns(const QString& store) {
    QStringList refused;
    const QStringList ids = runIds(store, &refused);
    warnOnce(refused);
    QList<Index> runs;
    for (const QString& id : ids) {
        Index ix = readIndex(store, id, true);
        if (ix.valid && !ix.info.finished)
            ix = readIndex(store, id, false);  // killed: counted from its records
        if (ix.valid)
            runs.append(ix);
    }
    std::sort(runs.begin(), runs.end(), [](const Index& a, const Index& b) {
        return std::pair(a.info.sequence, a.info.id) < std::pair(b.info.sequence, b.info.id);
    });
    return runs;
}

}  // namespace detail

QString defaultFolder() {
    // AppLocalDataLocation of the window (application "verdaks"), also from
    // verdaks-batch, whose own name would give another folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/verdaks/undo");
}

Store::Store(QString folder, Limits limits) : folder_(std::move(folder)), limits_(limits) {}

QStringList Store::takeWarnings() {
    const QMutexLocker locker(&warningsLock());
    return std::exchange(pendingWarnings(), {});
}

QList<RunInfo> Store::allRuns() const {
    QList<RunInfo> runs;
    for (const Index& ix : readRuns(folder_))
        runs.append(ix.info);
    return runs;
}

QList<RunInfo> Store::undoable(const QString& sourceFolder) const {
    const QList<RunInfo> runs = allRuns();
    const QString key = folderKey(sourceFolder);
    auto listed = [&](const QString& id) {
        return std::any_of(runs.begin(), runs.end(), [&](const RunInfo& r) { return r.id == id; }) &&
               !undone(id, runs);
    };
    QList<RunInfo> out;
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        if (folderKey(it->sourceFolder) != key || undone(it->id, runs))
            continue;
        // An undo cut off is finished by the next undo of its run, which
        // stands for it in the list.
        if (it->mode == -1 && !completeUndo(*it) && listed(it->undoes))
            continue;
        RunInfo run = *it;
        const auto cut = std::find_if(runs.crbegin(), runs.crend(), [&](const RunInfo& r) {
            return r.undoes == run.id && r.mode == -1 && !completeUndo(r) && !undone(r.id, runs);
        });
        if (cut != runs.crend()) {
            run.interruptedUndo = cut->id;
            run.interruptedUndoFiles = cut->files;
        }
        out.append(run);
    }
    return out;
}

QList<RunInfo> Store::stepsBack(const QString& sourceFolder) const {
    QList<RunInfo> runs = undoable(sourceFolder);
    runs.removeIf([](const RunInfo& r) { return r.mode == -1; });
    return runs;
}

}  // namespace verdaks::undo
