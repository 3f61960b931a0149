// The process button and the run that Timer1 starts one second later,
// through the batch engine on a thread of its own, with the progress window
// and the messages.

#include "app/controls.h"
#include "app/form1.h"
#include "app/form1_runui.h"
#include "engine/journal/undojournal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <utility>

namespace verdaks {

namespace {

// Eats the clicks, keys and wheel turns of the controls whose use would
// change what a pressed run works on (its mode, folders, file list and
// selection) or what it marks (the result lists), from the press to the end
// of the run. They keep their look; every other control works as usual.
class RunInputHold : public QObject {
public:
    explicit RunInputHold(Form1& form) : QObject(&form), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!form_.runPending())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu: return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Tab still takes the focus on: it changes nothing.
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        case QEvent::Wheel: return watched == form_.Combo1;  // a turn would choose another mask
        default: return false;
        }
    }

private:
    Form1& form_;
};

}  // namespace

void Form1::holdRunInputs() {
    if (runInputHold_)
        return;
    runInputHold_ = new RunInputHold(*this);
    QList<QWidget*> held{Label2, Label3, File1, File1->viewport(), Combo1, Command3, Command6, Check1};
    for (ModeButton* button : Option1)
        held << button;
    for (ClickLabel* box : Label12)
        held << box;
    // The result lists are the run's to mark: a click there meanwhile would
    // be overwritten by the run's marks.
    for (int m = 0; m < kRunModeCount; ++m)
        held << File2[m] << File2[m]->viewport() << File3[m] << File3[m]->viewport();
    for (QWidget* w : held)
        w->installEventFilter(runInputHold_);
}

void Form1::holdForJob() {
    Command2->setEnabled(false);
    Command7->setEnabled(false);
    Command8->setEnabled(false);
    Command9->setEnabled(false);
    holdRunInputs();
}

void Form1::releaseAfterJob() {
    Command2->setEnabled(true);
    Command9->setEnabled(true);
    Command8->setEnabled(writesOutput(state.currentMode));
    updateUndoButton();
}

bool Form1::awaitJob(const std::function<void()>& work, OnClose onClose) {
    holdForJob();
    sideWork_ = true;
    closeStopsJob_ = onClose == OnClose::Stop;
    runUi_->job().start(work);
    runUi_->job().awaitEnd(this);
    sideWork_ = false;
    closeStopsJob_ = true;
    releaseAfterJob();
    if (closeAfterJob_) {
        close();
        return false;
    }
    return true;
}

void Form1::onCommand2Click() {
    // Prepares a run: the button waits, and what the run works on is taken
    // now: the texts, the mode, the folders, the site map's options and the
    // selection. The run itself comes with Timer1 once the progress window
    // is on the screen, and does what was pressed.
    if (runPending())
        return;
    if (!runUi_)
        runUi_ = std::make_unique<RunUiAdapter>(*this);
    // Command7: the journal of the run under way is not complete yet;
    // Command8: a preview of a run under way would show its half-done pages.
    holdForJob();
    if (state.currentMode == Mode::SiteMap) {
        // The address as the box shows it, also when the press came from
        // the keyboard without leaving the box.
        state.siteAddress = Text5->text();
        saveSettings();
    }
    Timer1->start();
    pressProcessButton(state, *runUi_, boxText(Text1), boxText(Text2));
    pendingRun_ = orderOfPress(state, lists);
}

void Form1::onTimer1Timer() {
    // Starts the run of the last press, exactly once.
    Timer1->stop();
    if (!pendingRun_ || runUi_->running())
        return;
    if (QApplication::activeModalWidget()) {
        // A dialog is open: the run waits until it is closed.
        Timer1->start();
        return;
    }
    // The pending order keeps the controls held until the run, messages
    // and all, has ended.
    beginListWatch();
    setResultMarks(pendingRun_->mode, ResultMarks::Run);
    // Every run that writes keeps its undo journal; the recorder lives
    // until the run's thread has ended.
    RunOptions options;
    if (writesOutput(pendingRun_->mode)) {
        undoStore_ = undo::Store();  // the data folder as it is now
        runJournal_ = std::make_unique<undo::JournalRecorder>(
            undoStore_, std::nullopt,
            undo::subjectOfPress(int(pendingRun_->mode), state.findText, state.replacementText));
        options.recorder = runJournal_.get();
    }
    runUi_->start(*pendingRun_, options);
}

void Form1::onRunEnded() {
    runUi_->end();
    runJournal_.reset();
    if (closeAfterJob_)
        listProblem_.reset();  // closing: nothing more of the run is shown
    endListWatch();
    pendingRun_.reset();
    releaseAfterJob();
    if (closeAfterJob_)
        close();
}

void Form1::RunUiAdapter::showProgress() {
    if (job_)
        job_->deleteLater();
    job_ = new BackgroundJob(&form_);
    delete form_.form2_;
    form_.form2_ = new Form2();
    QObject::connect(form_.form2_, &Form2::stopRequested, job_, &BackgroundJob::requestStop);
    form_.form2_->showNow();
}

void Form1::RunUiAdapter::start(const RunOrder& order, const RunOptions& options) {
    state_ = form_.state;
    lists_.assign(form_.lists);
    onCopies_ = true;
    QObject::connect(job_, &BackgroundJob::ended, &form_, &Form1::onRunEnded);
    job_->start([this, order, options] { runBatch(state_, lists_, *this, order, options); });
}

void Form1::RunUiAdapter::requestStop() {
    job_->requestStop();
    if (form_.form2_)
        form_.form2_->showStopping();
}

void Form1::RunUiAdapter::end() {
    takeOver();
    onCopies_ = false;
}

void Form1::RunUiAdapter::abandon(bool stop) {
    if (!running())
        return;
    QObject::disconnect(job_, &BackgroundJob::ended, &form_, nullptr);
    form_.closeAfterJob_ = true;
    if (stop)
        job_->requestStop();
    job_->finishAnswering(&form_);
    onCopies_ = false;
}

void Form1::RunUiAdapter::onWindowThread(const std::function<void()>& work) {
    if (QThread::currentThread() == form_.thread())
        work();
    else
        QMetaObject::invokeMethod(&form_, work, Qt::BlockingQueuedConnection);
}

void Form1::RunUiAdapter::updateProgress(int done, int total, int remaining) {
    bool post;
    {
        const QMutexLocker lock(&progressMutex_);
        progress_ = {done, total, remaining};
        post = !std::exchange(progressPosted_, true);
    }
    if (post)
        QMetaObject::invokeMethod(
            &form_, [this] { showLatestProgress(); }, Qt::QueuedConnection);
    if (form_.beforeFileHook)
        form_.beforeFileHook(done);
}

void Form1::RunUiAdapter::showLatestProgress() {
    Progress p;
    {
        const QMutexLocker lock(&progressMutex_);
        p = progress_;
        progressPosted_ = false;
    }
    if (form_.form2_)
        form_.form2_->updateProgress(p.done, p.total, p.remaining);
}

void Form1::RunUiAdapter::closeProgress() {
    onWindowThread([this] {
        // The keyboard goes back to the main window, not to wherever the
        // window system puts it.
        const bool hadKeyboard = form_.form2_ && form_.form2_->isActiveWindow();
        delete form_.form2_;
        if (hadKeyboard && !form_.closeAfterJob_)
            form_.activateWindow();
    });
}

void Form1::RunUiAdapter::showMessage(MessageIcon icon, const QString& title, const QString& text) {
    onWindowThread([&] {
        // The window shows the marks as the run has them when it speaks.
        takeOver();
        if (!form_.closeAfterJob_)
            form_.message(icon, title, text);
    });
}

void Form1::RunUiAdapter::takeOver() {
    if (!onCopies_)
        return;  // a run on the window's own thread works on the window's lists
    form_.lists.assign(lists_);
    MainState& s = form_.state;
    s.findText = state_.findText;
    s.replacementText = state_.replacementText;
    s.changedCount = state_.changedCount;
    s.selectedCount = state_.selectedCount;
    s.remainingCount = state_.remainingCount;
    s.currentFileName = state_.currentFileName;
    s.sourcePath = state_.sourcePath;
    s.outputPath = state_.outputPath;
}

}  // namespace verdaks
