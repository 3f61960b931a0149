#pragma once
// The file operations of a run, as one door: the real one makes each change
// on disk, the dry one makes none and answers from what the run would have
// made (the folders made, the names taken and freed by its renames). Both
// tell the recorder of each change before it is made, so a dry run names
// exactly the changes the real run makes, and decides alike where a rename
// would meet a clash. What only the disk can tell (a full disk, a folder
// without write permission) a dry run does not foresee.

#include "engine/files/fileio.h"
#include "engine/run/runrecorder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <initializer_list>
#include <memory>

namespace verdaks {

class RunFiles {
public:
    virtual ~RunFiles() = default;

    // Each change from now on is told to recorder first (none: told to
    // nobody).
    void record(RunRecorder* recorder) { recorder_ = recorder; }

    // The page at path into buffer. inPlace: the page is its own output,
    // made writable by its read, and facts (when given) gets what the read
    // learnt for the write that follows.
    virtual fileio::Error readPage(const QString& path, QByteArray& buffer, bool inPlace,
                                   fileio::ReadFacts* facts) = 0;
    // An output path that is not the page read is made writable before it
    // is written; regularFile (when given) tells whether a regular file is
    // there, found (when given) gets what is there as lookAt(path, false)
    // tells it, where the disk was looked at.
    virtual void makeWritable(const QString& path, bool* regularFile,
                              std::optional<fileio::EntryFacts>* found = nullptr) = 0;
    // What a run killed in the middle of a write left in folder.
    virtual void removeStaleTemporaries(const QString& folder) = 0;
    // outputRoot + relative (a folder part) exists, made like the source's
    // folders where missing; each folder made is a change of entry.
    virtual fileio::Error makeFolders(const QString& sourceRoot, const QString& outputRoot,
                                      const QString& relative, const QString& entry) = 0;
    // change (WriteFile) gets chunks; known: the facts of the read of this
    // very path, written (when given) gets the new file. refused: the
    // recorder refused it (nothing was tried).
    virtual fileio::Error write(const PlannedChange& change, std::initializer_list<QByteArrayView> chunks,
                                const fileio::ReadFacts* known, fileio::FileId* written, bool* refused) = 0;
    // change (MoveFile): never replacing; fromIsFile: a regular file is
    // known to be at its path.
    virtual fileio::Error move(const PlannedChange& change, bool fromIsFile) = 0;
    // change (RenameFolder) to the name newName, never replacing.
    virtual fileio::Error renameFolder(const PlannedChange& change, const QString& newName) = 0;
    // change (RemoveFile).
    virtual fileio::Error remove(const PlannedChange& change) = 0;

protected:
    fileio::Error tell(const PlannedChange& change) const {
        return recorder_ ? recorder_->before(change) : fileio::Error{};
    }
    void told(const PlannedChange& change) const {
        if (recorder_)
            recorder_->after(change);
    }

    RunRecorder* recorder_ = nullptr;
    QSet<QString> made_;  // output folders (relative, with "/") known to exist
};

// The file operations on disk.
std::unique_ptr<RunFiles> realRunFiles();
// The file operations of a dry run whose output folder is outputRoot.
std::unique_ptr<RunFiles> dryRunFiles(const QString& outputRoot);

// A change of kind to path, of the File1 entry entry.
PlannedChange plannedChange(PlannedChange::Kind kind, const QString& entry, const QString& path,
                            const QString& newPath = QString());

}  // namespace verdaks
