/*
 * Keeps a journal of the runs that change files, and undoes a run from it. Each run has a folder
 * in the store holding three things: an append-only index of tab-separated records, the old bytes
 * of changed files named by record number, and a summary written when the run ends. A record goes
 * out before its change, and its "D" mark goes out with the next line, so a killed run leaves at
 * most one change of unknown outcome. Store::undo walks a run's records backwards and journals its
 * own steps as a run naming the undone one, so an undo can itself be undone.
 */
#include "engine/undojournal.h"

#include "engine/batchrun.h"
#include "engine/filename.h"
#include "engine/foldertree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#endif
#endif

namespace verdaks::undo {

namespace {

// The first line of every index; readIndex treats a file whose first line differs as no run.
constexpr char kMagic[] = "verdaks-undo\t1";

fileio::Error journalError(int code) {
    return {code, QStringLiteral("не удалось записать журнал отмены: ") + fileio::describe(code)};
}

// A path in the index: its bytes on disk, so that a name that is not UTF-8
// is reached again after a restart; escaped, so that no name breaks a line.
QByteArray field(const QString& path) {
    // Tab, line feed and "%" are not in the kept set, so they are escaped and a field never splits
    // a record or a line.
    return filename::toDisk(path).toPercentEncoding("/ !$&'()*+,;=:@~[]");
}
QString pathOf(const QByteArray& f) { return filename::pathFromDisk(QByteArray::fromPercentEncoding(f)); }

// Hashing the pieces in turn gives the hash of their concatenation. The hash recorded for a
// write's pieces therefore equals the one undoWrite computes over the whole file read back, in the
// same "high:low" hex form.
QByteArray hashOf(const QList<QByteArrayView>& pieces) {
    XXH3_state_t* s = XXH3_createState();
    XXH3_128bits_reset(s);
    for (const QByteArrayView& p : pieces)
        XXH3_128bits_update(s, p.data(), size_t(p.size()));
    const XXH128_hash_t h = XXH3_128bits_digest(s);
    XXH3_freeState(s);
    return QByteArray::number(h.high64, 16) + ':' + QByteArray::number(h.low64, 16);
}

qint64 sizeOf(const QList<QByteArrayView>& pieces) {
    qint64 n = 0;
    for (const QByteArrayView& p : pieces)
        n += p.size();
    return n;
}

// What is at a path now: nothing, or its size and modification time.
struct Look {
    bool exists = false;
    bool link = false;
    qint64 size = 0;
    qint64 mtime = 0;  // nanoseconds
    int error = 0;     // other than "not there"
};

// followLink picks stat over lstat; with lstat a symbolic link is described itself. A missing path
// gives exists false with error 0.
Look look(const QString& path, bool followLink) {
    Look l;
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray p = filename::toDisk(path);
    if ((followLink ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            l.error = errno;
        return l;
    }
    l.exists = true;
    l.link = S_ISLNK(st.st_mode);
    l.size = st.st_size;
    l.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#else
    const QFileInfo fi(path);
    l.exists = followLink ? fi.exists() : (fi.exists() || fi.isSymLink());
    l.link = !followLink && fi.isSymLink();
    l.size = fi.size();
    l.mtime = fi.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return l;
}

bool isDir(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st;
    return ::lstat(filename::toDisk(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
#else
    return QFileInfo(path).isDir() && !QFileInfo(path).isSymLink();
#endif
}

// A file removed, a folder made or removed, and whether a folder is empty,
// by the path's own bytes (a name that is not UTF-8 included).
bool removeFileAt(const QString& path) {
#ifdef Q_OS_UNIX
    return ::unlink(filename::toDisk(path).constData()) == 0;
#else
    return QFile::remove(path);
#endif
}

bool makeFolderAt(const QString& path) {
#ifdef Q_OS_UNIX
    return ::mkdir(filename::toDisk(path).constData(), 0777) == 0;
#else
    return QDir().mkdir(path);
#endif
}

bool removeEmptyFolderAt(const QString& path) {
#ifdef Q_OS_UNIX
    return ::rmdir(filename::toDisk(path).constData()) == 0;  // fails on one that is not empty
#else
    // Checked for emptiness first, hidden and system entries included, since the Unix branch
    // relies on rmdir refusing a folder that is not empty.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) &&
           QDir().rmdir(path);
#endif
}

// How the old bytes of a file are kept.
enum class Kept : char { None = 'N', Link = 'L', Clone = 'R', Copy = 'C' };

// The start of a line of a file whose old contents the journal keeps (a
// write, a removal): kind, number, entry, path, how it was kept, old size
// and time.
QByteArray keptLine(char kind, int seq, const QString& entry, const QString& path, Kept kept, const Look& old) {
    // The parentheses make the first sum a QByteArray one; kind + '\t' alone would add two chars
    // as numbers. These seven fields are what readIndex expects of an R record, and a W record
    // adds two more.
    return kind + ('\t' + QByteArray::number(seq)) + '\t' + field(entry) + '\t' + field(path) + '\t' +
           char(kept) + '\t' + QByteArray::number(old.size) + '\t' + QByteArray::number(old.mtime);
}

QString runFolder(const QString& store, const QString& id) { return store + u'/' + id + u'/'; }

// The run folders of a store, oldest first.
QStringList runIds(const QString& store) {
    // Run ids begin with a fixed-width UTC time, so name order is start order. Names starting with
    // a dot are passed over.
    QStringList ids = QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ids.removeIf([](const QString& id) { return id.startsWith(u'.'); });
    return ids;
}

// One record of an index.
struct Record {
    char kind = 0;  // W write, M move, F folder renamed, K folder made, R file removed, X folder removed
    int seq = 0;
    QString entry, path, newPath;
    Kept kept = Kept::None;
    // oldSize is -1 when the old file was kept as a hard link, which is not looked at.
    qint64 oldSize = 0, oldMtime = 0;
    qint64 newSize = 0;
    QByteArray newHash;
    // Set when a "D" line with this seq was read: the change is known to be made.
    bool done = false;
};

struct Index {
    RunInfo info;
    QList<Record> records;
    qint64 copied = 0;
    bool valid = false;
};

// Reads a run's index; headerOnly stops after the header (a summary file
// then gives the counts, when the run ended).
Index readIndex(const QString& store, const QString& id, bool headerOnly) {
    Index ix;
    ix.info.id = id;
    QFile f(runFolder(store, id) + QStringLiteral("index"));
    if (!f.open(QIODevice::ReadOnly))
        return ix;
    // With headerOnly only the first 64 KiB are read; a header not ending within them makes the
    // run invalid.
    const QByteArray all = headerOnly ? f.read(64 * 1024) : f.readAll();
    const QList<QByteArray> lines = all.split('\n');
    if (lines.isEmpty() || lines[0] != kMagic)
        return ix;
    qsizetype i = 1;
    for (; i < lines.size() && lines[i] != "--"; ++i) {
        const qsizetype tab = lines[i].indexOf('\t');
        // The key runs to the first tab; a line without a tab is all key, with an empty value.
        const QByteArray key = lines[i].left(tab), value = tab < 0 ? QByteArray() : lines[i].mid(tab + 1);
        if (key == "mode")
            ix.info.mode = value.toInt();
        else if (key == "undoes")
            ix.info.undoes = QString::fromLatin1(value);
        else if (key == "source")
            ix.info.sourceFolder = pathOf(value);
        else if (key == "output")
            ix.info.outputFolder = pathOf(value);
        else if (key == "started")
            ix.info.started = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
    }
    // No "--" line means the header was cut off, and the run does not count.
    if (i >= lines.size())
        return ix;
    ix.valid = true;
    // The counts of a run that ended are in its summary.
    QFile s(runFolder(store, id) + QStringLiteral("summary"));
    // With headerOnly and a summary, the counts come from the summary and no record is parsed.
    // With headerOnly and no summary, the records in the first 64 KiB are parsed below, and
    // allRuns and dropOldest then read the whole index again.
    if (headerOnly && s.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : s.readAll().split('\n')) {
            const QList<QByteArray> kv = line.split('\t');
            if (kv.size() == 2 && kv[0] == "files")
                ix.info.files = kv[1].toInt();
            else if (kv.size() == 2 && kv[0] == "copied")
                ix.copied = kv[1].toLongLong();
        }
        ix.info.finished = true;
        return ix;
    }
    ix.info.finished = s.exists();
    // Maps seq to the position of its record, so a later "D" line can mark it; a mark for an
    // unknown seq is ignored.
    QHash<int, qsizetype> bySeq;
    for (++i; i < lines.size(); ++i) {
        const QList<QByteArray> fs = lines[i].split('\t');
        if (fs.size() < 2 || fs[0].size() != 1)
            continue;  // a line cut off by a kill
        Record r;
        r.kind = fs[0][0];
        r.seq = fs[1].toInt();
        auto need = [&](qsizetype n) { return fs.size() == n; };
        switch (r.kind) {
        case 'D':
            if (const auto it = bySeq.constFind(r.seq); it != bySeq.cend())
                ix.records[*it].done = true;
            continue;
        case 'W':  // a write: how the old file was kept, then the new bytes' size and hash
        case 'R':  // a removal: how the old file was kept
            // A W record has nine fields and an R record seven; any other count is a cut line and
            // is skipped.
            if (!need(r.kind == 'W' ? 9 : 7))
                continue;
            r.entry = pathOf(fs[2]);
            r.path = pathOf(fs[3]);
            r.kept = Kept(fs[4].isEmpty() ? 'N' : fs[4][0]);
            r.oldSize = fs[5].toLongLong();
            r.oldMtime = fs[6].toLongLong();
            if (r.kind == 'W') {
                r.newSize = fs[7].toLongLong();
                r.newHash = fs[8];
            }
            if (r.kept == Kept::Copy)
                ix.copied += r.oldSize;
            break;
        case 'M':
            if (!need(7))
                continue;
            r.entry = pathOf(fs[2]);
            r.path = pathOf(fs[3]);
            r.newPath = pathOf(fs[4]);
            r.oldSize = fs[5].toLongLong();
            r.oldMtime = fs[6].toLongLong();
            break;
        case 'F':
            if (!need(4))
                continue;
            r.path = pathOf(fs[2]);
            r.newPath = pathOf(fs[3]);
            break;
        case 'K':
        case 'X':
            if (!need(3))
                continue;
            r.path = pathOf(fs[2]);
            break;
        default: continue;
        }
        bySeq.insert(r.seq, ix.records.size());
        ix.records.append(r);
    }
    // A killed run counts the file it was at: its mark of a change made goes
    // out with the next line.
    for (const Record& r : ix.records)
        if ((r.done || !ix.info.finished) && (r.kind == 'W' || r.kind == 'M' || r.kind == 'R'))
            ++ix.info.files;
    return ix;
}

// Whether a run counts as taken back: an undo of it that is not undone itself.
bool undone(const QString& id, const QList<RunInfo>& runs, int depth = 0) {
    if (depth > runs.size())
        return false;
    return std::any_of(runs.begin(), runs.end(),
                       [&](const RunInfo& r) { return r.undoes == id && !undone(r.id, runs, depth + 1); });
}

// A folder as the journal compares it: absolute, with its "/".
QString folderKey(const QString& folder) {
    // cleanPath drops the trailing "/" and any "." or ".." parts, so one "/" is added back and two
    // spellings of one folder compare equal.
    QString f = QFileInfo(folder).absoluteFilePath();
    if (!f.endsWith(u'/'))
        f += u'/';
    return QDir::cleanPath(f) + u'/';
}

}  // namespace

QString defaultFolder() {
    // AppLocalDataLocation of the window (application "verdaks"), also from
    // verdaks-batch, whose own name would give another folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/verdaks/undo");
}

Store::Store(QString folder, Limits limits) : folder_(std::move(folder)), limits_(limits) {}

// Oldest first. A finished run is read by its header and summary; a killed one has no summary, so
// its counts come from all its records.
QList<RunInfo> Store::allRuns() const {
    QList<RunInfo> runs;
    for (const QString& id : runIds(folder_)) {
        Index ix = readIndex(folder_, id, true);
        if (ix.valid && !ix.info.finished)
            ix = readIndex(folder_, id, false);  // killed: counted from its records
        if (ix.valid)
            runs.append(ix.info);
    }
    return runs;
}

// Newest first. These are the runs of the same source folder that are not taken back, undo runs
// included, since an undo records the source folder of the run it undid.
QList<RunInfo> Store::undoable(const QString& sourceFolder) const {
    const QList<RunInfo> runs = allRuns();
    const QString key = folderKey(sourceFolder);
    QList<RunInfo> out;
    for (auto it = runs.crbegin(); it != runs.crend(); ++it)
        if (folderKey(it->sourceFolder) == key && !undone(it->id, runs))
            out.append(*it);
    return out;
}

// ---------------------------------------------------------------------------

struct Journal::Impl {
    Store& store;
    QString folder;   // the run's, with "/"
    QString protect;  // a run not to be dropped (the one an undo takes back)
    int fd = -1;
    int dirFd = -1;  // the run's folder: each kept file is one name to make in it
    QFile file;      // where there is no fd
    int seq = 0;
    int pendingDone = 0;  // the record whose "done" goes out with the next line
    int changes = 0;
    int files = 0;
    // Whether the last record was of a file (W, M, R), so that done() knows whether to count it in
    // files.
    bool fileRecord = false;
    qint64 copied = 0;        // by this run
    // Set by dropOldest; together with copied it is held against the copied-bytes cap.
    qint64 othersCopied = 0;  // by the runs kept before it

    explicit Impl(Store& s) : store(s) {}

    // A pending "D" mark goes in front of the new line, so mark and record leave in one write. An
    // empty line writes only the mark.
    bool append(QByteArray line) {
        if (pendingDone) {
            line.prepend("D\t" + QByteArray::number(pendingDone) + '\n');
            pendingDone = 0;
        }
#ifdef Q_OS_UNIX
        const char* p = line.constData();
        qsizetype left = line.size();
        // write may write less than asked, or be interrupted by a signal, so the loop runs until
        // every byte is out. On failure errno is left for the caller.
        while (left > 0) {
            const ssize_t n = ::write(fd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += n;
            left -= n;
        }
        return true;
#else
        return file.write(line) == line.size() && file.flush();
#endif
    }

    void sync() {
#ifdef Q_OS_UNIX
        ::fsync(fd);
#endif
    }

    // Drops the oldest runs but the protected one while more than keep are
    // left; returns the bytes copied by those kept.
    qint64 dropOldest(int keep, qint64 needBytes) {
        QStringList ids = runIds(store.folder());
        const QString self = QFileInfo(folder.chopped(1)).fileName();
        ids.removeAll(self);
        QList<qint64> copiedBy;
        qint64 total = 0;
        for (const QString& id : ids) {
            const Index ix = readIndex(store.folder(), id, true);
            // A killed run has no summary, so its copied bytes are summed from its records.
            const qint64 c = ix.valid && !ix.info.finished ? readIndex(store.folder(), id, false).copied
                                                           : ix.copied;
            copiedBy.append(c);
            total += c;
        }
        // A run goes, oldest first, while more than keep remain or the bytes would pass the cap.
        // Example: keep 4, six others of 10 MiB each, cap 100 MiB, needBytes 0. The two oldest go;
        // then four remain and 40 MiB fits. The protected run is passed over, and its bytes stay
        // counted.
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const bool tooMany = ids.size() - i > keep;
            const bool tooBig = total + needBytes > store.limits().copiedBytes;
            if (!tooMany && !tooBig)
                break;
            if (ids[i] == protect)
                continue;
            QDir(runFolder(store.folder(), ids[i])).removeRecursively();
            total -= copiedBy[i];
        }
        return total;
    }

    // Keeps the file at path (through a link) as record seq's old bytes.
    fileio::Error keep(const QString& path, Kept* kept, Look* old) {
        *kept = Kept::None;
        // The old bytes are named by the record's number inside the run's folder; the caller has
        // already raised seq.
        const QString dest = folder + QString::number(seq);
#ifdef Q_OS_UNIX
        const QByteArray from = filename::toDisk(path), to = filename::toDisk(dest);
        // The link alone, without a look at the file first: one system call
        // per page. Its size and time are not needed: nothing but another
        // name of the same old file could change it, and that name then
        // holds the same bytes.
        if (store.limits().links && dirFd >= 0 &&
            ::linkat(AT_FDCWD, from.constData(), dirFd, QByteArray::number(seq).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            *kept = Kept::Link;
            // A size of -1 marks a size not looked at; oldBytes then skips its size checks.
            old->exists = true;
            old->size = -1;
            return {};
        }
        // ENOENT or ENOTDIR from the link means the path, or the file a link leads to, is absent:
        // a write that makes a new file, kept as None.
        if (store.limits().links && (errno == ENOENT || errno == ENOTDIR)) {
            *old = look(path, true);  // nothing there, or a link that leads nowhere
            if (!old->exists && !old->error)
                return {};
        }
#endif
        *old = look(path, true);
        if (old->error)
            return journalError(old->error);
        if (!old->exists)
            return {};
#ifdef Q_OS_UNIX
#ifdef FICLONE
        // A reflink clone is tried only when links are allowed; it is not added to copied. O_EXCL
        // makes the kept name fresh, and the empty file a failed clone leaves is unlinked before a
        // copy is tried.
        const int in = ::open(from.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (in >= 0) {
            const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const bool cloned = out >= 0 && store.limits().links && ::ioctl(out, FICLONE, in) == 0;
            if (out >= 0)
                ::close(out);
            ::close(in);
            if (cloned) {
                *kept = Kept::Clone;
                return {};
            }
            ::unlink(to.constData());
        }
#endif
#endif
        // A copy: the old runs go first when it would pass the cap.
        if (copied + othersCopied + old->size > store.limits().copiedBytes)
            othersCopied = dropOldest(store.limits().runs, copied + old->size);
        // Checked again after dropping, since the protected run and this run's own copies may
        // still pass the cap. Example: cap 100 MiB, this run 30, others 60, a 20 MiB file: 110
        // passes, so old runs go first.
        if (copied + othersCopied + old->size > store.limits().copiedBytes)
            return {ENOSPC,
                    QStringLiteral("в журнале отмены нет места: копии этой обработки заняли бы больше %1 МиБ")
                        .arg(store.limits().copiedBytes >> 20)};
        QByteArray bytes;
        if (fileio::Error e = fileio::readWholeFile(path, bytes))
            return {e.code,
                    QStringLiteral("не удалось сохранить прежнее содержимое в журнале отмены: ") + e.reason};
        QFile f(dest);
        // NewOnly refuses an existing name. Any failure removes what was written and is reported
        // as no space.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
            f.remove();
            return journalError(ENOSPC);
        }
        // The size actually read is recorded; oldBytes later checks the kept copy against it.
        old->size = bytes.size();
        copied += bytes.size();
        *kept = Kept::Copy;
        return {};
    }

    fileio::Error record(const QByteArray& line, bool isFile) {
        if (!append(line))
            return journalError(errno ? errno : EIO);
        ++changes;
        fileRecord = isFile;
        return {};
    }
};

Journal::Journal(Store& store) : d_(std::make_unique<Impl>(store)) {}

Journal::~Journal() {
    if (d_->fd >= 0 || d_->file.isOpen())
        finish(true);
}

fileio::Error Journal::start(int mode, const QString& sourceFolder, const QString& outputFolder,
                             const QString& undoes) {
    Impl& d = *d_;
    // The run being undone must survive dropOldest, both here and when a later copy passes the
    // cap.
    d.protect = undoes;
    if (!QDir().mkpath(d.store.folder()))
        return {EACCES, QStringLiteral("не удалось создать папку журнала отмены \"") + d.store.folder() +
                            QStringLiteral("\"")};
    // One below the run limit, leaving room for the run that starts now.
    d.othersCopied = d.dropOldest(d.store.limits().runs - 1, 0);
    // The id joins three parts: the UTC start time to the millisecond, the process id padded to
    // seven digits, and a count of journals started in this process. Two runs started in one
    // millisecond therefore get different folders.
    static int made = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    id_ = now.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) +
          QStringLiteral("-%1-%2").arg(QCoreApplication::applicationPid(), 7, 10, QLatin1Char('0')).arg(++made);
    d.folder = runFolder(d.store.folder(), id_);
    QByteArray header = QByteArray(kMagic) + "\nmode\t" + QByteArray::number(mode) + "\nundoes\t" +
                        undoes.toLatin1() + "\nsource\t" + field(sourceFolder) + "\noutput\t" +
                        field(outputFolder) + "\nstarted\t" + now.toString(Qt::ISODateWithMs).toLatin1() +
                        "\n--\n";
#ifdef Q_OS_UNIX
    if (::mkdir(filename::toDisk(d.folder).constData(), 0700) != 0)
        return journalError(errno);
    // When this open fails dirFd stays -1, and keep then skips the hard link.
    d.dirFd = ::open(filename::toDisk(d.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    d.fd = ::open(filename::toDisk(d.folder + QStringLiteral("index")).constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (d.fd < 0) {
        const int e = errno;
        QDir(d.folder).removeRecursively();
        return journalError(e);
    }
#else
    QDir().mkpath(d.folder);
    d.file.setFileName(d.folder + QStringLiteral("index"));
    if (!d.file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return journalError(EACCES);
#endif
    if (!d.append(header)) {
        const int e = errno ? errno : EIO;
        finish(false);
        return journalError(e);
    }
    // The run is on disk before its first change.
    d.sync();
    return {};
}

// seq is raised before keep, so the kept file and the record share one number. When keep fails no
// record is written, and that number stays unused. The size and hash are of the bytes about to be
// written; undoWrite compares the file with them.
fileio::Error Journal::write(const QString& entry, const QString& path, const QList<QByteArrayView>& bytes) {
    Impl& d = *d_;
    ++d.seq;
    Kept kept;
    Look old;
    if (fileio::Error e = d.keep(path, &kept, &old))
        return e;
    return d.record(keptLine('W', d.seq, entry, path, kept, old) + '\t' + QByteArray::number(sizeOf(bytes)) +
                        '\t' + hashOf(bytes) + '\n',
                    true);
}

// Called by undoWrite when it removes a file a run made; the kept bytes let undoRemoval bring the
// file back.
fileio::Error Journal::removeFile(const QString& entry, const QString& path) {
    Impl& d = *d_;
    ++d.seq;
    Kept kept;
    Look old;
    if (fileio::Error e = d.keep(path, &kept, &old))
        return e;
    return d.record(keptLine('R', d.seq, entry, path, kept, old) + '\n', true);
}

fileio::Error Journal::move(const QString& entry, const QString& path, const QString& newPath) {
    Impl& d = *d_;
    ++d.seq;
    // Size and time of the file under its old name, taken by lstat so that a link is described
    // itself. undoMove compares the file under its new name against them.
    const Look l = look(path, false);
    return d.record("M\t" + QByteArray::number(d.seq) + '\t' + field(entry) + '\t' + field(path) + '\t' +
                        field(newPath) + '\t' + QByteArray::number(l.size) + '\t' +
                        QByteArray::number(l.mtime) + '\n',
                    true);
}

fileio::Error Journal::renameFolder(const QString& path, const QString& newPath) {
    Impl& d = *d_;
    ++d.seq;
    return d.record("F\t" + QByteArray::number(d.seq) + '\t' + field(path) + '\t' + field(newPath) + '\n',
                    false);
}

fileio::Error Journal::makeFolder(const QString& path) {
    Impl& d = *d_;
    ++d.seq;
    return d.record("K\t" + QByteArray::number(d.seq) + '\t' + field(path) + '\n', false);
}

fileio::Error Journal::removeFolder(const QString& path) {
    Impl& d = *d_;
    ++d.seq;
    return d.record("X\t" + QByteArray::number(d.seq) + '\t' + field(path) + '\n', false);
}

// Marks the last record as made; the mark is written with the next record or at finish. A file
// record also counts towards files.
void Journal::done() {
    Impl& d = *d_;
    d.pendingDone = d.seq;
    if (d.fileRecord)
        ++d.files;
}

void Journal::finish(bool stopped) {
    Impl& d = *d_;
    // A second call, or one after a start that failed before opening the index, does nothing.
    if (d.fd < 0 && !d.file.isOpen())
        return;
    if (d.pendingDone)
        d.append({});
    d.sync();
#ifdef Q_OS_UNIX
    ::close(d.fd);
    if (d.dirFd >= 0)
        ::close(d.dirFd);
    d.dirFd = -1;
    d.fd = -1;
#else
    d.file.close();
#endif
    // A run that recorded nothing leaves no folder, so it never shows as undoable.
    if (d.changes == 0) {
        QDir(d.folder).removeRecursively();
        return;
    }
    // Once present, the summary marks the run as ended, and its files and copied let listings skip
    // the records.
    const QByteArray summary = "files\t" + QByteArray::number(d.files) + "\ncopied\t" +
                               QByteArray::number(d.copied) + "\nstopped\t" + (stopped ? "1" : "0") + '\n';
    fileio::writeFileSafely(d.folder + QStringLiteral("summary"), {QByteArrayView(summary)});
}

// ---------------------------------------------------------------------------

fileio::Error JournalRecorder::begin(const RunOrder& order) {
    // runKind_, when set, replaces the order's mode in the header. The folders go in as folder
    // keys, the form undoable compares.
    journal_ = std::make_unique<Journal>(store_);
    return journal_->start(runKind_.value_or(int(order.mode)), folderKey(order.sourceFolder),
                           folderKey(order.outputFolder));
}

namespace {
// A run of verdaks-batch names its files as its command line did; the
// journal must reach them from anywhere.
QString absolute(const QString& path) {
    return path.isEmpty() || !QDir::isRelativePath(path) ? path : QDir::current().absoluteFilePath(path);
}
}  // namespace

fileio::Error JournalRecorder::before(const PlannedChange& c) {
    if (!journal_)
        return {};
    const QString path = absolute(c.path);
    // Each change is recorded before it is made; a kind not listed records nothing.
    switch (c.kind) {
    case PlannedChange::Kind::WriteFile: return journal_->write(c.entry, path, c.bytes);
    case PlannedChange::Kind::MoveFile: return journal_->move(c.entry, path, absolute(c.newPath));
    case PlannedChange::Kind::RenameFolder: return journal_->renameFolder(path, absolute(c.newPath));
    case PlannedChange::Kind::MakeFolder: return journal_->makeFolder(path);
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
    // The journal is dropped after finishing, so before records nothing until the next begin.
    journal_.reset();
}

// ---------------------------------------------------------------------------

namespace {

class Undo {
public:
    Undo(const Index& ix, Journal& j, UndoOutcome& o) : run(ix), journal(j), out(o) {}

    void perform() {
        // Newest first, so each change is taken back after the later ones. A file the run wrote
        // into a folder it made is removed before that folder, which can then go empty.
        for (auto it = run.records.crbegin(); it != run.records.crend(); ++it) {
            switch (it->kind) {
            case 'W': undoWrite(*it); break;
            case 'R': undoRemoval(*it); break;
            case 'M': undoMove(*it); break;
            case 'F': undoFolderRename(*it); break;
            case 'K': undoMakeFolder(*it); break;
            case 'X': undoRemoveFolder(*it); break;
            }
        }
    }

private:
    // A name as the run's lists showed it: the entry, else the path in the
    // run's folders.
    QString nameOf(const Record& r, const QString& path) const {
        // The roots are folder keys ending in "/", so what is left is the path inside that folder.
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

    QString journalFile(const Record& r) const {
        return runFolder(store(), run.info.id) + QString::number(r.seq);
    }
    QString store() const { return storeFolder; }

    // The old bytes kept for r, when they are still as they were kept.
    bool oldBytes(const Record& r, QByteArray& bytes) {
        // Looked at with lstat. For a kept hard link oldSize is -1, so only its presence and a
        // successful read count.
        const QString kept = journalFile(r);
        const Look l = look(kept, false);
        // A hard link kept by a run is not looked at when it is made (-1).
        const bool sized = r.oldSize >= 0;
        if (!l.exists || (sized && l.size != r.oldSize) ||
            (sized && r.kept == Kept::Link && l.mtime != r.oldMtime))
            return false;
        // The bytes read must also have the recorded size, not only the file as looked at.
        return !fileio::readWholeFile(kept, bytes) && (!sized || bytes.size() == r.oldSize);
    }

    void undoWrite(const Record& r) {
        QByteArray now;
        if (fileio::Error e = fileio::readWholeFile(r.path, now)) {
            // If the file is gone and the run made it (kept None), nothing is left to take back.
            // If the run changed it, the loss is reported when the write is known to be made.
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
            if (r.done)
                leave(r, r.path, QStringLiteral("изменён после обработки"));
            return;
        }
        // Kept None means no file was there before the run, so the undo removes it. It journals
        // the removal first, with a copy of the file's bytes.
        if (r.kept == Kept::None) {
            if (fileio::Error e = journal.removeFile(r.entry, r.path))
                return leave(r, r.path, e.reason);
            if (!removeFileAt(r.path))
                return leave(r, r.path, QStringLiteral("не удалось удалить"));
            journal.done();
            ++out.removed;
            return;
        }
        QByteArray old;
        if (!oldBytes(r, old))
            return leave(r, r.path, QStringLiteral("прежнее содержимое в журнале отмены утрачено"));
        // Journaled as a write, which keeps the run's bytes, so undoing this undo can put them
        // back.
        if (fileio::Error e = journal.write(r.entry, r.path, {QByteArrayView(old)}))
            return leave(r, r.path, e.reason);
        if (fileio::Error e = fileio::writeFileSafely(r.path, {QByteArrayView(old)}))
            return leave(r, r.path, QStringLiteral("не удалось записать: ") + e.reason);
        journal.done();
        ++out.restored;
    }

    // An undo removed a file the run before had made: it comes back.
    void undoRemoval(const Record& r) {
        if (look(r.path, false).exists) {
            if (r.done)
                leave(r, r.path, QStringLiteral("имя занято другим файлом"));
            return;
        }
        if (!r.done)
            return;
        QByteArray old;
        if (!oldBytes(r, old))
            return leave(r, r.path, QStringLiteral("прежнее содержимое в журнале отмены утрачено"));
        // Journaled first as a write over nothing, kept None, so undoing this undo removes the
        // file again.
        if (fileio::Error e = journal.write(r.entry, r.path, {QByteArrayView(old)}))
            return leave(r, r.path, e.reason);
#ifdef Q_OS_UNIX
        // A hard link brings the file back with its owner and permissions.
        if (r.kept == Kept::Link &&
            ::link(filename::toDisk(journalFile(r)).constData(), filename::toDisk(r.path).constData()) == 0) {
            journal.done();
            ++out.restored;
            return;
        }
#endif
        // Elsewhere, or when the link fails, the bytes are written as a new file.
        if (fileio::Error e = fileio::writeFileSafely(r.path, {QByteArrayView(old)}))
            return leave(r, r.path, QStringLiteral("не удалось записать: ") + e.reason);
        journal.done();
        ++out.restored;
    }

    void undoMove(const Record& r) {
        // A rename not known to be made that left the old name in place was not made.
        if (!r.done && look(r.path, false).exists)
            return;
        const Look now = look(r.newPath, false);
        if (!now.exists) {
            if (r.done)
                leave(r, r.newPath, QStringLiteral("удалён или переименован после обработки"));
            return;
        }
        // Only the size of a symbolic link is compared, not its modification time.
        if (now.size != r.oldSize || (!now.link && now.mtime != r.oldMtime)) {
            if (r.done)
                leave(r, r.newPath, QStringLiteral("изменён после обработки"));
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
        if (!r.done && look(r.path, false).exists)
            return;
        if (!isDir(r.newPath)) {
            if (r.done)
                leave(r, r.newPath, QStringLiteral("папка удалена или переименована после обработки"));
            return;
        }
        // renameFolderNoReplace is given the old name alone, not the old path.
        const QString old = r.path.mid(r.path.lastIndexOf(u'/') + 1);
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
        // There is no done check: a folder at the path goes when empty, whether or not the run
        // marked making it.
        if (!isDir(r.path))
            return;
        if (journal.removeFolder(r.path))
            return;
        // A folder that is not empty stays, and is neither counted nor reported.
        if (removeEmptyFolderAt(r.path)) {
            journal.done();
            ++out.removed;
        }
    }

    void undoRemoveFolder(const Record& r) {
        // Only a removal known to be made is taken back, and only when the name is free.
        if (!r.done || look(r.path, false).exists)
            return;
        if (journal.makeFolder(r.path))
            return;
        if (makeFolderAt(r.path)) {
            journal.done();
            ++out.restored;
        }
    }

public:
    QString storeFolder;

private:
    const Index& run;
    Journal& journal;
    UndoOutcome& out;
};

}  // namespace

UndoOutcome Store::undo(const RunInfo& info) {
    UndoOutcome out;
    const Index ix = readIndex(folder_, info.id, false);
    if (!ix.valid) {
        out.notStarted = {ENOENT, QStringLiteral("журнал этой обработки не найден")};
        return out;
    }
    Journal journal(*this);
    // Mode -1 marks an undo run. Naming info.id as the run it undoes keeps that run from being
    // dropped while the undo copies files, and lets undone() see it as taken back.
    if (fileio::Error e = journal.start(-1, ix.info.sourceFolder, ix.info.outputFolder, info.id)) {
        out.notStarted = e;
        return out;
    }
    Undo u(ix, journal, out);
    u.storeFolder = folder_;
    u.perform();
    journal.finish(false);
    return out;
}

// ---------------------------------------------------------------------------

namespace messages {

// -1 is the mode Store::undo gives an undo run; any other unknown mode gets a general name.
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

QString runLine(const RunInfo& run) {
    return modeName(run.mode) + QStringLiteral(" от ") +
           run.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) +
           QStringLiteral(", файлов - ") + QString::number(run.files);
}

QString undoTitle() { return QStringLiteral("           Отмена обработки"); }

QString undoQuestion(const RunInfo& run) {
    QString line = runLine(run);
    line[0] = line[0].toUpper();
    QString text = QStringLiteral("Отменить обработку?\r\n\r\n") + line;
    if (!run.finished)
        text += QStringLiteral("\r\n(обработка была прервана: отменится то, что она успела)");
    return text + QStringLiteral("\r\n\r\nФайлы, изменённые после обработки, останутся как есть.");
}

QString nothingToUndoText() { return QStringLiteral("В этой папке нет обработки, которую можно отменить"); }

QString notStartedText(const fileio::Error& e) { return QStringLiteral("Отмена не начата: ") + e.reason; }

// warning is set exactly when something was left alone, and each such file gets a line with its
// name and reason. Lines are joined with CR LF.
QString undoSummaryText(const RunInfo& run, const UndoOutcome& o, bool* warning) {
    QStringList lines = {QStringLiteral("Обработка отменена:"),
                         runLine(run),
                         QString(),
                         QStringLiteral("восстановлено - ") + QString::number(o.restored),
                         QStringLiteral("удалено созданных - ") + QString::number(o.removed),
                         QStringLiteral("оставлено как есть - ") + QString::number(o.leftAlone.size())};
    *warning = !o.leftAlone.isEmpty();
    if (!o.leftAlone.isEmpty()) {
        lines << QString() << QStringLiteral("Эти файлы оставлены как есть:") << QString();
        for (const LeftAlone& l : o.leftAlone)
            lines << u'"' + l.name + QStringLiteral("\" - ") + l.reason;
    }
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace messages

}  // namespace verdaks::undo
