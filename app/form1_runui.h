#pragma once
// The engine's view of the main window during a run: the progress window
// and the messages. Private to the window's sources.
//
// The run works on a thread of its own, so that the window keeps drawing
// and answering; the engine knows nothing of it. What the run changes (the
// run's fields of MainState; the result lists it points, marks and reads
// again) the list views paint from, so the run never touches the window's
// own: it works on copies taken at its start, and the window takes them
// over whenever the run's thread waits for it, before each message and at
// the end. Each side touches the copies only while the other cannot: the
// run's thread from its start until it waits in a blocking call or ends,
// the window's thread while it waits or after it has ended. The controls
// that would change the lists are held during the run (runPending()), so
// the take-over loses nothing of the user's.

#include "app/backgroundjob.h"
#include "app/form1.h"
#include "app/form2.h"

#include <QMutex>

namespace verdaks {

class Form1::RunUiAdapter : public RunUi {
public:
    explicit RunUiAdapter(Form1& form) : form_(form) {}

    // The window's thread.
    // At the press: the progress window, and the press's job, with no stop
    // asked yet; its "Остановить" stops that job.
    void showProgress() override;
    // The job of the last press: a run, a dry run, a check or an undo.
    BackgroundJob& job() { return *job_; }
    // Copies the window's state and lists and runs order as the job's work;
    // Form1::onRunEnded follows when it has ended. A recorder in options is
    // told of the changes on the run's thread.
    void start(const RunOrder& order, const RunOptions& options = {});
    bool running() const { return job_ && job_->running(); }
    // The job ends before the next file.
    void requestStop();
    // After the run's job has ended: the window takes its state and lists.
    void end();
    // The window goes away during a job: it stops at the next file (or,
    // without stop, goes to its end) and is waited for, and nothing of it
    // is shown any more.
    void abandon(bool stop);

    // The run's thread.
    void updateProgress(int done, int total, int remaining) override;
    void closeProgress() override;
    void showMessage(MessageIcon icon, const QString& title, const QString& text) override;
    bool stopRequested() override { return job_ && job_->stopRequested(); }
    bool stopPending() override { return stopRequested(); }

private:
    struct Progress {
        int done = 0, total = 0, remaining = 0;
    };
    // Runs work on the window's thread and waits for it; from the window's
    // own thread, at once.
    void onWindowThread(const std::function<void()>& work);
    void showLatestProgress();
    void takeOver();

    Form1& form_;
    MainState state_;
    FileListSet lists_;
    // Made at each press, a child of the window; the one before goes when
    // the event loop next comes round, its end handled by then.
    BackgroundJob* job_ = nullptr;
    bool onCopies_ = false;  // a run works on state_ and lists_
    // The latest progress, and whether the window has yet to show it: a
    // fast run posts one update at a time instead of one per file.
    QMutex progressMutex_;
    Progress progress_;
    bool progressPosted_ = false;
};

}  // namespace verdaks
