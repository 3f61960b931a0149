#pragma once
// One copy of the program at a time: the first copy holds a lock file, a
// second one finds it held, asks the first to bring its window to the
// front, and ends before it shows or touches anything.

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace verdaks {

class SingleInstance {
public:
    // The lock named by VERDAKS_LOCK_FILE, else one in the user's runtime
    // (or temporary) folder.
    static QString defaultLockPath();

    explicit SingleInstance(const QString& lockPath);
    ~SingleInstance();
    // Whether this copy is the only one; the lock is held while this lives.
    bool acquire();

    // The first copy: called whenever another copy starts meanwhile. False
    // when no other copy could reach it (the second copy then just ends).
    bool listen(std::function<void()> anotherStarted);
    // The second copy: tells the first one; false when it does not answer.
    bool wakeFirst();

private:
    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace verdaks
