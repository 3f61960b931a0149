#include "engine/run/batchrun.h"

#include "engine/files/fileio.h"
#include "engine/files/foldertree.h"
#include "engine/run/runfiles.h"
#include "engine/run/runoperation.h"
#include "engine/run/runpage.h"
#include "engine/text/pattern.h"
#include "engine/text/textkind.h"

#include <QSet>

#include <algorithm>
#include <memory>

// The driver of a run: it checks the press, selects and marks the files,
// hands each selected page to the mode's operation (textrun.cpp,
// namerun.cpp, linkrun.cpp, maprun.cpp), counts, and sums up. Every change
// goes through the run's file operations (runfiles.h), real or dry.

namespace verdaks {

void pressProcessButton(MainState& state, RunUi& ui, const QString& text1, const QString& text2) {
    state.findText = text1;
    state.replacementText = text2;
    state.changedCount = 0;
    ui.showProgress();
}

namespace {

std::unique_ptr<RunOperation> operationOf(Mode mode, RunPage& page) {
    switch (mode) {
    case Mode::ReplaceText:
    case Mode::InsertAtStart:
    case Mode::InsertAtEnd:
    case Mode::DeleteText:
    case Mode::FindText: return textOperation(page);
    case Mode::LowercaseFileNames: return nameOperation(page);
    case Mode::LowercaseLinks: return linkOperation(page);
    case Mode::SiteMap: return mapOperation(page);
    case Mode::ChangeCase: break;  // no run
    }
    return nullptr;
}

class Run {
public:
    Run(MainState& s, FileListSet& l, RunUi& u, const RunOrder& p, const RunOptions& o)
        : st(s),
          lists(l),
          ui(u),
          press(p),
          options(o),
          mode(p.mode),
          marked(o.marksIn.value_or(p.mode)),
          files(o.dryRun ? dryRunFiles(p.outputFolder) : realRunFiles()),
          page(s, u, p, o, *files),
          operation(operationOf(p.mode, page)) {}

    RunResult perform() {
        RunResult result;
        result.end = body();
        if (recording)
            options.recorder->end(stopped);
        result.failures = page.failures();
        result.stopped = stopped;
        ui.closeProgress();  // the common end
        return result;
    }

private:
    RunEnd body() {
        if (std::optional<RunEnd> end = operation->check())
            return *end;
        if (std::optional<RunEnd> end = prepare())
            return *end;
        const fileio::FolderScope folders(press.sourceFolder, press.outputFolder);
        removeStaleTemporaries();
        if (!processSelected())
            return RunEnd::TitleError;
        if (std::optional<RunEnd> end = operation->finish(lists.file1, stopped))
            return *end;
        showSummary();
        // The new names show in every list, and no marks are left.
        if (operation->renamesEntries() && !options.dryRun)
            lists.rereadAll(press.sourceFolder);
        return RunEnd::Summary;
    }

    // The list, the selection and the recorder, before any file is looked at.
    std::optional<RunEnd> prepare() {
        // A run works only on the files that the list showed at the press.
        if (lists.file1.folder() != press.sourceFolder || lists.file1.entries() != press.entries) {
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(), messages::listOutOfDateText());
            return RunEnd::ListOutOfDate;
        }
        markSelection();
        if (st.selectedCount == 0) {
            ui.showMessage(MessageIcon::Error, messages::noSelectionTitle(), messages::noSelectionText());
            return RunEnd::NoSelection;
        }
        if (writesOutput(mode) && options.recorder) {
            if (fileio::Error e = options.recorder->begin(press)) {
                ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                               messages::notStartedText(e.reason));
                return RunEnd::NotStarted;
            }
            recording = true;
            page.record(options.recorder);
        }
        return std::nullopt;
    }

    // Points the result lists at the source folder, every selected file
    // marked as not counted.
    void markSelection() {
        st.remainingCount = 0;
        st.selectedCount = 0;
        lists.pointResultListsAt(press.sourceFolder);
        FileList& file1 = lists.file1;
        // The files selected at the press, whatever was clicked since.
        if (!selectionOfPress(file1)) {
            file1.clearSelection();
            for (const int i : press.selected)
                file1.setSelected(i, true);
        }
        lists.file2[marked].setRangeSelected(0, file1.count() - 1, false);
        for (const int i : press.selected) {
            ++st.remainingCount;
            lists.file3[marked].setSelected(i, true);
        }
        st.selectedCount = st.remainingCount;
    }

    bool selectionOfPress(const FileList& file1) const {
        if (file1.selectedCount() != int(press.selected.size()))
            return false;
        return std::all_of(press.selected.begin(), press.selected.end(),
                           [&](int i) { return file1.isSelected(i); });
    }

    // What a run killed in the middle of a write left behind goes now,
    // before this run writes into the same folder (the source folder's
    // listing already tells whether there is anything to look at), in every
    // folder the selected files lie in.
    void removeStaleTemporaries() {
        const FileList& file1 = lists.file1;
        if (!writesOutput(mode) || (press.outputFolder == press.sourceFolder && !file1.leftoversSeen()))
            return;
        QSet<QString> folders;
        for (int i = 0; i < file1.count(); ++i)
            if (file1.isSelected(i))
                folders.insert(fileio::folderPart(file1.entry(i)));
        for (const QString& f : folders)
            files->removeStaleTemporaries(press.outputFolder + f);
    }

    // Every selected file, in list order, until the user stops; false when
    // a page stopped the run.
    bool processSelected() {
        FileList& counted = lists.file2[marked];
        FileList& others = lists.file3[marked];
        for (const int i : press.selected) {
            if (ui.stopRequested()) {
                stopped = true;
                break;
            }
            --st.remainingCount;
            ui.updateProgress(st.selectedCount - st.remainingCount, st.selectedCount, st.remainingCount);
            page.start(lists.file1.entry(i));
            const RunOperation::Step step = operation->page(page);
            if (step == RunOperation::Step::StopRun)
                return false;
            if (step == RunOperation::Step::Stopped) {
                // The page in hand was left as it was: not looked at.
                ++st.remainingCount;
                stopped = true;
                break;
            }
            if (step == RunOperation::Step::NotSearched) {
                ++notSearched;
                if (page.failures().constLast().reason != messages::patternTooComplex())
                    notSearchedWhy = page.failures().constLast().reason;
            }
            if (step == RunOperation::Step::Counted) {
                ++st.changedCount;
                counted.setSelected(i, true);
                others.setSelected(i, false);
            }
        }
        return true;
    }

    void showSummary() {
        MessageIcon icon;
        QString text = messages::summaryText(mode, lists.file1.count(), st.selectedCount, st.changedCount,
                                             press.siteMapFormat, st.outputPath, &icon, options.reportHint,
                                             {notSearched, notSearchedWhy});
        if (stopped) {
            // The files not looked at count as "не обработано" and keep that mark.
            text += messages::stoppedText(st.remainingCount);
            icon = MessageIcon::Warning;
        }
        if (!page.notText().isEmpty())
            text += messages::notTextText(page.notText());
        ui.showMessage(icon, messages::summaryTitle(), text);
        page.reportFailures();
    }

    MainState& st;
    FileListSet& lists;
    RunUi& ui;
    const RunOrder& press;  // what the press asked for
    const RunOptions& options;
    const Mode mode;
    const Mode marked;                      // whose result lists get the marks
    const std::unique_ptr<RunFiles> files;  // on disk, or a dry run's
    RunPage page;                           // the page in hand
    const std::unique_ptr<RunOperation> operation;
    bool recording = false;  // the recorder began: it is told of every change
    bool stopped = false;
    int notSearched = 0;     // pages a find gave up on
    QString notSearchedWhy;  // a reason other than a pattern too complex, if any
};

}  // namespace

RunOrder orderOfPress(const MainState& state, const FileListSet& lists) {
    RunOrder order;
    order.mode = state.currentMode;
    order.sourceFolder = state.sourceFolder;
    order.outputFolder = state.outputFolder;
    order.siteAddress = state.siteAddress;
    order.siteMapFormat = state.siteMapFormat;
    order.siteMapHeader = state.firstTextByMode[Mode::SiteMap];
    order.siteMapFooter = state.secondTextByMode[Mode::SiteMap];
    order.matchRule = state.matchRule;
    const FileList& file1 = lists.file1;
    order.entries = file1.entries();
    order.selected.reserve(file1.selectedCount());
    for (int i = 0; i < file1.count(); ++i)
        if (file1.isSelected(i))
            order.selected.append(i);
    return order;
}

RunResult runBatch(MainState& state, FileListSet& lists, RunUi& ui, const RunOrder& order,
                   const RunOptions& options) {
    if (!hasRun(order.mode)) {
        ui.closeProgress();
        return {RunEnd::NoText, {}, false};
    }
    return Run(state, lists, ui, order, options).perform();
}

RunResult runBatch(MainState& state, FileListSet& lists, RunUi& ui, const RunOptions& options) {
    return runBatch(state, lists, ui, orderOfPress(state, lists), options);
}

}  // namespace verdaks
