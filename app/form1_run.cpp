// The process button and the run that Timer1 performs one second later,
// through the batch engine, with the progress window and the messages.

#include "app/controls.h"
#include "app/form1.h"
#include "app/form1_runui.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace verdaks {

void Form1::onCommand2Click() {
    // Prepares a run: the button waits, the texts are taken now, and the run
    // itself comes with Timer1 once the progress window is on the screen.
    if (!runUi_)
        runUi_ = std::make_unique<RunUiAdapter>(*this);
    Command2->setEnabled(false);
    if (state.currentMode == Mode::SiteMap)
        saveSettings();
    Timer1->start();
    pressProcessButton(state, *runUi_, boxText(Text1), boxText(Text2));
}

void Form1::onTimer1Timer() {
    // Performs the whole run of the last press, exactly once.
    Timer1->stop();
    if (QApplication::activeModalWidget()) {
        // A folder dialog is open: the run waits for the folder it brings.
        Timer1->start();
        return;
    }
    beginListWatch();
    runBatch(state, lists, *runUi_);
    endListWatch();
    Command2->setEnabled(true);
    Timer1->stop();
}

}  // namespace verdaks
