// The process button and the run that Timer1 performs one second later,
// through the batch engine, with the progress window and the messages.

#include "app/controls.h"
#include "app/form1.h"
#include "app/form1_runui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace verdaks {

namespace {

// Eats the clicks, keys and wheel turns of the controls whose use would
// change what a pressed run works on (its mode, folders, file list and
// selection), from the press to the end of the run. They keep their look;
// every other control works as usual.
class RunInputHold : public QObject {
public:
    explicit RunInputHold(Form1& form) : QObject(&form), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!form_.runPending())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu: return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Tab still takes the focus on: it changes nothing.
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        case QEvent::Wheel: return watched == form_.Combo1;  // a turn would choose another mask
        default: return false;
        }
    }

private:
    Form1& form_;
};

}  // namespace

void Form1::holdRunInputs() {
    if (runInputHold_)
        return;
    runInputHold_ = new RunInputHold(*this);
    QList<QWidget*> held{Label2, Label3, File1, File1->viewport(), Combo1, Command3, Command6, Check1};
    for (ModeButton* button : Option1)
        held << button;
    for (ClickLabel* box : Label12)
        held << box;
    for (QWidget* w : held)
        w->installEventFilter(runInputHold_);
}

void Form1::onCommand2Click() {
    // Prepares a run: the button waits, and what the run works on is taken
    // now: the texts, the mode, the folders, the site map's options and the
    // selection. The run itself comes with Timer1 once the progress window
    // is on the screen, and does what was pressed.
    if (pendingRun_)
        return;
    if (!runUi_)
        runUi_ = std::make_unique<RunUiAdapter>(*this);
    holdRunInputs();
    Command2->setEnabled(false);
    if (state.currentMode == Mode::SiteMap) {
        // The address as the box shows it, also when the press came from
        // the keyboard without leaving the box.
        state.siteAddress = Text5->text();
        saveSettings();
    }
    Timer1->start();
    pressProcessButton(state, *runUi_, boxText(Text1), boxText(Text2));
    pendingRun_ = orderOfPress(state, lists);
}

void Form1::onTimer1Timer() {
    // Performs the whole run of the last press, exactly once.
    Timer1->stop();
    if (!pendingRun_)
        return;
    if (QApplication::activeModalWidget()) {
        // A dialog is open: the run waits until it is closed.
        Timer1->start();
        return;
    }
    // The run's own copy: the pending order keeps the controls held until
    // the run, messages and all, has ended.
    const RunOrder order = *pendingRun_;
    beginListWatch();
    runBatch(state, lists, *runUi_, order);
    endListWatch();
    pendingRun_.reset();
    Command2->setEnabled(true);
    Timer1->stop();
}

}  // namespace verdaks
