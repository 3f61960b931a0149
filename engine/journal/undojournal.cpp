#include "engine/journal/undojournal.h"

#include "engine/journal/journalindex.h"

#include "engine/files/filename.h"
#include "engine/files/foldertree.h"
#include "engine/run/batchrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <xxhash.h>
#ifdef VERDAKS_XXH_DISPATCH
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace verdaks::undo {

namespace {

fileio::Error journalError(int code) {
    return {code, QStringLiteral("не удалось записать журнал отмены: ") + fileio::describe(code)};
}

QByteArray hashOf(const QList<QByteArrayView>& pieces) {
    XXH128_hash_t h;
    if (pieces.size() == 1) {
        h = XXH3_128bits(pieces.front().data(), size_t(pieces.front().size()));
    } else {
        XXH3_state_t* s = XXH3_createState();
        XXH3_128bits_reset(s);
        for (const QByteArrayView& p : pieces)
            XXH3_128bits_update(s, p.data(), size_t(p.size()));
        h = XXH3_128bits_digest(s);
        XXH3_freeState(s);
    }
    // As QByteArray::number(n, 16) writes each half, in one buffer.
    char text[40];
    char* end = std::to_chars(text, text + 17, h.high64, 16).ptr;
    *end++ = ':';
    end = std::to_chars(end, text + sizeof text, h.low64, 16).ptr;
    return QByteArray(text, end - text);
}

qint64 sizeOf(const QList<QByteArrayView>& pieces) {
    qint64 n = 0;
    for (const QByteArrayView& p : pieces)
        n += p.size();
    return n;
}

using fileio::EntryFacts;
using fileio::lookAt;
using journalindex::Kept;
using Kind = journalindex::Kind;

QString runFolder(const QString& store, const QString& id) { return store + u'/' + id + u'/'; }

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

// Reads a run's index; headerOnly stops after the header (a summary file
// then gives the counts, when the run ended; a killed run's are counted
// from its records).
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

// The record of a file whose old contents the journal keeps (a write, a removal).
journalindex::Record keptRecord(Kind kind, int seq, const QString& entry, const QString& path, Kept kept,
                                const EntryFacts& old) {
    journalindex::Record r;
    r.kind = kind;
    r.seq = seq;
    r.entry = entry;
    r.path = path;
    r.kept = kept;
    r.oldSize = old.size;
    r.oldMtime = old.mtime;
    return r;
}

journalindex::Record pathRecord(Kind kind, int seq, const QString& path = {}, const QString& newPath = {}) {
    journalindex::Record r;
    r.kind = kind;
    r.seq = seq;
    r.path = path;
    r.newPath = newPath;
    return r;
}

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

// A folder as the journal compares it: absolute, with its "/".
QString folderKey(const QString& folder) {
    QString f = QFileInfo(folder).absoluteFilePath();
    if (!f.endsWith(u'/'))
        f += u'/';
    return QDir::cleanPath(f) + u'/';
}

// The source folder whose runs a run counts among, for the runs kept of
// each folder: its path as the run's header has it (older builds wrote it
// too), compared as the lists of runs compare it, so that what the journal
// keeps of a folder is what its list shows. Not the folder's real path nor
// its device and inode: a folder renamed, deleted or swapped for a link
// since would join another's runs (and push them out); such runs are a
// folder of their own, gone only past the bound on bytes.
QString folderOfRun(const QString& sourceFolder) {
    return sourceFolder.isEmpty() ? QString() : folderKey(sourceFolder);
}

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

// The runs of a store, oldest first: by the sequence the journal keeps, an
// older build's runs (no sequence) before all others, by their folders' names.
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

}  // namespace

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

// ---------------------------------------------------------------------------

struct Journal::Impl {
    Store& store;
    QString folder;   // the run's, with "/"
    QString protect;  // a run not to be dropped (the one an undo takes back)
    fileio::JournalLog index;
    fileio::JournalFile end;  // the summary-to-be, its room taken at the start
    fileio::KeptFolder kept;  // where the old files go: the run's folder, or placed on the site's file system
    fileio::KeptFolder siteStore;  // this user's folder at the top of the site's mount, where placed there
    journalindex::KeptPlace place;
    int seq = 0;
    int pendingDone = 0;  // the record whose "done" goes out with the next line
    int made = 0;         // changes made
    int files = 0;
    bool fileRecord = false;
    bool resumed = false;
    bool off = false;  // recording nothing
    int keptSeq = 0;   // the record whose kept old bytes wait for its change
    qint64 keptCopy = 0;
    qint64 copied = 0;        // by this run
    qint64 othersCopied = 0;  // by the runs kept before it
    QString sourceKey;        // folderOfRun of this run

    explicit Impl(Store& s) : store(s) {}

    bool append(QByteArray line) {
        if (pendingDone) {
            line.prepend(journalindex::line(pathRecord(Kind::Done, pendingDone)));
            pendingDone = 0;
        }
        return !index.append(line);
    }

    // The old bytes kept for a change that was not made go: a page the run
    // refused to write is no business of the journal's.
    void settle() {
        if (!keptSeq)
            return;
        kept.remove(QString::number(keptSeq));
        copied -= keptCopy;
        keptSeq = 0;
        keptCopy = 0;
    }

    struct Left {
        qint64 bytes = 0;         // of the runs kept: their copies and indexes
        qint64 copied = 0;        // of the runs kept: their copies
        qint64 lastSequence = 0;  // the highest of all runs read
    };
    // Drops the runs past the bounds but the protected one: of this run's
    // folder those past the newest keepOwn, of any other folder those past
    // the newest runs (an older build kept 20 over all folders); then, while
    // the runs left and needBytes pass the bound on bytes, the oldest runs
    // of any folder.
    Left dropOldest(int keepOwn, qint64 needBytes) {
        QList<Index> runs = readRuns(store.folder());
        const QString self = QFileInfo(folder.chopped(1)).fileName();
        runs.removeIf([&](const Index& ix) { return ix.info.id == self; });
        Left left;
        QList<bool> drop(runs.size(), false);
        QHash<QString, int> newer;  // a folder's runs met so far, from the newest
        for (qsizetype i = runs.size() - 1; i >= 0; --i) {
            left.lastSequence = std::max(left.lastSequence, runs[i].info.sequence);
            const QString key = folderOfRun(runs[i].info.sourceFolder);
            const int keep = key == sourceKey ? keepOwn : store.limits().runs;
            drop[i] = ++newer[key] > keep && runs[i].info.id != protect;
            if (!drop[i]) {
                left.bytes += runs[i].bytes();
                left.copied += runs[i].copied;
            }
        }
        for (qsizetype i = 0; i < runs.size() && left.bytes + needBytes > store.limits().bytes; ++i)
            if (!drop[i] && runs[i].info.id != protect) {
                drop[i] = true;
                left.bytes -= runs[i].bytes();
                left.copied -= runs[i].copied;
            }
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (drop[i])
                dropRun(runs[i]);
        return left;
    }

    // A run leaves the journal: its folder, and its old files where they
    // lie elsewhere.
    void dropRun(const Index& ix) const {
        if (!ix.kept.folder.isEmpty())
            dropPlace(ix.kept);
        QDir(runFolder(store.folder(), ix.info.id)).removeRecursively();
    }
    static void dropPlace(const journalindex::KeptPlace& place) {
        const QString folder = place.folder.endsWith(u'/') ? place.folder.chopped(1) : place.folder;
        const qsizetype slash = folder.lastIndexOf(u'/');
        fileio::KeptFolder parent;
        if (slash > 0 && !parent.open(folder.left(slash)))
            parent.removeChild(folder.mid(slash + 1), place.id);
    }

    // Where the site lies on another file system than the journal, its old
    // files are kept on the site's (a hard link instead of a copy) in the
    // folder the mount keeps for this user; on any doubt about that folder
    // they are kept here, as copies.
    void placeOnSite(const QString& site, const QString& id) {
        if (!store.limits().links || site.isEmpty() || fileio::sameFileSystem(site, folder))
            return;
        fileio::KeptFolder mountStore, runKept;
        if (fileio::openMountStore(site, mountStore) || mountStore.makeChild(id, runKept))
            return;
        place = {runKept.path(), runKept.id()};
        kept = std::move(runKept);
        siteStore = std::move(mountStore);
    }

    // The folders on the site's file system go where the run kept nothing
    // there: a site at the top of its mount is left as it was.
    void dropEmptyPlace() {
        kept.removeIfEmpty();
        siteStore.removeIfEmpty();
    }

    // Keeps the file at path (through a link) as record seq's old bytes;
    // readAsFile: path was just read as a regular file, no link.
    fileio::Error keep(const QString& path, Kept* how, EntryFacts* old, bool readAsFile = false) {
        *how = Kept::None;
        if (off)
            return {};
        const QString dest = QString::number(seq);
        // The link alone, without a look at the file first: one system call
        // per page. Its size and time are not needed: nothing but another
        // name of the same old file could change it, and that name then
        // holds the same bytes.
        if (store.limits().links) {
            const fileio::Error e = kept.link(path, dest, readAsFile);
            if (!e) {
                *how = Kept::Link;
                old->exists = true;
                old->size = -1;
                keptSeq = seq;
                return {};
            }
            if (e.code == fileio::kOutside || e.code == fileio::kLinkNotFollowed)
                return {};  // never written: the write refuses it too
        }
        *old = lookAt(path, true);
        if (old->error)
            return journalError(old->error);
        if (!old->exists)
            return {};
        if (store.limits().links && !kept.clone(path, dest)) {
            *how = Kept::Clone;
            keptSeq = seq;
            return {};
        }
        // A copy: the oldest runs go first when the copies would pass the
        // bound (their indexes were counted at the start); it is refused
        // only where the copies alone would still pass it.
        if (copied + othersCopied + old->size > store.limits().bytes)
            othersCopied = dropOldest(store.limits().runs - 1, copied + old->size).copied;
        if (copied + othersCopied + old->size > store.limits().bytes)
            return {ENOSPC,
                    QStringLiteral("в журнале отмены нет места: копии этой обработки заняли бы больше %1 МиБ")
                        .arg(store.limits().bytes >> 20)};
        QByteArray bytes;
        // Never a file outside that a link led to meanwhile: an undo would
        // put its bytes in the site.
        if (fileio::Error e = fileio::readWholeFileWithin(path, bytes);
            e.code == fileio::kOutside || e.code == fileio::kLinkNotFollowed) {
            *old = {};
            return {};
        } else if (e) {
            return {e.code,
                    QStringLiteral("не удалось сохранить прежнее содержимое в журнале отмены: ") + e.reason};
        }
        if (fileio::Error e = kept.writeNew(dest, bytes))
            return journalError(e.code);
        old->size = bytes.size();
        copied += bytes.size();
        *how = Kept::Copy;
        keptSeq = seq;
        keptCopy = bytes.size();
        return {};
    }

    fileio::Error record(const QByteArray& line, bool isFile) {
        if (off)
            return {};
        if (!append(line)) {
            const int e = errno ? errno : EIO;
            settle();
            return journalError(e);
        }
        fileRecord = isFile;
        return {};
    }

    // The run's folder and its old files, where it is dropped at once.
    void dropHere() {
        kept = {};
        if (!place.folder.isEmpty())
            dropPlace(place);
        siteStore.removeIfEmpty();
        QDir(folder).removeRecursively();
    }

    // A start that failed leaves nothing behind.
    fileio::Error abandon(const fileio::Error& e) {
        index.close();
        end.close();
        dropHere();
        folder.clear();
        return journalError(e.code ? e.code : EIO);
    }
};

Journal::Journal(Store& store) : d_(std::make_unique<Impl>(store)) {}

Journal::~Journal() {
    if (d_->index.isOpen())
        finish(true);
}

namespace {
// The summary's room: what it will hold fits in it, so that a run's end is
// recorded as it was even when the disk has filled meanwhile.
const QByteArray kSummaryRoom = QByteArray(160, '\n');
}  // namespace

fileio::Error Journal::start(int mode, const QString& sourceFolder, const QString& outputFolder,
                             const QString& undoes, const RunSubject& subject) {
    Impl& d = *d_;
    d.protect = undoes;
    if (fileio::makePrivateFolder(d.store.folder()))
        return {EACCES, QStringLiteral("не удалось создать папку журнала отмены \"") + d.store.folder() +
                            QStringLiteral("\"")};
    // Room for this run among its folder's runs, and within the bytes.
    d.sourceKey = folderOfRun(sourceFolder);
    const Impl::Left left = d.dropOldest(d.store.limits().runs - 1, 0);
    d.othersCopied = left.copied;
    static int made = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    id_ = now.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) +
          QStringLiteral("-%1-%2").arg(QCoreApplication::applicationPid(), 7, 10, QLatin1Char('0')).arg(++made);
    journalindex::Header h;
    h.mode = mode;
    h.undoes = undoes;
    h.sequence = left.lastSequence + 1;
    h.source = sourceFolder;
    h.output = outputFolder;
    h.started = now;
    h.text = subject.text.left(kSubjectLength);
    h.checkedPages = subject.checkedPages;
    d.folder = runFolder(d.store.folder(), id_);
    if (fileio::Error e = fileio::makePrivateFolder(d.folder.chopped(1)))
        return journalError(e.code);
    if (fileio::Error e = d.kept.open(d.folder))
        return d.abandon(e);
    d.placeOnSite(outputFolder.isEmpty() ? sourceFolder : outputFolder, id_);
    h.kept = d.place;
    const QByteArray header = journalindex::headerText(h);
    if (fileio::Error e = d.index.create(d.folder + QStringLiteral("index")))
        return d.abandon(e);
    if (fileio::Error e = d.end.create(d.folder + QStringLiteral(".summary")))
        return d.abandon(e);
    if (fileio::Error e = d.end.append(kSummaryRoom))
        return d.abandon(e);
    if (fileio::Error e = d.index.append(header))
        return d.abandon(e);
    // The run is on disk before its first change.
    d.index.sync();
    d.end.sync();
    return {};
}

fileio::Error Journal::resume(const QString& id) {
    Impl& d = *d_;
    const Index ix = readIndex(d.store.folder(), id, false);
    if (!ix.valid)
        return journalError(ENOENT);
    id_ = id;
    d.protect = ix.info.undoes;
    d.folder = runFolder(d.store.folder(), id);
    d.resumed = true;
    d.place = ix.kept;
    d.sourceKey = folderOfRun(ix.info.sourceFolder);
    const fileio::Error opened = d.place.folder.isEmpty() ? d.kept.open(d.folder)
                                                          : d.kept.open(d.place.folder, d.place.id);
    if (opened)
        return journalError(opened.code);
    for (const Record& r : ix.records) {
        d.seq = std::max(d.seq, r.seq);
        d.files += r.done && r.isFile();
        d.made += r.done;
    }
    d.copied = ix.copied;
    // Unfinished again until it ends.
    fileio::removeEntry(d.folder + QStringLiteral("summary"));
    fileio::removeEntry(d.folder + QStringLiteral(".summary"));
    if (fileio::Error e = d.index.reopen(d.folder + QStringLiteral("index")))
        return journalError(e.code);
    if (fileio::Error e = d.end.create(d.folder + QStringLiteral(".summary")); e || d.end.append(kSummaryRoom)) {
        d.index.close();
        return journalError(e.code ? e.code : ENOSPC);
    }
    return {};
}

void Journal::goWithout() { d_->off = true; }

fileio::Error Journal::write(const QString& entry, const QString& path, const QList<QByteArrayView>& bytes,
                             bool readAsFile) {
    Impl& d = *d_;
    d.settle();
    ++d.seq;
    Kept kept;
    EntryFacts old;
    if (fileio::Error e = d.keep(path, &kept, &old, readAsFile))
        return e;
    journalindex::Record r = keptRecord(Kind::Write, d.seq, entry, path, kept, old);
    r.newSize = sizeOf(bytes);
    r.newHash = hashOf(bytes);
    return d.record(journalindex::line(r), true);
}

fileio::Error Journal::removeFile(const QString& entry, const QString& path) {
    Impl& d = *d_;
    d.settle();
    ++d.seq;
    Kept kept;
    EntryFacts old;
    if (fileio::Error e = d.keep(path, &kept, &old))
        return e;
    return d.record(journalindex::line(keptRecord(Kind::FileRemoved, d.seq, entry, path, kept, old)), true);
}

fileio::Error Journal::move(const QString& entry, const QString& path, const QString& newPath,
                            const fileio::EntryFacts* found) {
    Impl& d = *d_;
    d.settle();
    ++d.seq;
    const EntryFacts l = found ? *found : lookAt(path, false);
    journalindex::Record r = pathRecord(Kind::Move, d.seq, path, newPath);
    r.entry = entry;
    r.oldSize = l.size;
    r.oldMtime = l.mtime;
    QByteArray lines = journalindex::line(r);
    // The file's identity on a line of its own, which older builds pass over.
    if (l.exists && l.id != fileio::FileId{}) {
        journalindex::Record id = pathRecord(Kind::Identity, d.seq);
        id.id = l.id;
        lines += journalindex::line(id);
    }
    return d.record(lines, true);
}

fileio::Error Journal::renameFolder(const QString& path, const QString& newPath) {
    Impl& d = *d_;
    d.settle();
    ++d.seq;
    return d.record(journalindex::line(pathRecord(Kind::FolderRenamed, d.seq, path, newPath)), false);
}

fileio::Error Journal::makeFolder(const QString& path) {
    Impl& d = *d_;
    d.settle();
    ++d.seq;
    return d.record(journalindex::line(pathRecord(Kind::FolderMade, d.seq, path)), false);
}

fileio::Error Journal::removeFolder(const QString& path) {
    Impl& d = *d_;
    d.settle();
    ++d.seq;
    return d.record(journalindex::line(pathRecord(Kind::FolderRemoved, d.seq, path)), false);
}

void Journal::done() {
    Impl& d = *d_;
    d.pendingDone = d.seq;
    d.keptSeq = 0;
    d.keptCopy = 0;
    ++d.made;
    if (d.fileRecord)
        ++d.files;
}

void Journal::doneEarlier(int seq) {
    Impl& d = *d_;
    d.settle();
    if (d.append(journalindex::line(pathRecord(Kind::Done, seq))))
        ++d.made;
}

void Journal::finish(bool stopped) {
    Impl& d = *d_;
    if (!d.index.isOpen())
        return;
    d.settle();
    if (d.pendingDone)
        d.append({});
    d.index.sync();
    d.index.close();
    if (d.made == 0) {
        // A run that changed nothing leaves nothing to take back.
        d.end.close();
        d.dropHere();
        return;
    }
    const QByteArray summary = "files\t" + QByteArray::number(d.files) + "\ncopied\t" +
                               QByteArray::number(d.copied) + "\nstopped\t" + (stopped ? "1" : "0") + '\n';
    // Written into the room taken at the start, then given its name.
    const bool written = !d.end.overwrite(summary);
    d.end.sync();
    d.end.close();
    if (written)
        QFile::rename(d.folder + QStringLiteral(".summary"), d.folder + QStringLiteral("summary"));
    d.dropEmptyPlace();
}

// ---------------------------------------------------------------------------

fileio::Error JournalRecorder::begin(const RunOrder& order) {
    journal_ = std::make_unique<Journal>(store_);
    current_ = QDir::currentPath();
    return journal_->start(runKind_.value_or(int(order.mode)), folderKey(order.sourceFolder),
                           folderKey(order.outputFolder), {}, subject_);
}

// A run of verdaks-batch names its files as its command line did; the
// journal must reach them from anywhere. The working folder is asked once.
QString JournalRecorder::absolute(const QString& path) const {
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return current_.endsWith(u'/') ? QString(current_ + path) : QString(current_ + u'/' + path);
}

fileio::Error JournalRecorder::before(const PlannedChange& c) {
    if (!journal_)
        return {};
    const QString path = absolute(c.path);
    switch (c.kind) {
    case PlannedChange::Kind::WriteFile: return journal_->write(c.entry, path, c.bytes, c.readAsFile);
    case PlannedChange::Kind::MoveFile:
        return journal_->move(c.entry, path, absolute(c.newPath), c.found ? &*c.found : nullptr);
    case PlannedChange::Kind::RenameFolder: return journal_->renameFolder(path, absolute(c.newPath));
    case PlannedChange::Kind::MakeFolder: return journal_->makeFolder(path);
    case PlannedChange::Kind::RemoveFile: return journal_->removeFile(c.entry, path);
    }
    return {};
}

void JournalRecorder::after(const PlannedChange& change) {
    Q_UNUSED(change);
    if (journal_)
        journal_->done();
}

void JournalRecorder::end(bool stopped) {
    if (journal_)
        journal_->finish(stopped);
    journal_.reset();
}

// ---------------------------------------------------------------------------

namespace {

bool noRoom(int code) {
#ifdef EDQUOT
    if (code == EDQUOT)
        return true;
#endif
    return code == ENOSPC;
}

// The folder of a path with its "/".
QString folderOf(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

class Undo {
public:
    Undo(const Index& ix, const QString& store, Journal& j, const UndoOptions& options, UndoOutcome& o)
        : run(ix), journal(j), opt(options), out(o) {
        // Old files kept elsewhere are taken only from the very folder the
        // run made for them, this user's alone.
        keptError = run.kept.folder.isEmpty() ? kept.open(runFolder(store, run.info.id))
                                              : kept.open(run.kept.folder, run.kept.id);
    }

    // The records of an undo of this run that was cut off: what it did
    // stays done.
    void takeEarlier(const Index& cut) {
        for (const Record& r : cut.records)
            earlier.insert(r.path, r);
    }

    void perform() {
        int filesReached = 0;
        for (auto it = run.records.crbegin(); it != run.records.crend(); ++it) {
            if (opt.progress)
                opt.progress(filesReached);
            filesReached += it->isFile() && it->done;
            if (opt.stopRequested && opt.stopRequested()) {
                out.stopped = true;
                for (; it != run.records.crend(); ++it)
                    out.notReached += it->isFile() && it->done;
                return;
            }
            shown = &*it;
            if (opt.dryRun) {
                // The folders a dry run would have renamed back are still
                // under their new names.
                Record r = *it;
                r.path = virtualPath(r.path);
                r.newPath = virtualPath(r.newPath);
                perform(r);
            } else {
                perform(*it);
            }
        }
    }

private:
    // One record, reached through the run's folders only.
    void perform(const Record& r) {
        if (doneEarlier(r))
            return;
        const QString& at = r.resultPath();
        const QString root = rootOf(at);
        if (root.isEmpty() || !otherEndConfined(r)) {
            // Whatever the index says, an undo changes nothing but the run's folders.
            if (r.done)
                leave(r, at, QStringLiteral("путь вне папок обработки: запись журнала отклонена"));
            return;
        }
        const fileio::ConfinedFolder scope(root, at);
        if (scope.error()) {
            if (r.done && scope.error().code != ENOENT)
                leave(r, at, QStringLiteral("не отменено: ") + scope.error().reason);
            else if (r.done && r.isFile())
                leave(r, at, QStringLiteral("папка удалена или переименована после обработки"));
            return;
        }
        if (scope.leadsOutside(at)) {
            if (r.done)
                leave(r, at, QStringLiteral("не отменено: ") + fileio::describe(fileio::kOutside));
            return;
        }
        switch (r.kind) {
        case Kind::Write: undoWrite(r); break;
        case Kind::FileRemoved: undoRemoval(r); break;
        case Kind::Move: undoMove(r); break;
        case Kind::FolderRenamed: undoFolderRename(r); break;
        case Kind::FolderMade: undoMakeFolder(r); break;
        case Kind::FolderRemoved: undoRemoveFolder(r); break;
        case Kind::Done:
        case Kind::Identity: break;
        }
    }

    // A path as a dry run finds it: under the names its folders have now.
    QString virtualPath(const QString& path) const {
        for (const auto& [restored, current] : renamedFolders)
            if (path.startsWith(restored))
                return current + path.mid(restored.size());
        return path;
    }

    // The run's folder a path lies in (the deeper of the two where one holds
    // the other), or nothing.
    QString rootOf(const QString& path) const {
        QString best;
        for (const QString& root : {run.info.sourceFolder, run.info.outputFolder})
            if (!root.isEmpty() && path.startsWith(root) && path.size() > root.size() &&
                root.size() > best.size())
                best = root;
        return best;
    }

    // A rename's old name, where it lies in another folder than the new one
    // (a file renamed into the output folder): in the run's folders too.
    bool otherEndConfined(const Record& r) const {
        if ((r.kind != Kind::Move && r.kind != Kind::FolderRenamed) || folderOf(r.path) == folderOf(r.newPath))
            return true;
        const QString root = rootOf(r.path);
        if (root.isEmpty())
            return false;
        const fileio::ConfinedFolder check(root, r.path);
        return !check.error() && !check.leadsOutside(r.path);
    }

    // Whether the undo cut off before had already taken r back.
    bool doneEarlier(const Record& r) {
        const auto it = earlier.find(r.resultPath());
        if (it == earlier.end())
            return false;
        const Record u = *it;
        earlier.erase(it);
        bool made = u.done;
        if (!made) {
            // The change it was at when cut off: made when its result is there.
            if (u.kind == Kind::Write) {
                QByteArray now;
                made = !fileio::readWholeFile(u.path, now) && hashOf({QByteArrayView(now)}) == u.newHash;
            } else if (u.kind == Kind::Move || u.kind == Kind::FolderRenamed || u.kind == Kind::FileRemoved ||
                       u.kind == Kind::FolderRemoved) {
                made = !lookAt(u.path, false).exists;
            } else if (u.kind == Kind::FolderMade) {
                made = lookAt(u.path, false).folder;
            }
            if (made && !opt.dryRun)
                journal.doneEarlier(u.seq);
        }
        if (!made)
            return false;
        out.earlier += u.isFile();
        return true;
    }

    // A name as the run's lists showed it: the entry, else the path in the
    // run's folders.
    QString nameOf(const Record& r, const QString& path) const {
        if (!r.entry.isEmpty())
            return r.entry;
        for (const QString& root : {run.info.outputFolder, run.info.sourceFolder})
            if (path.startsWith(root) && path.size() > root.size())
                return path.mid(root.size());
        return path;
    }

    void leave(const Record& r, const QString& path, const QString& reason) {
        out.leftAlone.append({nameOf(r, path), reason});
    }

    // A dry run's change, named as the run's record names it.
    void tell(UndoChange::Kind kind, const QByteArray& now = {}, const QByteArray& old = {}) {
        if (!opt.onChange)
            return;
        const Record& r = *shown;
        if (kind != UndoChange::Kind::Rename)
            return opt.onChange({kind, nameOf(r, r.path), {}, now, old});
        const QString slash = r.kind == Kind::FolderRenamed ? QStringLiteral("/") : QString();
        opt.onChange({kind, nameOf({}, r.newPath) + slash, nameOf({}, r.path) + slash, {}, {}});
    }

    static QString keptName(const Record& r) { return QString::number(r.seq); }

    // Why the old bytes of a file are not there to restore.
    QString lostReason() const {
        if (keptError.code == fileio::kNotConfined)
            return QStringLiteral(
                "прежнее содержимое не взято: папку журнала отмены подменили или открыли для записи другим");
        return QStringLiteral("прежнее содержимое в журнале отмены утрачено");
    }

    // The old bytes kept for r, when they are still as they were kept.
    bool oldBytes(const Record& r, QByteArray& bytes) {
        const EntryFacts l = kept.lookAt(keptName(r));
        // A hard link kept by a run is not looked at when it is made (-1).
        const bool sized = r.oldSize >= 0;
        if (!l.exists || (sized && l.size != r.oldSize) ||
            (sized && r.kept == Kept::Link && l.mtime != r.oldMtime))
            return false;
        return !kept.read(keptName(r), bytes) && (!sized || bytes.size() == r.oldSize);
    }

    // The time the old file had: a kept link is that file itself.
    qint64 oldTime(const Record& r) const {
        return r.kept == Kept::Link ? kept.lookAt(keptName(r)).mtime : r.oldMtime;
    }

    // Whether the file at r's path holds r's old bytes already (restored by
    // an undo whose journal could not say so).
    bool restoredAlready(const Record& r, const QByteArray& now) {
        if (r.kept == Kept::None)
            return false;
        const fileio::FileId here = lookAt(r.path, true).id;
        if (r.kept == Kept::Link && here != fileio::FileId{} && here == kept.lookAt(keptName(r)).id)
            return true;
        QByteArray old;
        return oldBytes(r, old) && old == now;
    }

    // Gives path the old bytes of r: the kept file itself put back by a link
    // and a rename where it is a hard link (no room needed), else written.
    fileio::Error putBack(const Record& r, const QByteArray& old) {
        if (r.kept == Kept::Link && !lookAt(r.path, false).link && !kept.linkIntoPlace(keptName(r), r.path))
            return {};
        if (fileio::Error e = fileio::writeFileSafely(r.path, {QByteArrayView(old)}))
            return e;
        return fileio::setModificationTime(r.path, oldTime(r));
    }

    void undoWrite(const Record& r) {
        QByteArray now;
        if (fileio::Error e = fileio::readWholeFile(r.path, now)) {
            if (e.code == ENOENT) {
                if (r.done && r.kept != Kept::None)
                    leave(r, r.path, QStringLiteral("удалён после обработки"));
            } else if (r.done) {
                leave(r, r.path, QStringLiteral("не удалось прочитать: ") + e.reason);
            }
            return;
        }
        if (now.size() != r.newSize || hashOf({QByteArrayView(now)}) != r.newHash) {
            // A change that was not made (it failed, or a kill came first)
            // leaves nothing to take back.
            if (r.done && restoredAlready(r, now))
                ++out.earlier;
            else if (r.done)
                leave(r, r.path, QStringLiteral("изменён после обработки"));
            return;
        }
        if (r.kept == Kept::None) {
            if (opt.dryRun) {
                tell(UndoChange::Kind::Remove);
                ++out.removed;
                return;
            }
            if (fileio::Error e = journal.removeFile(r.entry, r.path))
                return leave(r, r.path, e.reason);
            if (fileio::removeEntry(r.path))
                return leave(r, r.path, QStringLiteral("не удалось удалить"));
            journal.done();
            ++out.removed;
            return;
        }
        QByteArray old;
        if (!oldBytes(r, old))
            return leave(r, r.path, lostReason());
        restore(r, now, old);
    }

    // The file at r's path gets old back (now: the bytes there now, for a
    // dry run's report).
    void restore(const Record& r, const QByteArray& now, const QByteArray& old) {
        if (opt.dryRun) {
            tell(UndoChange::Kind::Restore, now, old);
            ++out.restored;
            return;
        }
        if (fileio::Error e = journal.write(r.entry, r.path, {QByteArrayView(old)}))
            return leave(r, r.path, e.reason);
        if (fileio::Error e = putBack(r, old))
            return leave(r, r.path, QStringLiteral("не удалось записать: ") + e.reason);
        journal.done();
        ++out.restored;
    }

    // An undo removed a file the run before had made: it comes back.
    void undoRemoval(const Record& r) {
        if (lookAt(r.path, false).exists) {
            if (r.done)
                leave(r, r.path, QStringLiteral("имя занято другим файлом"));
            return;
        }
        if (!r.done)
            return;
        QByteArray old;
        if (!oldBytes(r, old))
            return leave(r, r.path, lostReason());
        restore(r, {}, old);
    }

    // Whether the file at newPath is the one the run renamed: the same file
    // (device and inode) of the same size, or one of its size and time.
    static bool sameRenamed(const Record& r, const EntryFacts& now) {
        if (now.size != r.oldSize)
            return false;
        return (r.hasId && r.id != fileio::FileId{} && now.id == r.id) || now.link || now.mtime == r.oldMtime;
    }

    void undoMove(const Record& r) {
        // A rename not known to be made that left the old name in place was not made.
        if (!r.done && lookAt(r.path, false).exists)
            return;
        const EntryFacts now = lookAt(r.newPath, false);
        if (!now.exists) {
            if (r.done)
                leave(r, r.newPath, QStringLiteral("удалён или переименован после обработки"));
            return;
        }
        if (!sameRenamed(r, now)) {
            if (r.done)
                leave(r, r.newPath, QStringLiteral("изменён после обработки"));
            return;
        }
        if (opt.dryRun) {
            tell(UndoChange::Kind::Rename);
            ++out.restored;
            return;
        }
        if (fileio::Error e = journal.move(r.entry, r.newPath, r.path))
            return leave(r, r.newPath, e.reason);
        if (fileio::Error e = fileio::moveFileNoReplace(r.newPath, r.path)) {
            const QString old = r.path.mid(r.path.lastIndexOf(u'/') + 1);
            return leave(r, r.newPath,
                         e.code == fileio::kClash
                             ? QString(QStringLiteral("прежнее имя \"") + old + QStringLiteral("\" занято"))
                             : QString(QStringLiteral("не переименован: ") + e.reason));
        }
        journal.done();
        ++out.restored;
    }

    void undoFolderRename(const Record& r) {
        if (!r.done && lookAt(r.path, false).exists)
            return;
        if (!lookAt(r.newPath, false).folder) {
            if (r.done)
                leave(r, r.newPath, QStringLiteral("папка удалена или переименована после обработки"));
            return;
        }
        const QString old = r.path.mid(r.path.lastIndexOf(u'/') + 1);
        if (opt.dryRun) {
            tell(UndoChange::Kind::Rename);
            renamedFolders.prepend({shown->path + u'/', r.newPath + u'/'});
            ++out.restored;
            return;
        }
        if (fileio::Error e = journal.renameFolder(r.newPath, r.path))
            return leave(r, r.newPath, e.reason);
        if (fileio::Error e = fileio::renameFolderNoReplace(r.newPath, old)) {
            return leave(
                r, r.newPath,
                e.code == fileio::kClash
                    ? QString(QStringLiteral("прежнее имя папки \"") + old + QStringLiteral("\" занято"))
                    : QString(QStringLiteral("папка не переименована: ") + e.reason));
        }
        journal.done();
        ++out.restored;
    }

    // A folder the run made goes when nothing is left in it.
    void undoMakeFolder(const Record& r) {
        if (opt.dryRun || !lookAt(r.path, false).folder)
            return;
        if (journal.removeFolder(r.path))
            return;
        if (!fileio::removeEmptyFolder(r.path)) {
            journal.done();
            ++out.removed;
        }
    }

    void undoRemoveFolder(const Record& r) {
        if (opt.dryRun || !r.done || lookAt(r.path, false).exists)
            return;
        if (journal.makeFolder(r.path))
            return;
        if (!fileio::makeFolder(r.path)) {
            journal.done();
            ++out.restored;
        }
    }

    const Index& run;
    fileio::KeptFolder kept;
    fileio::Error keptError;
    Journal& journal;
    const UndoOptions& opt;
    UndoOutcome& out;
    QHash<QString, Record> earlier;
    const Record* shown = nullptr;                      // the record in hand as the run wrote it
    QList<std::pair<QString, QString>> renamedFolders;  // a dry run's: old name, name now
};

}  // namespace

UndoOutcome Store::undo(const RunInfo& info, const UndoOptions& options) {
    UndoOutcome out;
    out.dryRun = options.dryRun;
    const Index ix = readIndex(folder_, info.id, false);
    if (!ix.valid) {
        out.notStarted = {ENOENT, QStringLiteral("журнал этой обработки не найден")};
        return out;
    }
    Journal journal(*this);
    if (!options.dryRun) {
        const fileio::Error e = info.interruptedUndo.isEmpty()
                                    ? journal.start(-1, ix.info.sourceFolder, ix.info.outputFolder, info.id)
                                    : journal.resume(info.interruptedUndo);
        if (e && noRoom(e.code)) {
            // Pages kept as hard links come back without any room: better
            // back without a journal than not at all.
            journal.goWithout();
            out.unjournaled = true;
        } else if (e) {
            out.notStarted = e;
            return out;
        }
    }
    Undo u(ix, folder_, journal, options, out);
    if (!info.interruptedUndo.isEmpty())
        u.takeEarlier(readIndex(folder_, info.interruptedUndo, false));
    u.perform();
    journal.finish(out.stopped);
    return out;
}

// ---------------------------------------------------------------------------

RunSubject subjectOfPress(int mode, const QString& text1, const QString& text2) {
    switch (mode) {
    case int(Mode::ReplaceText): return {text1.left(kSubjectLength)};
    case int(Mode::InsertAtStart):
    case int(Mode::InsertAtEnd):
    case int(Mode::DeleteText): return {text2.left(kSubjectLength)};
    default: return {};
    }
}

namespace messages {

QString modeName(int mode) {
    switch (mode) {
    case int(Mode::ReplaceText): return QStringLiteral("замена текста");
    case int(Mode::InsertAtStart): return QStringLiteral("вставка в начало");
    case int(Mode::InsertAtEnd): return QStringLiteral("вставка в конец");
    case int(Mode::DeleteText): return QStringLiteral("удаление текста");
    case int(Mode::LowercaseFileNames): return QStringLiteral("строчные буквы в именах файлов");
    case int(Mode::LowercaseLinks): return QStringLiteral("строчные буквы в ссылках");
    case int(Mode::SiteMap): return QStringLiteral("карта сайта");
    case kCaseFixRun: return QStringLiteral("исправление регистра в ссылках");
    case -1: return QStringLiteral("отмена обработки");
    default: return QStringLiteral("обработка");
    }
}

namespace {

// The text on one short line: line breaks and other control characters as
// blanks, a long text cut.
QString shownText(const QString& text) {
    constexpr qsizetype kShown = 40;
    QString out;
    for (const QChar c : text.left(kShown)) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        if (!control)
            out += c;
        else if (!out.endsWith(u' '))
            out += u' ';
    }
    if (text.size() > kShown)
        out += QChar(0x2026);
    return out;
}

}  // namespace

QString runLine(const RunInfo& run) {
    // To the second, and with what it worked on: runs of one minute differ.
    QString line = modeName(run.mode) + QStringLiteral(" от ") +
                   run.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                   QStringLiteral(", файлов - ") + QString::number(run.files);
    if (!run.subject.text.isEmpty())
        line += QStringLiteral(", текст \"") + shownText(run.subject.text) + u'"';
    if (run.subject.checkedPages > 0)
        line += QStringLiteral(", по проверке страниц - ") + QString::number(run.subject.checkedPages);
    return line;
}

QString undoTitle() { return QStringLiteral("           Отмена обработки"); }

namespace {

QString capitalised(QString line) {
    if (!line.isEmpty())
        line[0] = line[0].toUpper();
    return line;
}

// What the question adds about a run cut off, or an undo of it cut off.
QString cutOffNote(const RunInfo& run) {
    if (!run.interruptedUndo.isEmpty())
        return QStringLiteral(
            "\r\n(отмена этой обработки была прервана: она будет завершена, "
            "восстановленное ею останется)");
    if (!run.finished)
        return QStringLiteral("\r\n(обработка была прервана: отменится то, что она успела)");
    return {};
}

const QString kUntouchedNote = QStringLiteral(
    "\r\n\r\nФайлы, изменённые после обработки, останутся как есть.");

// The folder too: of several recent sites, the user sees which one changes.
QString folderLine(const RunInfo& run) {
    return QStringLiteral("\r\nпапка - ") + QDir::toNativeSeparators(run.sourceFolder);
}

}  // namespace

QString undoQuestion(const RunInfo& run) {
    return QStringLiteral("Отменить обработку?\r\n\r\n") + capitalised(runLine(run)) + folderLine(run) +
           cutOffNote(run) + kUntouchedNote;
}

QString undoQuestion(const QList<RunInfo>& runs) {
    if (runs.size() == 1)
        return undoQuestion(runs.first());
    QString text = QStringLiteral("Отменить обработки (%1, от последней)?").arg(runs.size()) +
                   folderLine(runs.first()) + QStringLiteral("\r\n");
    for (const RunInfo& run : runs)
        text += QStringLiteral("\r\n") + capitalised(runLine(run)) + cutOffNote(run);
    return text + kUntouchedNote;
}

namespace {
// "2 ГиБ", "300 МиБ", "4096 байт": as the bound was given.
QString sizeText(qint64 bytes) {
    if (bytes > 0 && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 ГиБ").arg(bytes >> 30);
    if (bytes > 0 && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 МиБ").arg(bytes >> 20);
    return QStringLiteral("%1 байт").arg(bytes);
}
}  // namespace

QString keepRuleText(const Limits& limits) {
    return QStringLiteral(
               "Журнал отмены хранит последние обработки каждой папки, до %1;\r\n"
               "когда в нём больше %2, первыми удаляются самые старые обработки любой папки.")
        .arg(limits.runs)
        .arg(sizeText(limits.bytes));
}

QString listLine(const RunInfo& run) {
    QString line = runLine(run);
    if (!run.finished)
        line += QStringLiteral(" (прервана)");
    if (!run.interruptedUndo.isEmpty())
        line += QStringLiteral(" (отмена прервана, восстановлено - %1; будет завершена)")
                    .arg(run.interruptedUndoFiles);
    return line;
}

QString foreignRunWarning(const QString& folder) {
    return QStringLiteral("Журнал отмены: папка \"") + folder +
           QStringLiteral("\" пропущена: она принадлежит другому пользователю или открыта другим для записи");
}

QString nothingToUndoText() { return QStringLiteral("В этой папке нет обработки, которую можно отменить"); }

QString notStartedText(const fileio::Error& e) { return QStringLiteral("Отмена не начата: ") + e.reason; }

QString undoSummaryText(const RunInfo& run, const UndoOutcome& o, bool* warning) {
    return undoSummaryText(QList<RunInfo>{run}, o, warning);
}

QString undoSummaryText(const QList<RunInfo>& runs, const UndoOutcome& o, bool* warning) {
    QStringList lines = {o.dryRun ? QStringLiteral("Пробная отмена, ни один файл не изменён:")
                         : o.stopped       ? QStringLiteral("Отмена остановлена:")
                         : runs.size() > 1 ? QStringLiteral("Обработки отменены:")
                                           : QStringLiteral("Обработка отменена:")};
    for (const RunInfo& run : runs)
        lines << runLine(run);
    lines << QString() << QStringLiteral("восстановлено - ") + QString::number(o.restored)
          << QStringLiteral("удалено созданных - ") + QString::number(o.removed)
          << QStringLiteral("оставлено как есть - ") + QString::number(o.leftAlone.size());
    if (o.earlier > 0)
        lines << QStringLiteral("уже восстановлено прерванной отменой - ") + QString::number(o.earlier);
    if (o.stopped)
        lines << QStringLiteral("не тронуто - %1 (следующая отмена этой обработки завершит её)").arg(o.notReached);
    if (o.unjournaled)
        lines << QStringLiteral(
            "журнал этой отмены не записан (на диске нет места): её нельзя будет отменить");
    *warning = !o.leftAlone.isEmpty() || o.stopped;
    if (!o.leftAlone.isEmpty()) {
        lines << QString() << QStringLiteral("Эти файлы оставлены как есть:") << QString();
        for (const LeftAlone& l : o.leftAlone)
            lines << u'"' + l.name + QStringLiteral("\" - ") + l.reason;
    }
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace messages

}  // namespace verdaks::undo
