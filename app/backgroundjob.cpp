#include "app/backgroundjob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

namespace verdaks {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    if (!thread_)
        return;
    thread_->wait();
    delete thread_;
}

void BackgroundJob::start(std::function<void()> work) {
    if (thread_)
        return;
    thread_ = QThread::create(std::move(work));
    thread_->setObjectName(QStringLiteral("job"));
    connect(thread_, &QThread::finished, this, &BackgroundJob::onThreadFinished);
    thread_->start();
}

void BackgroundJob::onThreadFinished() {
    if (!thread_)
        return;  // finished by finishAnswering, its signal already on the way
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    Q_EMIT ended();
}

void BackgroundJob::awaitEnd(QObject* receiver) {
    if (!thread_)
        return;
    QEventLoop loop;
    connect(this, &BackgroundJob::ended, &loop, &QEventLoop::quit);
    loop.exec();
    if (!thread_)
        return;
    // Left early: the application quits.
    requestStop();
    finishAnswering(receiver);
}

void BackgroundJob::finishAnswering(QObject* receiver) {
    if (!thread_)
        return;
    disconnect(thread_, &QThread::finished, this, nullptr);
    // The work may be waiting for receiver's thread: its calls are answered
    // while it finishes the file in hand.
    while (!thread_->wait(QDeadlineTimer(5)))
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
    QCoreApplication::removePostedEvents(receiver, QEvent::MetaCall);
    delete thread_;
    thread_ = nullptr;
}

}  // namespace verdaks
