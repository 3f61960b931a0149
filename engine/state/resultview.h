#pragma once
// The two views of a mode's result lists: the main list (File2) with the
// files that counted, and the other list (File3). The view that is shown is
// read back from the heading above the lists; nothing else remembers it.

#include "engine/state/mode.h"

#include <QString>

namespace verdaks {

enum class ResultView { Main, Other };

// What the window shows for one view of a mode with a run.
struct ResultViewTexts {
    QString heading;    // Label11
    QString toggleTip;  // Command4: names the list a further press shows
    QString saveTip;    // Command5: names the list a save writes
};

// Whose marks a mode's result lists hold: the mode's own run's, a check of
// links' (the pages with problems, and the others it checked), or the
// mending of links' case (a run that changes pages, whatever the mode).
enum class ResultMarks { Run, LinkCheck, CaseFix };

ResultViewTexts resultViewTexts(Mode mode, ResultView view, ResultMarks marks = ResultMarks::Run);

// The view a press of the toggle switches to: back to the main view when the
// heading shows the other view's caption exactly, otherwise the other view.
ResultView toggledResultView(Mode mode, const QString& currentHeading, ResultMarks marks = ResultMarks::Run);

// File2(mode) is visible in the main view, File3(mode) in the other.
inline bool mainListVisible(ResultView view) { return view == ResultView::Main; }
inline bool otherListVisible(ResultView view) { return view == ResultView::Other; }

}  // namespace verdaks
