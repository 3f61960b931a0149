// "Проверить ссылки": the check of the selected pages' links on a thread of
// its own (the progress window and "Остановить" as for a run), the marks
// in the result lists as a find makes them, the result window, and from
// there "Исправить регистр", a run of its own that the undo takes back.

#include "app/form1.h"
#include "app/form1_runui.h"
#include "app/linkcheckwindow.h"
#include "engine/journal/undojournal.h"
#include "engine/run/linkcheck.h"

#include <QPushButton>

namespace verdaks {

namespace {

// The check's view of the window: the progress window it was shown, the
// stop, and the pages that could not be read kept for one message.
class CheckUi : public RunUi {
public:
    explicit CheckUi(RunUi& window) : window_(window) {}
    void showProgress() override {}  // shown at the press, on the window's thread
    void updateProgress(int done, int total, int remaining) override {
        window_.updateProgress(done, total, remaining);
    }
    void closeProgress() override { window_.closeProgress(); }
    bool stopRequested() override { return window_.stopRequested(); }
    void showMessage(MessageIcon, const QString&, const QString&) override {}

private:
    RunUi& window_;
};

}  // namespace

void Form1::onCommand9Click() {
    if (runPending() || !hasRun(state.currentMode))
        return;
    if (!runUi_)
        runUi_ = std::make_unique<RunUiAdapter>(*this);
    const QString source = state.sourceFolder;
    const QStringList pages = lists.file1.selectedEntries();
    if (pages.isEmpty()) {
        message(MessageIcon::Error, messages::noSelectionTitle(), messages::noSelectionText());
        return;
    }
    runUi_->showProgress();
    CheckUi ui(*runUi_);
    linkcheck::Outcome outcome;
    if (!awaitJob([&] { outcome = linkcheck::checkPages(source, pages, ui); }))
        return;
    linkcheck::markResults(lists, state.currentMode, source, pages, outcome.pagesWithProblems);
    if (!outcome.failures.isEmpty())
        message(MessageIcon::Error, messages::processingErrorTitle(), messages::failuresText(outcome.failures));
    LinkCheckWindow window(source, outcome, this);
    linkCheck_ = &window;
    const bool mend = window.exec() == QDialog::Accepted;
    linkCheck_ = nullptr;
    if (mend)
        startCaseFix(outcome.caseOnlyPages);
}

void Form1::startCaseFix(const QStringList& pages) {
    // As a press of the process button and its run at once, journaled as
    // the mending it is.
    if (runPending() || lists.file1.folder() != state.sourceFolder)
        return;
    linkcheck::CaseFix fix = linkcheck::caseFixRun(state.sourceFolder, lists.file1.entries(), pages);
    holdRunInputs();
    Command2->setEnabled(false);
    Command8->setEnabled(false);
    Command9->setEnabled(false);
    pressProcessButton(state, *runUi_, QString(), QString());
    pendingRun_ = fix.order;
    beginListWatch();
    undoStore_ = undo::Store();
    runJournal_ = std::make_unique<undo::JournalRecorder>(undoStore_, undo::kCaseFixRun);
    fix.options.recorder = runJournal_.get();
    runUi_->start(fix.order, fix.options);
}

}  // namespace verdaks
