#pragma once
// The window's own messages: title and text of each, exactly as shown.

#include "engine/files/filelist.h"

#include <QString>

namespace verdaks::appmessages {

struct Text {
    QString title;
    QString text;
};

// The settings folder or the remembered source folder is missing at start.
Text startupPathNotFound();
// A recent folder that no longer exists was clicked.
Text recentFolderVanished();

// The settings file cannot be written (start-up falls back to the defaults).
Text settingsNotSaved(const QString& path, const QString& reason);
// The settings file holds a value the window cannot take.
Text settingsDamaged(const QString& path, const QString& what);
// A folder that cannot be listed; consequence says what the window did.
Text folderUnreadable(const QString& folder, ListError error, const QString& consequence);
QString listErrorReason(ListError error);

// Consequences for folderUnreadable.
QString sourceNotChanged();
QString listsEmpty();

// A message of many lines shows its first lines; all of them go into the
// details. Returns the text to show and sets details (empty when short).
QString shortened(const QString& text, QString* details);

}  // namespace verdaks::appmessages
