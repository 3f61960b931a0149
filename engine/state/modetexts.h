#pragma once
// The texts of each mode, kept once: the caption of its button, what it
// writes into the left half of the window, and the headings and tooltips of
// its two result views. The window, the report and the result views read
// them here.

#include "engine/state/mode.h"

#include <QString>

namespace verdaks {

// A text that a mode shows; nullptr where the mode leaves the control as the
// previous mode left it.
using ModeText = const char16_t*;

inline QString toQString(ModeText text) { return text ? QString::fromUtf16(text) : QString(); }

// One view of a mode's result lists.
struct ResultCaptions {
    ModeText heading;    // Label11, and the first line of a report
    ModeText toggleTip;  // Command4: names the list a further press shows
    ModeText saveTip;    // Command5: names the list a save writes
};

struct ModeTexts {
    ModeText button;          // Option1(k)
    ModeText outputCaption;   // Label4: the output folder's caption, or the text box's
    ModeText firstCaption;    // Label5, above Text1
    ModeText secondCaption;   // Label6, above Text2
    ModeText processCaption;  // Command2
    ModeText firstTip;        // Text1
    ModeText secondTip;       // Text2
    // Command4 as the mode is chosen: the main view's toggle tip, but the
    // search's has always had two blanks before "не", which a press of the
    // toggle does not bring back.
    ModeText chosenToggleTip;
    ResultCaptions main;   // the files that counted
    ResultCaptions other;  // the other selected files
};

const ModeTexts& modeTexts(Mode mode);

}  // namespace verdaks
