// The source and output folders, the four recent source folders, and the
// folder dialog behind them.

#include "app/appmessages.h"
#include "app/controls.h"
#include "app/form1.h"
#include "engine/files/platform.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace verdaks {

QString Form1::chooseFolder() {
    // The folder dialog, opened where the user works now.
    return services_.chooseFolder(this, state.sourceFolder);
}

ListError Form1::takeSourceFolder(const QString& folder) {
    // The folder is read once, both to test it and for the lists. One that
    // cannot be listed is not taken: the lists keep showing the folder that
    // a run would use.
    ListingBatch batch(lists.source());
    ListError error = ListError::None;
    lists.source()->entries(folder, u"*.*"_s, &error);
    if (error == ListError::None) {
        state.sourceFolder = folder;
        setFolderBox(Label2, folder, true);
        // It becomes the output folder too, which hides nothing of it.
        lists.file1.setFolder(folder, {state.subfolders, folder});
        lists.pointResultListsAt(folder);
        updateUndoButton();
    }
    return error;
}

void Form1::setFolderBox(ClickLabel* box, const QString& folder, bool withToolTip) {
    box->setText(folder);
    if (withToolTip)
        box->setToolTip(folder);
}

void Form1::onLabel2Click() {
    // Chooses the source folder in the folder dialog. A pressed run keeps
    // its folders: no dialog until it has ended.
    if (runPending())
        return;
    const QString chosen = chooseFolder();
    if (!chosen.isEmpty())
        takeChosenSourceFolder(chosen);
}

std::optional<QString> Form1::droppedFolder(const QMimeData* data) const {
    // One local folder, as a file manager drags it.
    if (runPending() || !data || !data->hasUrls() || data->urls().size() != 1)
        return std::nullopt;
    const QUrl& url = data->urls().first();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir())
        return std::nullopt;
    QString path = QDir::cleanPath(url.toLocalFile());
    return QDir::toNativeSeparators(path);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedFolder(event->mimeData()))
        event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
    // A folder dropped on the window is chosen as the source folder, as in
    // the folder dialog.
    const std::optional<QString> folder = droppedFolder(event->mimeData());
    if (!folder)
        return;
    event->acceptProposedAction();
    takeChosenSourceFolder(*folder);
}

void Form1::takeChosenSourceFolder(const QString& chosen) {
    // It becomes the output folder too and joins the recent folders.
    const QString folder = platform::withTrailingSeparator(chosen);
    if (const ListError error = takeSourceFolder(folder); error != ListError::None) {
        const auto m = appmessages::folderUnreadable(folder, error, appmessages::sourceNotChanged());
        message(MessageIcon::Error, m.title, m.text);
        return;
    }
    state.outputFolder = folder;
    setFolderBox(Label3, folder, true);
    auto& recent = state.recentFolders;
    if (std::find(recent.begin(), recent.end(), folder) == recent.end()) {
        for (int i = 3; i > 0; --i)
            recent[i] = recent[i - 1];
        recent[0] = folder;
        for (int i = 0; i < 4; ++i)
            setFolderBox(Label12[i], recent[i], true);
    }
    saveSettings();
}

void Form1::onLabel3Click() {
    // Chooses the output folder in the folder dialog.
    if (runPending())
        return;
    const QString chosen = chooseFolder();
    if (chosen.isEmpty())
        return;
    state.outputFolder = platform::withTrailingSeparator(chosen);
    setFolderBox(Label3, state.outputFolder, true);
    // An output folder inside the tree leaves the lists.
    beginListWatch();
    lists.setScope(listScope());
    endListWatch();
    saveSettings();
}

void Form1::onLabel12Click(int index) {
    // Takes recent folder index as source and output folder again; one that
    // has vanished is replaced by a folder from the dialog.
    if (runPending())
        return;
    QString folder = state.recentFolders[index];
    ListError error = takeSourceFolder(folder);
    if (error == ListError::NotFound) {
        const auto m = appmessages::recentFolderVanished();
        message(MessageIcon::Error, m.title, m.text);
        const QString chosen = chooseFolder();
        folder = chosen.isEmpty() ? state.systemRoot : platform::withTrailingSeparator(chosen);
        error = takeSourceFolder(folder);
        if (error == ListError::None) {
            state.recentFolders[index] = folder;
            setFolderBox(Label12[index], folder, true);
        }
    }
    if (error != ListError::None) {
        const auto m = appmessages::folderUnreadable(folder, error, appmessages::sourceNotChanged());
        message(MessageIcon::Error, m.title, m.text);
        return;
    }
    // The output box shows the folder; its tooltip keeps the one it had.
    state.outputFolder = folder;
    setFolderBox(Label3, folder, false);
    saveSettings();
}

}  // namespace verdaks
