#pragma once
// The folders of a run over a tree: the output tree made to match the
// source tree (the look at a folder, its making and the renames of folders
// are file operations, in fileio.h).

#include "engine/files/fileio.h"

#include <QSet>
#include <QString>

#include <functional>

namespace verdaks::fileio {

// The folder part of a list entry with its "/" ("ru/a/" of "ru/a/x.htm"), or
// "" for a file at the top.
QString folderPart(const QString& entry);

// Who is told of each folder before and after it is made; with dryRun no
// folder is made, and each missing one is taken as made once told.
struct FolderHooks {
    std::function<Error(const QString& path)> before;
    std::function<void(const QString& path)> after;
    bool dryRun = false;
};

// Makes outputRoot + relative (a folder part as above) exist, each missing
// folder with the permissions of the source folder of the same path (of the
// user's default where that is gone). made remembers what is known to
// exist, so that each folder is looked at once per run.
Error makeOutputFolders(const QString& sourceRoot, const QString& outputRoot, const QString& relative,
                        QSet<QString>& made, const FolderHooks* hooks = nullptr);

}  // namespace verdaks::fileio
