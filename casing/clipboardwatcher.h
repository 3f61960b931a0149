#pragma once
// The clipboard converter of the "Регистр" mode: once a second the window's
// timer calls clipboardTick, which rewrites every new plain text on the
// clipboard with the chosen case conversion, as plain text only.

#include "casing/clipboard.h"
#include "engine/fileio.h"
#include "engine/mainstate.h"

#include <QString>

namespace verdaks {

enum class TickOutcome {
    NoText,      // no plain text on the clipboard (a picture, nothing)
    Unreadable,  // the clipboard could not be read; the next tick tries again
    OwnResult,   // the text is the converter's own last result
    Converted,   // the text was converted and written back
};

// One tick. checkedConversion is the index of the conversion button that is
// on (0 to 5); any other value keeps caseMode as it is.
TickOutcome clipboardTick(MainState& state, Clipboard& clipboard, int checkedConversion);

// A conversion button was clicked: remembers the choice, makes the next tick
// convert whatever is on the clipboard now, and rewrites the settings file.
// The write's failure is returned; the choice holds either way.
fileio::Error chooseConversion(MainState& state, int index);

// The mode's help text, with CR LF line breaks.
QString caseModeHelpText();

}  // namespace verdaks
