#include "engine/foldertree.h"

#include "engine/filename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace verdaks::fileio {

QString folderPart(const QString& entry) {
    const qsizetype slash = entry.lastIndexOf(u'/');
    return slash < 0 ? QString() : entry.left(slash + 1);
}

namespace {
Error fail(int code) { return Error{code, describe(code)}; }
}  // namespace

#ifndef Q_OS_WIN

namespace {

// Whether a folder stands at path: yes ({}), something else (ENOTDIR), or
// nothing (ENOENT).
Error folderAt(const QString& path) {
    struct stat st;
    if (::stat(filename::toDisk(path).constData(), &st) != 0)
        return fail(ENOENT);
    return S_ISDIR(st.st_mode) ? Error{} : fail(ENOTDIR);
}

// Makes the folder path with the permissions of the folder like (of the
// user's default where that is gone).
Error makeFolderLike(const QString& path, const QString& like) {
    const QByteArray target = filename::toDisk(path);
    struct stat st;
    mode_t mode = 0777;  // less the umask, as any new folder
    if (::stat(filename::toDisk(like).constData(), &st) == 0)
        mode = st.st_mode & 07777;
    if (::mkdir(target.constData(), mode) != 0 && errno != EEXIST)
        return fail(errno);
    // mkdir takes the umask off; the copy has the source's bits exactly,
    // and stays open to us for the files that follow.
    ::chmod(target.constData(), mode | S_IRWXU);
    return {};
}

}  // namespace

Error renameFolderNoReplace(const QString& path, const QString& newName) {
    const QByteArray from = filename::toDisk(path);
    const QString parent = path.left(path.lastIndexOf(u'/') + 1);
    const QByteArray to = filename::toDisk(parent + newName);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
        return fail(errno);
#endif
    struct stat fs, ts;
    if (::lstat(from.constData(), &fs) != 0)
        return fail(errno);
    if (::lstat(to.constData(), &ts) == 0) {
        // The same folder under another letter case: only its name's case changes.
        if (ts.st_dev != fs.st_dev || ts.st_ino != fs.st_ino)
            return fail(kClash);
    }
    if (::rename(from.constData(), to.constData()) != 0)
        return fail(errno == EEXIST || errno == ENOTEMPTY ? kClash : errno);
    return {};
}

#else  // Q_OS_WIN

namespace {

Error folderAt(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return fail(ENOENT);
    return info.isDir() ? Error{} : fail(ENOTDIR);
}

// Windows gives a new folder the rights of its parent.
Error makeFolderLike(const QString& path, const QString&) {
    return QDir().mkdir(path) ? Error{} : fail(EACCES);
}

}  // namespace

Error renameFolderNoReplace(const QString& path, const QString& newName) {
    const QFileInfo from(path);
    const QString to = from.path() + u'/' + newName;
    const QFileInfo target(to);
    if (target.exists() && target.canonicalFilePath() != from.canonicalFilePath())
        return fail(kClash);
    return QDir().rename(path, to) ? Error{} : fail(EACCES);
}

#endif

Error makeOutputFolders(const QString& sourceRoot, const QString& outputRoot, const QString& relative,
                        QSet<QString>& made, const FolderHooks* hooks) {
    if (relative.isEmpty() || made.contains(relative))
        return {};
    // The parent first: each level gets its own source folder's permissions.
    const QString parent = folderPart(relative.left(relative.size() - 1));
    if (Error e = makeOutputFolders(sourceRoot, outputRoot, parent, made, hooks))
        return e;
    const QString path = outputRoot + relative.chopped(1);
    if (Error there = folderAt(path)) {
        if (there.code != ENOENT)
            return there;
        if (hooks && hooks->before)
            if (Error e = hooks->before(path))
                return e;
        if (!hooks || !hooks->dryRun) {
            if (Error e = makeFolderLike(path, sourceRoot + relative))
                return e;
            if (hooks && hooks->after)
                hooks->after(path);
        }
    }
    made.insert(relative);
    return {};
}

}  // namespace verdaks::fileio
