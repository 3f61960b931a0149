#pragma once
// The batch run of the process button: the press that prepares it, and the
// run itself over the selected files of File1, with the per-file operation
// of the mode, the marks in the result lists and the summary message.
//
// The run talks to its user only through RunUi, which the window, the
// command-line program and the tests each supply.

#include "engine/files/filelist.h"
#include "engine/run/runrecorder.h"
#include "engine/run/runtexts.h"
#include "engine/state/mainstate.h"
#include "engine/text/pageencoding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace verdaks {

class RunUi {
public:
    virtual ~RunUi() = default;
    virtual void showProgress() = 0;
    virtual void updateProgress(int done, int total, int remaining) = 0;
    virtual void closeProgress() = 0;
    virtual void showMessage(MessageIcon icon, const QString& title, const QString& text) = 0;
    // A file could not be read, written, moved or replaced; the run goes on.
    virtual void fileFailed(const QString& fileName, const QString& reason) {
        Q_UNUSED(fileName);
        Q_UNUSED(reason);
    }
    // Asked before each file: true ends the run there (the file before it
    // was finished; no file is left half-changed). May be called from the
    // thread that runs the run.
    virtual bool stopRequested() { return false; }
    // Asked again and again while one page is in hand (a long search of a
    // pattern): whether a stop was asked; true ends the run at once, that
    // page left as it was. From the thread that runs the run; cheap, and
    // without effect of its own.
    virtual bool stopPending() { return false; }
};

enum class RunEnd {
    Summary,         // the summary was shown
    NoText,          // stopped at the text check
    NoSelection,     // stopped: no file selected
    TitleError,      // stopped at a page whose <title> is not closed
    MapNotWritten,   // the site map could not be written
    ListOutOfDate,   // File1 does not show the source folder
    BadSiteAddress,  // stopped: sitemap.xml needs an http(s) address ending with "/"
    NothingToMap,    // stopped: no selected page can go into sitemap.xml
    MapStopped,      // the user stopped a site-map run: no map written
    NotStarted,      // the recorder could not begin: nothing was changed
    BadPattern,      // stopped: the pattern or its replacement does not compile
};

struct RunResult {
    RunEnd end = RunEnd::Summary;
    QList<FileFailure> failures;
    bool stopped = false;  // the user stopped it: the files after were not looked at
};

// What a press of the process button asks for, taken at the press: the
// run that follows a second later does exactly this, whatever was clicked
// in between. The two texts travel in MainState as ever.
struct RunOrder {
    Mode mode = Mode::ReplaceText;
    QString sourceFolder;
    QString outputFolder;
    QString siteAddress;
    int16_t siteMapFormat = 0;
    QString siteMapHeader;  // the site map's texts as they stood
    QString siteMapFooter;
    MatchRule matchRule;  // the two ticks: replace, delete and find only
    QStringList entries;  // File1's entries
    QList<int> selected;  // the rows of File1 that were selected, in order
};

// The press, after the window has disabled the button and (for a site map)
// rewritten the settings file: takes the two texts and shows the progress
// window. The run itself follows with runBatch.
void pressProcessButton(MainState& state, RunUi& ui, const QString& text1, const QString& text2);

struct RunOptions {
    // Every page read in this encoding instead of each page's own.
    std::optional<PageEncoding> encoding;
    // Told of every change before it is made (see runrecorder.h).
    RunRecorder* recorder = nullptr;
    // The run over file operations that write nothing (see runfiles.h):
    // each change is told to the recorder and then taken as made, a
    // rename's clash found as the real run would meet it.
    bool dryRun = false;
    // The summary of a run that left files alone points at the result list
    // (a preview's marks go elsewhere: it asks for the summary without).
    bool reportHint = true;
    // A run of lower-case links makes each page's new bytes with this
    // instead of lowering its links (the mending of their case), given the
    // page's encoding where the run knows it (UTF-8 for a UTF-16 page,
    // which it is given as UTF-8); returns whether a link changed.
    std::function<bool(const QString& entry, QByteArrayView raw, QByteArray& out, std::optional<PageEncoding> encoding)>
        rewriteLinks;
    // The mode whose result lists the run marks, where not its own (the
    // mending of links' case marks the lists its check marked).
    std::optional<Mode> marksIn;
};

// The mode, folders, site-map options and selection of the window now.
RunOrder orderOfPress(const MainState& state, const FileListSet& lists);

// The whole run of order, up to and including closing the progress window.
// A File1 that no longer lists what it listed at the press stops the run
// with a message; a selection changed since is put back.
RunResult runBatch(MainState& state, FileListSet& lists, RunUi& ui, const RunOrder& order,
                   const RunOptions& options = {});
// The same with the order taken now (a press and its run at once).
RunResult runBatch(MainState& state, FileListSet& lists, RunUi& ui, const RunOptions& options = {});

}  // namespace verdaks
