#pragma once
// Work on a thread of its own while the window answers: a run, a preview's
// dry run, a check of links or an undo. One stop flag, which the work asks
// before each file, and one signal at its end.
//
// A job is made at the press, before its work is known, so that a stop
// asked in the progress window before the work begins is not lost.

#include <QObject>

#include <atomic>
#include <functional>

class QThread;

namespace verdaks {

class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(QObject* parent = nullptr);
    // Waits for the work, if any is still under way.
    ~BackgroundJob() override;

    // Starts work on a thread of its own, once; ended follows on the thread
    // this job belongs to.
    void start(std::function<void()> work);
    // From the start until ended is said.
    bool running() const { return thread_ != nullptr; }

    // The work ends after the file in hand. Any thread.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_.load(); }

    // Returns at the end, the window answering meanwhile, for a handler
    // that shows what the work found. The application quitting meanwhile
    // stops the work, and it is waited for as by finishAnswering.
    void awaitEnd(QObject* receiver);
    // Waits for the end without handling the user's events: the work's
    // blocking calls into receiver's thread are answered meanwhile, and
    // nothing it posted there afterwards is delivered. ended is not said.
    void finishAnswering(QObject* receiver);

Q_SIGNALS:
    void ended();

private:
    void onThreadFinished();

    std::atomic<bool> stop_{false};
    QThread* thread_ = nullptr;
};

}  // namespace verdaks
