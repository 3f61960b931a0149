// The undo journal as a run writes it: its index and summary, the old bytes
// it keeps of each change, the runs it drops to stay within its bounds, and
// the recorder a run tells of its changes.

#include "engine/journal/undojournal.h"

#include "engine/journal/undojournal_internal.h"

#include "engine/run/batchrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <xxhash.h>
#ifdef VERDAKS_XXH_DISPATCH
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace verdaks::undo {

using namespace detail;

namespace detail {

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

}  // namespace detail

namespace {

fileio::Error journalError(int code) {
    return {code, QStringLiteral("не удалось записать журнал отмены: ") + fileio::describe(code)};
}

qint64 sizeOf(const QList<QByteArrayView>& pieces) {
    qint64 n = 0;
    for (const QByteArrayView& p : pieces)
        n += p.size();
    return n;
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

}  // namespace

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

}  // namespace verdaks::undo
