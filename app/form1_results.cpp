// The result views of a mode (the files that counted, or the other selected
// files) and the report of the shown list on the Desktop.

#include "app/controls.h"
#include "app/form1.h"
#include "engine/files/platform.h"
#include "engine/run/reportfile.h"
#include "engine/state/resultview.h"

#include <QLabel>
#include <QPushButton>

namespace verdaks {

void Form1::onCommand4Click() {
    // Shows the current mode's other result list, and names it in the
    // heading and the two tooltips.
    const Mode m = state.currentMode;
    if (!hasRun(m))
        return;  // hidden in the case converter, which has no lists
    const ResultView view = toggledResultView(m, Label11->text(), resultMarks_[m]);
    const ResultViewTexts t = resultViewTexts(m, view, resultMarks_[m]);
    Label11->setText(t.heading);
    Command4->setToolTip(t.toggleTip);
    Command5->setToolTip(t.saveTip);
    File2[m]->setVisible(mainListVisible(view));
    File3[m]->setVisible(otherListVisible(view));
}

void Form1::setResultMarks(Mode mode, ResultMarks marks) {
    if (!hasRun(mode) || resultMarks_[mode] == marks)
        return;
    resultMarks_[mode] = marks;
    if (mode != state.currentMode)
        return;  // choosing the mode shows them
    const ResultViewTexts t = resultViewTexts(
        mode, File3[mode]->isHidden() ? ResultView::Main : ResultView::Other, marks);
    Label11->setText(t.heading);
    Command4->setToolTip(t.toggleTip);
    Command5->setToolTip(t.saveTip);
}

void Form1::onCommand5Click() {
    // Saves the heading and the marked entries of the shown list as a report
    // on the Desktop, and tells the user its name or why it failed.
    const Mode m = state.currentMode;
    if (!hasRun(m))
        return;
    // The list's own state: isVisible() also asks whether the window is on
    // the screen.
    const FileList& shown = shownResultList(lists, m, !File2[m]->isHidden());
    const ReportOutcome out = saveReport(Label11->text(), shown, platform::specialFolderPath(0),
                                         services_.now());
    message(out.icon, out.title, out.text);
}

}  // namespace verdaks
