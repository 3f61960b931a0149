// Start-up: the settings file, its recovery, and the remembered values put
// into the window. Also the settings writer that every handler uses and the
// window's way of telling the user something.

#include "app/appmessages.h"
#include "app/controls.h"
#include "app/form1.h"
#include "engine/files/platform.h"
#include "engine/state/settingsfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace verdaks {

void Form1::load() {
    // One copy only is made sure of by the program before the window exists.
    // The Windows folder gives systemRoot (the home folder elsewhere).
    applyDefaults(state, platform::systemRootFrom(platform::specialFolderPath(36)));
    for (int m = 0; m < kRunModeCount; ++m) {
        File2[m]->hide();
        File3[m]->hide();
    }
    File2[0]->show();

    // A missing or damaged settings file is replaced by the defaults record,
    // which is then read like any other; if the same failure comes back after
    // that, the window goes on with the defaults instead of trying forever.
    bool defaultsWritten = false;
    for (;;) {
        const StartEnd end = startFromSettings(true);
        if (end == StartEnd::Done || end == StartEnd::Stopped)
            return;
        if (defaultsWritten) {
            if (end == StartEnd::SourceNotFound) {
                // The defaults name a source folder that cannot be found.
                const auto m = appmessages::folderUnreadable(state.sourceFolder, ListError::NotFound,
                                                             appmessages::listsEmpty());
                message(MessageIcon::Error, m.title, m.text);
            } else {
                startWithDefaultsInMemory(u"записанный файл не удаётся прочитать"_s);
            }
            return;
        }
        if (end == StartEnd::SettingsPathNotFound || end == StartEnd::SourceNotFound) {
            const auto m = appmessages::startupPathNotFound();
            message(MessageIcon::Error, m.title, m.text);
        }
        defaultsWritten = true;
        if (const fileio::Error e = writeDefaultSettings(state)) {
            startWithDefaultsInMemory(e.reason);
            return;
        }
    }
}

void Form1::startWithDefaultsInMemory(const QString& reason) {
    // What reading the defaults record would have given.
    parseSettings(defaultSettingsRecord(state), state);
    const auto m = appmessages::settingsNotSaved(state.settingsPath, reason);
    lastSaveFailure_ = state.settingsPath + u'\n' + reason;
    message(MessageIcon::Error, m.title, m.text);
    if (startFromSettings(false) == StartEnd::SourceNotFound) {
        const auto f = appmessages::folderUnreadable(state.sourceFolder, ListError::NotFound,
                                                     appmessages::listsEmpty());
        message(MessageIcon::Error, f.title, f.text);
    }
}

Form1::StartEnd Form1::startFromSettings(bool readFile) {
    // A file that cannot be used stops start-up with a message naming it.
    const auto damaged = [this](const QString& reason) {
        const auto m = appmessages::settingsDamaged(state.settingsPath, reason);
        message(MessageIcon::Error, m.title, m.text);
        return StartEnd::Stopped;
    };
    if (readFile) {
        switch (readSettings(state)) {
        case SettingsReadResult::Done: break;
        case SettingsReadResult::FileNotFound:
        case SettingsReadResult::RecordIncomplete: return StartEnd::ReadAgain;
        case SettingsReadResult::PathNotFound: return StartEnd::SettingsPathNotFound;
        case SettingsReadResult::OtherFailure: return damaged(u"файл не читается или в нём неверное число"_s);
        }
    }
    Label2->setText(state.sourceFolder);
    Label3->setText(state.outputFolder);
    Check2->setChecked(state.matchRule.ignoreCase);
    Check3->setChecked(state.matchRule.regex);

    // A choice that has no button stops start-up here, as a damaged file does.
    if (state.caseMode < 0 || state.caseMode >= int(Option2.size()))
        return damaged(u"нет преобразования регистра с номером "_s + QString::number(state.caseMode));
    Option2[state.caseMode]->setChecked(true);
    if (state.siteMapFormat < 0 || state.siteMapFormat >= int(Option3.size()))
        return damaged(u"нет формата карты сайта с номером "_s + QString::number(state.siteMapFormat));
    Option3[state.siteMapFormat]->setChecked(true);

    for (int i = 0; i < 4; ++i) {
        Label12[i]->setText(state.recentFolders[i]);
        Label12[i]->setToolTip(state.recentFolders[i]);
    }

    // The source folder is read once for all seventeen lists.
    ListingBatch batch(lists.source());
    if (state.sourceFolder.isEmpty())
        return StartEnd::SourceNotFound;
    Check1->setChecked(state.subfolders);
    lists.file1.setFolder(state.sourceFolder, listScope());
    if (lists.file1.error() == ListError::NotFound)
        return StartEnd::SourceNotFound;
    if (lists.file1.error() != ListError::None) {
        const auto m = appmessages::folderUnreadable(state.sourceFolder, lists.file1.error(),
                                                     appmessages::listsEmpty());
        message(MessageIcon::Error, m.title, m.text);
        return StartEnd::Stopped;
    }
    setCombo1Text(state.fileMask);
    applyListMask();
    lists.pointResultListsAt(state.sourceFolder);
    updateUndoButton();
    Text5->setText(state.siteAddress);

    state.currentMode = Mode::ReplaceText;
    state.previousMode = Mode::ReplaceText;
    state.changedCount = 0;
    state.clipboardText.clear();
    state.lastConvertedText.clear();
    return StartEnd::Done;
}

void Form1::saveSettings() { noteSettingsWrite(writeSettings(state)); }

void Form1::noteSettingsWrite(const fileio::Error& error) {
    if (error) {
        // The change stays in the window; the user learns once that it is
        // not kept, not at every click.
        const QString failure = state.settingsPath + u'\n' + error.reason;
        if (failure != lastSaveFailure_) {
            lastSaveFailure_ = failure;
            const auto m = appmessages::settingsNotSaved(state.settingsPath, error.reason);
            message(MessageIcon::Error, m.title, m.text);
        }
        return;
    }
    lastSaveFailure_.clear();
}

void Form1::message(MessageIcon icon, const QString& title, const QString& text) {
    QString details;
    const QString shown = appmessages::shortened(text, &details);
    services_.message(this, icon, title, shown, details);
}

void Form1::beginListWatch() {
    watchingLists_ = true;
    listProblem_.reset();
}

void Form1::noteListRead(const FileList& list) {
    if (watchingLists_ && !listProblem_ && list.error() != ListError::None)
        listProblem_ = std::make_pair(list.folder(), list.error());
}

void Form1::endListWatch() {
    watchingLists_ = false;
    if (!listProblem_)
        return;
    const auto [folder, error] = *listProblem_;
    listProblem_.reset();
    const auto m = appmessages::folderUnreadable(folder, error, appmessages::listsEmpty());
    message(MessageIcon::Error, m.title, m.text);
}

}  // namespace verdaks
