/*
 * Implements the two RunFiles doors. RealFiles asks the recorder through tell before each change,
 * makes the change through fileio, and reports it through told only when it succeeds. DryFiles
 * tells the same changes but touches nothing on disk. It keeps sets of the names its renames would
 * take and free, so later existence and clash checks answer as the disk would after the real
 * renames. Both pass made_ to makeOutputFolders, and DryFiles also reads it. A change is told only
 * after record has set a recorder.
 */
#include "engine/run/runfiles.h"

#include "engine/files/foldertree.h"

#include <cerrno>

namespace verdaks {

// Only kind, entry and the paths are set; bytes, encoding and the rest keep their defaults.
PlannedChange plannedChange(PlannedChange::Kind kind, const QString& entry, const QString& path,
                            const QString& newPath) {
    PlannedChange change;
    change.kind = kind;
    change.entry = entry;
    change.path = path;
    change.newPath = newPath;
    return change;
}

namespace {

class RealFiles final : public RunFiles {
public:
    fileio::Error readPage(const QString& path, QByteArray& buffer, bool inPlace,
                           fileio::ReadFacts* facts) override {
        // An in-place read makes the file writable and fills facts; any other read leaves facts
        // untouched.
        return inPlace ? fileio::readWholeFileMakingWritable(path, buffer, facts)
                       : fileio::readWholeFile(path, buffer);
    }
    void makeWritable(const QString& path, bool* regularFile,
                      std::optional<fileio::EntryFacts>* found) override {
        fileio::EntryFacts facts;
        // Facts are gathered only when the caller asks, and copied into found after the call.
        fileio::clearReadOnly(path, regularFile, found ? &facts : nullptr);
        if (found)
            *found = facts;
    }
    void removeStaleTemporaries(const QString& folder) override { fileio::removeStaleTemporaries(folder); }

    fileio::Error makeFolders(const QString& sourceRoot, const QString& outputRoot, const QString& relative,
                              const QString& entry) override {
        // The first hook asks before each folder is made, and its error stops the making; the
        // second reports the folder once it is made.
        const fileio::FolderHooks hooks{
            [&](const QString& path) {
                return tell(plannedChange(PlannedChange::Kind::MakeFolder, entry, path));
            },
            [&](const QString& path) { told(plannedChange(PlannedChange::Kind::MakeFolder, entry, path)); },
            false};
        return fileio::makeOutputFolders(sourceRoot, outputRoot, relative, made_, &hooks);
    }

    fileio::Error write(const PlannedChange& change, std::initializer_list<QByteArrayView> chunks,
                        const fileio::ReadFacts* known, fileio::FileId* written, bool* refused) override {
        // refused is set only when the recorder said no, so a failed write on disk leaves it as
        // the caller set it.
        if (fileio::Error e = tell(change)) {
            *refused = true;
            return e;
        }
        return done(change, fileio::writeFileSafely(change.path, chunks, known, written));
    }
    fileio::Error move(const PlannedChange& change, bool fromIsFile) override {
        if (fileio::Error e = tell(change))
            return e;
        return done(change, fileio::moveFileNoReplace(change.path, change.newPath, fromIsFile));
    }
    fileio::Error renameFolder(const PlannedChange& change, const QString& newName) override {
        if (fileio::Error e = tell(change))
            return e;
        return done(change, fileio::renameFolderNoReplace(change.path, newName));
    }
    fileio::Error remove(const PlannedChange& change) override {
        if (fileio::Error e = tell(change))
            return e;
        return done(change, fileio::removeFile(change.path));
    }

private:
    // Only a change that was made is told as made.
    fileio::Error done(const PlannedChange& change, fileio::Error e) const {
        // A failed change is never reported through after.
        if (!e)
            told(change);
        return e;
    }
};

// Nothing is written, moved, made or made writable, and no temporary file
// is cleared: each change is told and then taken as made.
class DryFiles final : public RunFiles {
public:
    explicit DryFiles(const QString& outputRoot) : outputRoot_(outputRoot) {}

    fileio::Error readPage(const QString& path, QByteArray& buffer, bool inPlace,
                           fileio::ReadFacts* facts) override {
        // In place, only the file's id is gathered; RunPage's check of pages already changed
        // relies on it, and no file is made writable.
        return fileio::readWholeFile(path, buffer, inPlace && facts ? &facts->id : nullptr);
    }
    void makeWritable(const QString&, bool*, std::optional<fileio::EntryFacts>*) override {}
    void removeStaleTemporaries(const QString&) override {}

    fileio::Error makeFolders(const QString& sourceRoot, const QString& outputRoot, const QString& relative,
                              const QString& entry) override {
        // There is no after-hook, since a dry folder is told only before it would be made.
        const fileio::FolderHooks hooks{
            [&](const QString& path) {
                return tell(plannedChange(PlannedChange::Kind::MakeFolder, entry, path));
            },
            nullptr, true};
        return fileio::makeOutputFolders(sourceRoot, outputRoot, relative, made_, &hooks);
    }

    // A dry write that passes the recorder never calls after, and refused is true exactly when
    // tell failed.
    fileio::Error write(const PlannedChange& change, std::initializer_list<QByteArrayView>,
                        const fileio::ReadFacts*, fileio::FileId*, bool* refused) override {
        fileio::Error e = tell(change);
        *refused = bool(e);
        return e;
    }
    fileio::Error move(const PlannedChange& change, bool) override { return rename(change); }
    fileio::Error renameFolder(const PlannedChange& change, const QString&) override {
        return rename(change);
    }
    // A dry removal checks nothing on disk and leaves the taken and freed names as they were.
    fileio::Error remove(const PlannedChange& change) override { return tell(change); }

private:
    // The clash a real rename would meet is found before it is told, so
    // that only what a real run renames is told.
    fileio::Error rename(const PlannedChange& change) {
        // The clash is checked before telling, so the recorder never hears of a rename the real
        // run would fail.
        if (fileio::Error e = clash(change.path, change.newPath))
            return e;
        if (fileio::Error e = tell(change))
            return e;
        // Order matters when from equals to: the name is freed, then taken again, and ends up
        // taken.
        taken_.remove(change.path);
        freed_.insert(change.path);
        freed_.remove(change.newPath);
        taken_.insert(change.newPath);
        return {};
    }

    // What a real rename of from to to would fail with (a clash, or nothing
    // at from), as far as names can tell.
    fileio::Error clash(const QString& from, const QString& to) const {
        // A missing source fails as the system would, with ENOENT.
        if (!exists(from))
            return {ENOENT, fileio::describe(ENOENT)};
        // A name an earlier dry rename took clashes, even though nothing stands there on disk.
        if (taken_.contains(to))
            return {fileio::kClash, fileio::describe(fileio::kClash)};
        const std::optional<fileio::FileId> there = fileio::entryId(to);
        // A name freed by an earlier dry rename, or absent on disk, is free.
        if (freed_.contains(to) || !there)
            return {};
        // The same file under another letter case, where the file system
        // ignores case, is no clash unless the folder has an entry of that
        // very name.
        if (there == fileio::entryId(from) && !fileio::listedExactly(to))
            return {};
        return {fileio::kClash, fileio::describe(fileio::kClash)};
    }

    // Checked in order: names taken, names freed, folders made, then the disk.
    bool exists(const QString& path) const {
        if (taken_.contains(path))
            return true;
        if (freed_.contains(path))
            return false;
        // made_ holds paths relative to the output root and ending in "/": with root "/o/", the
        // path "/o/a/b" is looked up as "a/b/".
        if (path.startsWith(outputRoot_) && made_.contains(path.mid(outputRoot_.size()) + u'/'))
            return true;
        return fileio::entryId(path).has_value();
    }

    QString outputRoot_;
    QSet<QString> taken_;  // names the run's renames would have taken
    QSet<QString> freed_;  // ... and freed
};

}  // namespace

std::unique_ptr<RunFiles> realRunFiles() { return std::make_unique<RealFiles>(); }

// outputRoot must be the run's output folder for the made-folder lookup in exists to match.
std::unique_ptr<RunFiles> dryRunFiles(const QString& outputRoot) {
    return std::make_unique<DryFiles>(outputRoot);
}

}  // namespace verdaks
