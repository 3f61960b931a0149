#pragma once
// The undo journal: what each writing run changed, kept in the user's data
// folder (never in the site's folders, which people upload as they are), so
// that a run can be taken back, also after a restart or a kill.
//
// One folder per run holds an index (written before each change) and the
// previous bytes of each page it replaced: a hard link to the old file where
// the journal lies on the same file system (the run renames a new file over
// the page, so the old one stays as it was), else a reflink, else a copy.
// An undo gives each file its previous bytes, time or name back only where
// it still holds exactly what the run left; it is itself a journaled run,
// and reaches each path only through the run's own folders.

#include "engine/files/fileio.h"
#include "engine/run/runrecorder.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace verdaks {
struct RunOrder;
}

namespace verdaks::undo {

// The journal's number of a run that is no mode of the window: the mending
// of links' letter case (an older build names it "обработка").
inline constexpr int kCaseFixRun = 9;

// What the journal keeps: the newest runs of each source folder, so that the
// runs of one site never push out another's; and, over all folders, a bound
// on its bytes, past which the oldest runs of any folder go first.
struct Limits {
    int runs = 20;                   // the newest runs kept of each source folder
    qint64 bytes = qint64(2) << 30;  // copies and indexes of all runs (hard links cost none)
    bool links = true;               // false: always copy (the tests of the bound)
};

// <the user's data folder>/verdaks/undo: the window's own data folder, and
// the same for verdaks-batch.
QString defaultFolder();

// What tells a run apart from others of its mode in a list: the text it
// looked for (or put in), or how many pages the check had that it mends.
struct RunSubject {
    QString text;  // at most kSubjectLength characters are kept
    int checkedPages = 0;
};
inline constexpr int kSubjectLength = 100;
// The subject of a run pressed with these texts: the text replace and
// delete look for, or the text an insert puts in; none for other modes.
RunSubject subjectOfPress(int mode, const QString& text1, const QString& text2);

// A run in the journal.
struct RunInfo {
    QString id;            // its folder's name
    qint64 sequence = 0;   // the journal's own count: runs are ordered by it (0: an older build's run)
    int mode = -1;         // the Mode it ran in; -1 for an undo
    QString undoes;        // an undo: the id of the run it took back
    QString sourceFolder;  // as the run had it, ending with "/"
    QString outputFolder;
    QDateTime started;      // UTC
    int files = 0;          // files it changed, renamed, made or removed
    bool finished = false;  // false: killed (undone as far as it went)
    bool stopped = false;   // ended by a stop (a signal) before its last file
    // An undo of this run that was cut off: the next undo of the run finishes it.
    QString interruptedUndo;
    int interruptedUndoFiles = 0;  // what that undo had restored
    RunSubject subject;            // empty in runs of older builds
};

// What an undo did.
struct LeftAlone {
    QString name;  // as the run's lists name it, or a path
    QString reason;
};
struct UndoOutcome {
    fileio::Error notStarted;  // the undo's own journal could not be written: nothing changed
    int restored = 0;          // files and folders given their previous bytes or names back
    int removed = 0;           // files and folders the run had made, removed
    int earlier = 0;           // restored by an undo of the run that was cut off, finished now
    int notReached = 0;        // stopped: the run's files the undo did not come to
    bool stopped = false;
    bool dryRun = false;
    bool unjournaled = false;  // no room for the undo's own journal: it cannot be taken back
    QList<LeftAlone> leftAlone;
};

// What an undo would change, told to a dry run.
struct UndoChange {
    enum class Kind { Restore, Remove, Rename };
    Kind kind = Kind::Restore;
    QString name;     // as the run's lists name it
    QString newName;  // Rename: the name it gets back
    QByteArray now;   // Restore: the bytes there now and those it gets back
    QByteArray old;
};

struct UndoOptions {
    bool dryRun = false;  // nothing written; onChange told instead
    std::function<void(const UndoChange&)> onChange;
    std::function<bool()> stopRequested;  // asked before each file
    // Told before each record how many of the run's files were reached.
    std::function<void(int filesReached)> progress;
};

class Journal;

class Store {
public:
    explicit Store(QString folder = defaultFolder(), Limits limits = {});
    const QString& folder() const { return folder_; }
    const Limits& limits() const { return limits_; }

    // The runs of sourceFolder that can be undone, newest first: neither
    // undone since nor without any change. An undo is one of them (taking it
    // back is a redo); one that was cut off is not, the run it undid is
    // (with interruptedUndo).
    QList<RunInfo> undoable(const QString& sourceFolder) const;
    // The same without the undos: the steps back the window offers.
    QList<RunInfo> stepsBack(const QString& sourceFolder) const;

    // Takes back the run: see the top of this file. The undo is journaled in
    // this store; one of the run cut off before is finished.
    UndoOutcome undo(const RunInfo& run, const UndoOptions& options = {});

    // Every run kept, oldest first (the tests).
    QList<RunInfo> allRuns() const;

    // The run folders left out since the last call, each named once in a
    // process: another user's, or writable by others.
    static QStringList takeWarnings();

private:
    friend class Journal;
    QString folder_;
    Limits limits_;
};

// The journal of one run, written as the run goes.
class Journal {
public:
    explicit Journal(Store& store);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Makes room (the oldest runs go), then the run's folder and index.
    fileio::Error start(int mode, const QString& sourceFolder, const QString& outputFolder,
                        const QString& undoes = {}, const RunSubject& subject = {});
    // Goes on with the journal of an undo that was cut off.
    fileio::Error resume(const QString& id);
    // Records nothing: for an undo on a disk with no room left even for its
    // journal, whose old bytes need none.
    void goWithout();
    // Each before its change; an error means the change must not be made.
    // readAsFile: the run has just read path as a regular file, no link.
    fileio::Error write(const QString& entry, const QString& path, const QList<QByteArrayView>& bytes,
                        bool readAsFile = false);
    // found: what the run has just found at path (a link not followed).
    fileio::Error move(const QString& entry, const QString& path, const QString& newPath,
                       const fileio::EntryFacts* found = nullptr);
    fileio::Error renameFolder(const QString& path, const QString& newPath);
    fileio::Error makeFolder(const QString& path);
    fileio::Error removeFile(const QString& entry, const QString& path);  // an undo's or a map's removal
    fileio::Error removeFolder(const QString& path);
    // The change just recorded was made.
    void done();
    // A change of a journal resumed was made before it was cut off.
    void doneEarlier(int seq);
    // The end; a run that changed nothing leaves no journal.
    void finish(bool stopped);
    const QString& id() const { return id_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    QString id_;
};

// The recorder of a writing run: every change journaled before it is made.
class JournalRecorder : public RunRecorder {
public:
    // runKind: what the journal names the run by, where it is not its mode.
    // subject: what the run's line in the list of runs names.
    explicit JournalRecorder(Store& store, std::optional<int> runKind = std::nullopt, RunSubject subject = {})
        : store_(store), runKind_(runKind), subject_(std::move(subject)) {}
    fileio::Error begin(const RunOrder& order) override;
    fileio::Error before(const PlannedChange& change) override;
    void after(const PlannedChange& change) override;
    void end(bool stopped) override;

private:
    Store& store_;
    std::optional<int> runKind_;
    RunSubject subject_;
    std::unique_ptr<Journal> journal_;
    QString current_;  // the working folder, for paths given relative to it
    QString absolute(const QString& path) const;
};

namespace messages {
QString modeName(int mode);  // "замена текста", …, "отмена обработки"
// "замена текста от 13.12.2026 19:30:05, файлов - 12, текст \"Москва\""
QString runLine(const RunInfo& run);
QString undoTitle();
QString undoQuestion(const RunInfo& run);
// The question for several runs, newest first, taken back one after another.
QString undoQuestion(const QList<RunInfo>& runs);
QString nothingToUndoText();
QString notStartedText(const fileio::Error& e);
// The summary, and its icon: a warning where files were left alone.
QString undoSummaryText(const RunInfo& run, const UndoOutcome& outcome, bool* warning);
// The same for several runs taken back one after another.
QString undoSummaryText(const QList<RunInfo>& runs, const UndoOutcome& outcome, bool* warning);
// A line of --undo-list and the window's list of runs.
QString listLine(const RunInfo& run);
QString foreignRunWarning(const QString& folder);
// Which runs the journal keeps: with --undo-list and the window's list.
QString keepRuleText(const Limits& limits = {});
}  // namespace messages

}  // namespace verdaks::undo
