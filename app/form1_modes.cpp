// Mode switching: the nine mode buttons, each mode's texts kept apart, and
// the layout of the left half of the window for each mode (its captions and
// tooltips come from the engine's table of mode texts).

#include "app/controls.h"
#include "app/form1.h"
#include "common/twips.h"
#include "engine/state/modetexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimer>

namespace verdaks {

namespace {

// The places of the left half's controls in each mode with a run, in twips;
// -1 leaves a place as the previous mode left it.
constexpr int kSame = -1;

struct ModePlaces {
    int label5Top, label6Top;
    int text1Top, text1Height;
    int text2Top, text2Height;
    int label9Top;
};

const ModePlaces kModePlaces[kRunModeCount] = {
    {1995, 4215, 2205, 1860, 4440, 1860, 4230},     // replace
    {1995, 4215, kSame, kSame, 2205, 4095, 1995},   // insert at start
    {1995, 4215, kSame, kSame, 2205, 4095, 1995},   // insert at end
    {1995, 4215, kSame, kSame, 2205, 4095, 1995},   // delete
    {1995, 4215, kSame, kSame, 1680, 4620, 1470},   // find
    {1995, 4215, kSame, kSame, 2205, 4095, kSame},  // lower-case names
    {1995, 4215, kSame, kSame, 2205, 4095, kSame},  // lower-case links
    {2530, 4475, 2740, 1600, 4700, 1600, 4230},     // site map
};

template <typename W>
void setCaption(W* control, ModeText text) {
    if (text)
        control->setText(toQString(text));
}

void setTip(QWidget* control, ModeText text) {
    if (text)
        control->setToolTip(toQString(text));
}

// Moves a control vertically; its left and width never change.
void setTop(QWidget* control, int top) {
    if (top == kSame)
        return;
    QRect r = control->geometry();
    r.moveTop(px(top));
    control->setGeometry(r);
}

void setTopAndHeight(QWidget* control, int top, int height) {
    if (top == kSame)
        return;
    QRect r = control->geometry();
    const QRect place = twipsRect(0, top, 0, height);
    r.setTop(place.top());
    r.setHeight(place.height());
    control->setGeometry(r);
}

}  // namespace

void Form1::onOption1MouseDown(int index) {
    // Switches to the mode of the pressed button, keeping each mode's texts.
    if (runPending())
        return;  // a pressed run keeps its mode
    const Mode mode = Mode(index);
    state.previousMode = state.pressedMode;
    state.pressedMode = mode;
    state.firstTextByMode[state.previousMode] = boxText(Text1);
    state.secondTextByMode[state.previousMode] = boxText(Text2);
    state.siteAddress = Text5->text();
    setBoxText(Text1, state.firstTextByMode[mode]);
    setBoxText(Text2, state.secondTextByMode[mode]);
    Text5->setText(state.siteAddress);
    for (int m = 0; m < kRunModeCount; ++m) {
        File2[m]->hide();
        File3[m]->hide();
    }
    File1->show();
    if (hasRun(mode)) {
        File2[mode]->show();
        Combo1->show();
        Check1->show();
        Command8->show();
        Command9->show();
    } else {
        Combo1->hide();
        Check1->hide();
        Command8->hide();
        Command9->hide();
    }
    // A find writes nothing: there is nothing to preview.
    Command8->setEnabled(writesOutput(mode));
    for (QCheckBox* tick : {Check2, Check3}) {
        tick->setVisible(hasRun(mode));
        tick->setEnabled(takesMatchRule(mode));
    }
    Timer6->stop();
    applyModeLayout(mode);
    applyFocusOrder();
    state.currentMode = mode;
    // The pressed button is always the mode on screen, however it was pressed.
    for (ModeButton* button : Option1)
        button->setChecked(button->index() == index);
}

void Form1::applyModeLayout(Mode mode) {
    QPushButton* const commands[] = {Command1, Command2, Command3, Command4, Command5, Command6};
    if (!hasRun(mode)) {
        Frame1->show();
        Frame2->hide();
        File1->hide();
        for (int m = 0; m < kRunModeCount; ++m) {
            File2[m]->hide();
            File3[m]->hide();
        }
        state.lastConvertedText.clear();
        clipboard_->lookAgain();
        Text1->hide();
        Text2->hide();
        Text5->hide();
        Text4->show();
        for (QPushButton* c : commands)
            c->hide();
        Timer6->start();
        return;
    }
    const ModeTexts& texts = modeTexts(mode);
    const ModePlaces& places = kModePlaces[int(mode)];
    const bool siteMap = mode == Mode::SiteMap;
    const bool explains = explainsItself(mode);
    Frame1->hide();
    Frame2->setVisible(siteMap);
    Text1->show();
    Text1->setEnabled(!explains);
    Text2->show();
    Text2->setEnabled(true);
    Text4->hide();
    Text5->setVisible(siteMap);
    Label13->setVisible(siteMap);
    Label8->setVisible(needsText(mode));
    Label9->setVisible(needsText(mode));
    Label3->setEnabled(writesOutput(mode));
    Label6->setEnabled(!explains);
    for (QPushButton* c : commands)
        c->show();
    File1->show();

    setCaption(Label4, texts.outputCaption);
    setCaption(Label5, texts.firstCaption);
    setCaption(Label6, texts.secondCaption);
    setCaption(Label11, texts.main.heading);
    setCaption(Command2, texts.processCaption);
    setTip(Text1, texts.firstTip);
    setTip(Text2, texts.secondTip);
    setTip(Command4, texts.chosenToggleTip);
    setTip(Command5, texts.main.saveTip);
    setTop(Label5, places.label5Top);
    setTop(Label6, places.label6Top);
    setTopAndHeight(Text1, places.text1Top, places.text1Height);
    setTopAndHeight(Text2, places.text2Top, places.text2Height);
    setTop(Label9, places.label9Top);
    if (resultMarks_[mode] != ResultMarks::Run) {
        // Marks of a check or a mending: named as what they are.
        const ResultViewTexts t = resultViewTexts(mode, ResultView::Main, resultMarks_[mode]);
        Label11->setText(t.heading);
        Command4->setToolTip(t.toggleTip);
        Command5->setToolTip(t.saveTip);
    }
}

void Form1::onOption1MouseUp(int index) {
    // On release: the mask of Combo1 for the new mode's lists, and every
    // result list on the source folder.
    Q_UNUSED(index);
    if (runPending() || !hasRun(state.pressedMode))
        return;
    beginListWatch();
    {
        ListingBatch batch(lists.source());
        applyListMask();
        lists.pointResultListsAt(state.sourceFolder);
    }
    endListWatch();
}

}  // namespace verdaks
