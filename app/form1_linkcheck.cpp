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
#include <QSet>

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
    // Kept until the result window is on the screen: the window's thread
    // still has the marks and the table to make.
    void closeProgress() override {}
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
    if (checkEndHook)
        checkEndHook();
    const Mode mode = state.currentMode;
    linkcheck::markResults(lists, mode, source, pages, outcome.pagesWithProblems);
    setResultMarks(mode, ResultMarks::LinkCheck);
    if (!outcome.failures.isEmpty()) {
        runUi_->closeProgress();
        message(MessageIcon::Error, messages::processingErrorTitle(), messages::failuresText(outcome.failures));
    }
    LinkCheckWindow window(source, outcome, this);
    connect(&window, &LinkCheckWindow::shown, this, [this, &window] {
        // The keyboard goes to the result, not back to the main window.
        const bool hadKeyboard = form2_ && form2_->isActiveWindow();
        delete form2_;
        if (hadKeyboard)
            window.activateWindow();
    });
    linkCheck_ = &window;
    const bool mend = window.exec() == QDialog::Accepted;
    linkCheck_ = nullptr;
    delete form2_;  // a result window that never showed
    if (mend)
        startCaseFix(pages, outcome.caseOnlyPages, mode);
}

void Form1::startCaseFix(const QStringList& checked, const QStringList& caseOnly, Mode marksIn) {
    // As a press of the process button and its run at once, journaled as
    // the mending it is. It goes over the pages the check went over, so
    // that the selection stays the user's and its marks replace the
    // check's in the same lists; only the pages with case-only links are
    // rewritten (the others are read, and left as they are).
    if (runPending() || lists.file1.folder() != state.sourceFolder)
        return;
    linkcheck::CaseFix fix = linkcheck::caseFixRun(state.sourceFolder, lists.file1.entries(), checked);
    const QSet<QString> mendable(caseOnly.begin(), caseOnly.end());
    fix.options.rewriteLinks = [mend = std::move(fix.options.rewriteLinks), mendable](
                                   const QString& entry, QByteArrayView raw, QByteArray& out,
                                   std::optional<PageEncoding> encoding) {
        if (mendable.contains(entry))
            return mend(entry, raw, out, encoding);
        out = raw.toByteArray();  // the same bytes: nothing is written
        return false;
    };
    fix.options.marksIn = marksIn;
    holdRunInputs();
    Command2->setEnabled(false);
    Command8->setEnabled(false);
    Command9->setEnabled(false);
    pressProcessButton(state, *runUi_, QString(), QString());
    pendingRun_ = fix.order;
    beginListWatch();
    setResultMarks(marksIn, ResultMarks::CaseFix);
    undoStore_ = undo::Store();
    runJournal_ = std::make_unique<undo::JournalRecorder>(undoStore_, undo::kCaseFixRun,
                                                          undo::RunSubject{{}, int(checked.size())});
    fix.options.recorder = runJournal_.get();
    runUi_->start(fix.order, fix.options);
}

}  // namespace verdaks
