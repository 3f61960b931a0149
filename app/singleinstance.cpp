#include "app/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {
// Beside the lock, so that the copies that share a lock share the socket.
QString socketPath(const QString& lockPath) { return lockPath + u".socket"_s; }
constexpr int kWakeTimeoutMs = 2000;
}  // namespace

QString SingleInstance::defaultLockPath() {
    const QString fromEnvironment = qEnvironmentVariable("VERDAKS_LOCK_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder + u"/verdaks.lock"_s;
}

SingleInstance::SingleInstance(const QString& lockPath)
    : lockPath_(lockPath), lock_(std::make_unique<QLockFile>(lockPath)) {
    // A lock left by a copy that crashed is recognised by its process id.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() { return lock_->tryLock(0); }

bool SingleInstance::listen(std::function<void()> anotherStarted) {
    server_ = std::make_unique<QLocalServer>();
    // Only the user's own copies may knock.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours: a socket left there by a crashed copy is stale.
    QLocalServer::removeServer(socketPath(lockPath_));
    if (!server_->listen(socketPath(lockPath_))) {
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [server = server_.get(), anotherStarted = std::move(anotherStarted)] {
                         // The knock itself is the message; nothing is read.
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket,
                                              &QObject::deleteLater);
                             socket->disconnectFromServer();
                         }
                         anotherStarted();
                     });
    return true;
}

bool SingleInstance::wakeFirst() {
    QLocalSocket socket;
    socket.connectToServer(socketPath(lockPath_));
    return socket.waitForConnected(kWakeTimeoutMs);
}

}  // namespace verdaks
