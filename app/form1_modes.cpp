// Mode switching: the nine mode buttons, each mode's texts kept apart, and
// the layout of the left half of the window for each mode.

#include "app/controls.h"
#include "app/form1.h"
#include "common/twips.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTimer>

namespace verdaks {

namespace {

// A caption, tooltip or place that a mode sets; nullptr and -1 leave it as
// the previous mode left it.
using Text = const char16_t*;
constexpr int kSame = -1;

struct ModeRow {
    Text label4, label5, label6, label11, command2;
    Text text1Tip, text2Tip, command4Tip, command5Tip;
    int label5Top, label6Top;
    int text1Top, text1Height;
    int text2Top, text2Height;
    int label9Top;
};

constexpr Text kOutput = u"Выходная папка";
constexpr Text kChanged = u"Список изменённых файлов";
constexpr Text kProcess = u"Обработать";
constexpr Text kExplain = u"Пояснение операции";
constexpr Text kTipA = u" Введите текст, который надо найти для замены в тексте файла ";
constexpr Text kTipB = u" Введите текст, которым заменяется найденный в файле текст ";
constexpr Text kTipC = u" Введите текст, который надо вставить в текст файла ";
constexpr Text kTipD = u" Введите текст, который надо удалить в тексте файла ";
constexpr Text kTipE = u" Введите текст, который надо найти в тексте файла ";
constexpr Text kTipF = u" Показать список неизменённых файлов ";
constexpr Text kTipG = u" Сохранить результат (список имён изменённых файлов) в текстовый файл на Рабочий стол ";
constexpr Text kTipH = u" Показать список файлов, содержащих <title> ";
constexpr Text kTipI = u" Показать список файлов, в которых  не был найден текст ";
constexpr Text kTipJ =
    u" Сохранить список имён файлов, в которых был найден искомый текст, в текстовый файл на Рабочий стол ";
constexpr Text kTipK = u" Сохранить список имён файлов, не содержащих <title>, в текстовый файл на Рабочий стол ";
constexpr Text kEmpty = u"";

const ModeRow kModeRows[kRunModeCount] = {
    {kOutput, u"Какой текст заменить ?", u"Каким текстом заменить ?", kChanged, kProcess,  //
     kTipA, kTipB, kTipF, kTipG, 1995, 4215, 2205, 1860, 4440, 1860, 4230},
    {kOutput, u"Введите вставляемый текст", nullptr, kChanged, kProcess,  //
     nullptr, kTipC, kTipF, kTipG, 1995, 4215, kSame, kSame, 2205, 4095, 1995},
    {kOutput, u"Введите вставляемый текст", nullptr, kChanged, kProcess,  //
     nullptr, kTipC, kTipF, kTipG, 1995, 4215, kSame, kSame, 2205, 4095, 1995},
    {kOutput, u"Введите удаляемый текст", nullptr, kChanged, kProcess,  //
     nullptr, kTipD, kTipF, kTipG, 1995, 4215, kSame, kSame, 2205, 4095, 1995},
    {u"Введите искомый текст", nullptr, nullptr, u"Текст найден в следующих файлах", u"Поиск",  //
     nullptr, kTipE, kTipI, kTipJ, 1995, 4215, kSame, kSame, 1680, 4620, 1470},
    {kOutput, kExplain, nullptr, kChanged, kProcess,  //
     nullptr, kEmpty, kTipF, kTipG, 1995, 4215, kSame, kSame, 2205, 4095, kSame},
    {kOutput, kExplain, nullptr, kChanged, kProcess,  //
     nullptr, kEmpty, kTipF, kTipG, 1995, 4215, kSame, kSame, 2205, 4095, kSame},
    {kOutput, u"Текст до списка файлов", u"Текст после списка файлов", u"Файлы, не содержащие <title>",
     u"Создать карту сайта",  //
     kEmpty, kEmpty, kTipH, kTipK, 2530, 4475, 2740, 1600, 4700, 1600, 4230},
};

template <typename W>
void setCaption(W* control, Text text) {
    if (text)
        control->setText(QString::fromUtf16(text));
}

void setTip(QWidget* control, Text text) {
    if (text)
        control->setToolTip(QString::fromUtf16(text));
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
    } else {
        Combo1->hide();
    }
    Timer6->stop();
    applyModeLayout(mode);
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
        Text1->hide();
        Text2->hide();
        Text5->hide();
        Text4->show();
        for (QPushButton* c : commands)
            c->hide();
        Timer6->start();
        return;
    }
    const ModeRow& row = kModeRows[int(mode)];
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

    setCaption(Label4, row.label4);
    setCaption(Label5, row.label5);
    setCaption(Label6, row.label6);
    setCaption(Label11, row.label11);
    setCaption(Command2, row.command2);
    setTip(Text1, row.text1Tip);
    setTip(Text2, row.text2Tip);
    setTip(Command4, row.command4Tip);
    setTip(Command5, row.command5Tip);
    setTop(Label5, row.label5Top);
    setTop(Label6, row.label6Top);
    setTopAndHeight(Text1, row.text1Top, row.text1Height);
    setTopAndHeight(Text2, row.text2Top, row.text2Height);
    setTop(Label9, row.label9Top);
}

void Form1::onOption1MouseUp(int index) {
    // On release: the mask of Combo1 for the new mode's lists, and every
    // result list on the source folder.
    Q_UNUSED(index);
    if (!hasRun(state.pressedMode))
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
