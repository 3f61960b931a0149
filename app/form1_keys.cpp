// The keyboard: the order in which Tab visits the controls, and the
// shortcuts of the main actions. Captions are fixed to the letter, so the
// shortcuts carry no '&' mnemonics in them.

#include "app/controls.h"
#include "app/form1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QRadioButton>
#include <QShortcut>

#include <functional>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {

// Ctrl+Tab types a tab character into a text box where Tab moves on, as in
// the multi-line boxes of Windows dialogs: pages often hold tabs.
class TabTyper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* box = qobject_cast<QPlainTextEdit*>(watched);
            if (box && !box->isReadOnly() && key->key() == Qt::Key_Tab &&
                key->modifiers() == Qt::ControlModifier) {
                box->insertPlainText(u"\t"_s);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A shortcut that works while its control is shown and enabled: Qt checks
// the shortcut's parent.
void addShortcut(QWidget* control, const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, control);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, control, std::move(action));
}

}  // namespace

bool Form1::showsControl(const QWidget* control) const {
    // Shown, and not lying under another control: some controls stay shown
    // under the box that a mode stretches over them.
    if (!control->isVisibleTo(this))
        return false;
    const QWidget* top = childAt(control->geometry().center());
    return top == control || control->isAncestorOf(top);
}

void Form1::setUpKeyboard() {
    // Tab moves on to the next control, as in any form; Ctrl+Tab types a
    // tab character.
    auto* tabTyper = new TabTyper(this);
    for (QPlainTextEdit* box : {Text1, Text2, Text4}) {
        box->setTabChangesFocus(true);
        box->installEventFilter(tabTyper);
    }

    // At start the cursor waits in the first text box, where a run begins.
    Text1->setFocus(Qt::OtherFocusReason);

    for (int k = 0; k < kModeCount; ++k)
        addShortcut(Option1[k], QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + k)), [this, k] {
            onOption1MouseDown(k);
            onOption1MouseUp(k);
        });
    // The folder boxes are labels, out of Tab's reach; the shortcuts are the
    // keyboard's way to them. In mode 8 they lie under the converter.
    addShortcut(Label2, QKeySequence::Open, [this] {
        if (showsControl(Label2))
            onLabel2Click();
    });
    addShortcut(Label3, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] {
        if (showsControl(Label3))
            onLabel3Click();
    });
    pressButtonsOnEnter(this);
    const auto press = [](QPushButton* button) { return [button] { button->click(); }; };
    addShortcut(Command2, QKeySequence(Qt::CTRL | Qt::Key_Return), press(Command2));
    addShortcut(Command2, QKeySequence(Qt::CTRL | Qt::Key_Enter), press(Command2));
    addShortcut(Command1, QKeySequence::HelpContents, press(Command1));
    addShortcut(Command3, QKeySequence::Refresh, press(Command3));
    addShortcut(Command5, QKeySequence::Save, press(Command5));
}

void Form1::applyFocusOrder() {
    // As the eye reads the window: the mode buttons; the recent folders
    // (taken with Enter or Space); then the left column
    // (the converter's options or the site address, its format and the text
    // boxes), the file list and the result list; then the mask and the view
    // button below the lists; then the bottom rows, left to right. Hidden and
    // disabled controls are passed over by Qt itself. The list is chained in
    // one run from the first mode button, so a control it does not name (a
    // row added below the others) comes last; a frame's options go in the
    // order they were made.
    const auto frameControls = [](QGroupBox* frame) { return frame->findChildren<QWidget*>(); };
    QList<QWidget*> order(Option1.begin(), Option1.end());
    order += QList<QWidget*>(Label12.begin(), Label12.end());
    order += frameControls(Frame1);
    order += {Text4, Text5};
    order += frameControls(Frame2);
    order += {Text1, Text2, File1};
    for (int m = 0; m < kRunModeCount; ++m)
        order += {File2[m], File3[m]};
    order += {Combo1, Command4, Command2, Command1, Command3, Command6, Command5, Command7, Command8, Check1};
    order += {Command9, Check2, Check3};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Text1 lies under the large Text2 of modes 1 to 6: what is typed into
    // it there would go in unseen.
    // The recent folders lie under the case converter as Text1 lies under Text2.
    for (ClickLabel* box : Label12)
        box->setFocusPolicy(showsControl(box) ? Qt::StrongFocus : Qt::NoFocus);
    const bool text1Shown = showsControl(Text1);
    Text1->setFocusPolicy(text1Shown ? Qt::StrongFocus : Qt::NoFocus);
    if (!text1Shown && focusWidget() == Text1)
        Text2->setFocus(Qt::OtherFocusReason);
}

}  // namespace verdaks
