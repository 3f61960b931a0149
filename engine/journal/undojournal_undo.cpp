// The undo itself: a run's changes taken back, newest first, each only
// where the file is still as the run left it, and only in the run's folders.

#include "engine/journal/undojournal.h"

#include "engine/journal/undojournal_internal.h"

#include "engine/run/batchrun.h"

#include <QHash>

#include <cerrno>

namespace verdaks::undo {

using namespace detail;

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

}  // namespace verdaks::undo
