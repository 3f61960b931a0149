#pragma once
// The clipboard converter of the "Регистр" mode: once a second the window's
// timer calls clipboardTick, which rewrites every new plain text on the
// clipboard with the chosen case conversion, as plain text only.

#include "casing/clipboard.h"
#include "engine/files/fileio.h"
#include "engine/state/mainstate.h"

#include <QString>

namespace verdaks {

enum class TickOutcome {
    Unchanged,   // nothing new since the last look: the clipboard was not asked
    NoText,      // no plain text on the clipboard (a picture, nothing)
    FileCopy,    // copied files: left as they are
    Unreadable,  // the clipboard is held by another program; the next tick tries again
    NoAnswer,    // its owner did not answer: left alone until the clipboard changes
    OwnResult,   // the text is the converter's own last result
    Converted,   // the text was converted and written back
};

// One tick. checkedConversion is the index of the conversion button that is
// on (0 to 5); any other value keeps caseMode as it is. The clipboard is
// looked at only when its look is due (see Clipboard).
TickOutcome clipboardTick(MainState& state, Clipboard& clipboard, int checkedConversion);

// A conversion button was clicked: remembers the choice, makes the next tick
// convert whatever is on the clipboard now (the window also asks the
// clipboard to be looked at again), and rewrites the settings file.
// The write's failure is returned; the choice holds either way.
fileio::Error chooseConversion(MainState& state, int index);

// The mode's help text, with CR LF line breaks.
QString caseModeHelpText();

}  // namespace verdaks
