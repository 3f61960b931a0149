#pragma once
// One copy of the program at a time: the first copy holds a lock file, a
// second one finds it held and ends before it shows or touches anything.

#include <QLockFile>
#include <QString>

#include <memory>

namespace verdaks {

class SingleInstance {
public:
    // The lock named by VERDAKS_LOCK_FILE, else one in the user's runtime
    // (or temporary) folder.
    static QString defaultLockPath();

    explicit SingleInstance(const QString& lockPath);
    // Whether this copy is the only one; the lock is held while this lives.
    bool acquire();

private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace verdaks
