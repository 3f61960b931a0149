#pragma once
// The settings file: one record of twelve fields, Windows-1251 text.
//
//   "source","output","recent0","recent1","recent2","recent3","header",
//   "footer","site address",caseMode,siteMapFormat,"mask"[,S[,I[,R]]]CR LF
//
// S, I and R are the ticks for subfolders, "Без учёта регистра" and
// "Регулярное выражение", 1 or 0, written only up to the last one ticked
// (an older reader stops after the mask, or after S).
// A double quote inside a text is written doubled and read back as one;
// files in the older layout never hold one, so they read as before. A record
// with a value that Windows-1251 lacks is written in UTF-8 behind a byte
// order mark and read back by that mark.

#include "engine/files/fileio.h"
#include "engine/state/mainstate.h"

#include <QByteArray>

namespace verdaks {

enum class SettingsReadResult {
    Done,
    FileNotFound,
    RecordIncomplete,
    PathNotFound,
    OtherFailure,
};

// The most a settings file may hold. The record is a few kilobytes; a file
// larger than this is damaged, and no more of it than this is read.
inline constexpr qsizetype kSettingsFileLimit = 1 << 20;

// Reads the twelve fields in order into state, each as soon as it is read.
SettingsReadResult readSettings(MainState& state);
// The same from bytes already in memory (the reader's core); bytes beyond
// the limit are an other failure.
SettingsReadResult parseSettings(const QByteArray& bytes, MainState& state);

// The record of the current values, and of the defaults.
QByteArray settingsRecord(const MainState& state);
QByteArray defaultSettingsRecord(const MainState& state);

fileio::Error writeSettings(const MainState& state);
fileio::Error writeDefaultSettings(const MainState& state);

}  // namespace verdaks
