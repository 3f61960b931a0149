// Lower-case file names: each selected file's own name on its page, then
// the names of the folders that hold them, the deepest first.

#include "engine/files/filelist.h"
#include "engine/files/filename.h"
#include "engine/files/foldertree.h"
#include "engine/run/runoperation.h"

#include <QSet>

#include <algorithm>
#include <cerrno>

namespace verdaks {

namespace {

class NameOperation final : public RunOperation {
public:
    explicit NameOperation(RunPage& page) : run_(page) {}

    // Only the file's own name: its folders follow when all files are done.
    Step page(RunPage& page) override {
        const QString folder = fileio::folderPart(page.entry());
        const QString name = page.entry().mid(folder.size());
        const QString lower = filename::lowered(name);
        if (lower == name)
            return Step::NotCounted;
        if (!page.makeOutputFolder())
            return Step::NotCounted;
        PlannedChange change = plannedChange(PlannedChange::Kind::MoveFile, page.entry(), page.sourcePath(),
                                             page.press().outputFolder + folder + lower);
        change.found = page.sourceFacts();
        if (fileio::Error e = page.files().move(change, page.sourceIsFile())) {
            if (e.code == fileio::kClash)
                page.fail(QStringLiteral("не переименован: файл \"") + filename::shown(lower) +
                          QStringLiteral("\" уже есть в выходной папке"));
            else
                page.fail(QStringLiteral("не переименован: ") + e.reason);
            return Step::NotCounted;
        }
        return Step::Counted;
    }

    // Folders after their files: a file's path holds until it has been
    // renamed. A stopped run leaves every folder as it is.
    std::optional<RunEnd> finish(const FileList& file1, bool stopped) override {
        if (!stopped)
            for (const QString& folder : foldersDeepestFirst(file1))
                lowerFolderName(folder.chopped(1));
        return std::nullopt;
    }

    bool renamesEntries() const override { return true; }

private:
    // The folders that hold selected files, and their parents.
    static QStringList foldersDeepestFirst(const FileList& file1) {
        QSet<QString> folders;
        for (int i = 0; i < file1.count(); ++i) {
            if (!file1.isSelected(i))
                continue;
            for (QString f = fileio::folderPart(file1.entry(i)); !f.isEmpty() && !folders.contains(f);
                 f = fileio::folderPart(f.chopped(1)))
                folders.insert(f);
        }
        QStringList order(folders.begin(), folders.end());
        std::sort(order.begin(), order.end(), [](const QString& a, const QString& b) {
            const qsizetype da = a.count(u'/'), db = b.count(u'/');
            return da != db ? da > db : a < b;
        });
        return order;
    }

    // A folder whose lower-case name another file or folder has keeps its
    // name and is told as a failure.
    void lowerFolderName(const QString& path) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        const QString lower = filename::lowered(name);
        if (lower == name)
            return;
        const RunOrder& press = run_.press();
        run_.state().currentFileName = path;
        const QString from = press.outputFolder + path;
        const PlannedChange change = plannedChange(PlannedChange::Kind::RenameFolder, path, from,
                                                   from.left(from.size() - name.size()) + lower);
        const fileio::Error e = run_.files().renameFolder(change, lower);
        if (!e || (e.code == ENOENT && press.outputFolder != press.sourceFolder))
            return;  // renamed, or no file of it moved into the output folder
        if (e.code == fileio::kClash)
            run_.fail(QStringLiteral("папка не переименована: \"") + filename::shown(lower) +
                      QStringLiteral("\" уже есть в той же папке"));
        else
            run_.fail(QStringLiteral("папка не переименована: ") + e.reason);
    }

    RunPage& run_;
};

}  // namespace

std::unique_ptr<RunOperation> nameOperation(RunPage& page) { return std::make_unique<NameOperation>(page); }

}  // namespace verdaks
