/*
 * Gives the path separator, the settings file name and the special folder paths, with Windows and
 * other systems handled apart.
 */
#include "engine/files/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace verdaks::platform {

QChar separator() {
#ifdef Q_OS_WIN
    return u'\\';
#else
    return u'/';
#endif
}

QString settingsFileName() { return QStringLiteral("merovil.log"); }

QString specialFolderPath(int folderId) {
    QString path;
    // Any other id leaves path empty.
    if (folderId == 36) {
#ifdef Q_OS_WIN
        path = qEnvironmentVariable("SystemRoot");
#else
        path = QDir::homePath();
#endif
    } else if (folderId == 0) {
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (path.isEmpty() || !QFileInfo(path).isDir())
            path = QDir::homePath();
    }
    path = QDir::toNativeSeparators(path);
    // Trailing separators go, but a lone "/" and a drive root such as "C:\" (size 3, colon second)
    // keep theirs.
    while (path.size() > 1 && path.endsWith(separator()) && !(path.size() == 3 && path[1] == u':'))
        path.chop(1);
    return path;
}

QString systemRootFrom(const QString& windowsFolder) {
#ifdef Q_OS_WIN
    return windowsFolder.left(3);
#else
    return withTrailingSeparator(windowsFolder);
#endif
}

QString withTrailingSeparator(const QString& folder) {
    if (folder.isEmpty())
        return folder;
    QString f = folder;
    const QChar sep = separator();
    // All trailing separators go and exactly one comes back: "/a//" gives "/a/", and "/" is
    // chopped to "" and becomes "/" again.
    while (f.endsWith(sep))
        f.chop(1);
#ifdef Q_OS_WIN
        // A drive given as "C:" stays a drive root.
#endif
    return f + sep;
}

}  // namespace verdaks::platform
