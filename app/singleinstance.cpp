#include "app/singleinstance.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace verdaks {

QString SingleInstance::defaultLockPath() {
    const QString fromEnvironment = qEnvironmentVariable("VERDAKS_LOCK_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder + u"/verdaks.lock"_s;
}

SingleInstance::SingleInstance(const QString& lockPath) : lock_(std::make_unique<QLockFile>(lockPath)) {
    // A lock left by a copy that crashed is recognised by its process id.
    lock_->setStaleLockTime(0);
}

bool SingleInstance::acquire() { return lock_->tryLock(0); }

}  // namespace verdaks
