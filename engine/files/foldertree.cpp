/*
 * Makes the missing output folders of a tree run, parents before children, and records in made
 * each relative folder known to exist.
 */
#include "engine/files/foldertree.h"

#include <cerrno>

namespace verdaks::fileio {

QString folderPart(const QString& entry) {
    const qsizetype slash = entry.lastIndexOf(u'/');
    return slash < 0 ? QString() : entry.left(slash + 1);
}

Error makeOutputFolders(const QString& sourceRoot, const QString& outputRoot, const QString& relative,
                        QSet<QString>& made, const FolderHooks* hooks) {
    if (relative.isEmpty() || made.contains(relative))
        return {};
    // The parent first: each level gets its own source folder's permissions.
    const QString parent = folderPart(relative.left(relative.size() - 1));
    if (Error e = makeOutputFolders(sourceRoot, outputRoot, parent, made, hooks))
        return e;
    const QString path = outputRoot + relative.chopped(1);
    if (Error there = lookAtFolder(path)) {
        // Anything other than a missing folder, such as a file of that name, stops the making.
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
    // This is recorded in a dry run too, so each missing folder is told once.
    made.insert(relative);
    return {};
}

}  // namespace verdaks::fileio
