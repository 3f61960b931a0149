#pragma once
// Where the program meets the operating system: folders and path syntax.

#include <QString>

namespace verdaks::platform {

// The path separator of folder paths ('\' on Windows, '/' elsewhere).
QChar separator();

// "merovil.log", the settings file's name.
QString settingsFileName();

// The shell's special folders by id: 36 the Windows folder (the home folder
// outside Windows), 0 the Desktop (the home folder where there is none).
// No trailing separator except for a root; the empty text when unknown.
QString specialFolderPath(int folderId);

// systemRoot from the Windows folder: its first three characters (C:\).
// Outside Windows: the home folder followed by one separator.
QString systemRootFrom(const QString& windowsFolder);

// A folder path ending in exactly one separator; a root stays as it is.
// The empty text stays empty.
QString withTrailingSeparator(const QString& folder);

}  // namespace verdaks::platform
