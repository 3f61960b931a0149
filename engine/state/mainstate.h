#pragma once
// The main window's state record: everything the handlers share apart from
// what the controls hold themselves. A plain record with public fields.

#include "engine/state/mode.h"
#include "engine/text/matchrule.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace verdaks {

struct MainState {
    QString systemRoot;
    QString settingsPath;
    Mode currentMode = Mode::ReplaceText;
    Mode pressedMode = Mode::ReplaceText;
    Mode previousMode = Mode::ReplaceText;
    PerMode<QString, kModeCount> firstTextByMode;
    PerMode<QString, kModeCount> secondTextByMode;
    QString sourceFolder;
    QString outputFolder;
    std::array<QString, 4> recentFolders;
    QString siteAddress;
    int16_t caseMode = 0;
    int16_t siteMapFormat = 0;
    QString fileMask;
    bool subfolders = false;  // the lists and the run take the source folder's whole tree
    MatchRule matchRule;      // the two ticks beside it
    QString letterAlphabet;
    QString upperAlphabet;
    QString clipboardText;
    QString lastConvertedText;

    // The run (the process button): the two texts taken at the press, and
    // where the run stands. The counters are wider than the original 16 bits
    // so that a folder of any size is counted right.
    QString findText;
    QString replacementText;
    int changedCount = 0;
    int selectedCount = 0;
    int remainingCount = 0;
    QString currentFileName;
    QString sourcePath;
    QString outputPath;
};

// The built-in texts.
QString helpTextLowercaseNames();  // second box of LowercaseFileNames, 495 characters
QString helpTextLowercaseLinks();  // second box of LowercaseLinks, 400 characters
QString defaultSiteMapHeader();    // 99 characters
QString defaultSiteMapFooter();    // 18 characters
QString defaultSiteAddress();
QString defaultFileMask();  // "*.htm, *.html"

// Stores systemRoot, derives settingsPath and sets every default.
void applyDefaults(MainState& state, const QString& systemRoot);

}  // namespace verdaks
