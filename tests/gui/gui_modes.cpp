// Mode switching: each mode's layout, captions and tooltips, the texts each
// mode keeps, the release step, the clipboard timer of mode 8, and the mode
// buttons from mouse and keyboard.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "common/twips.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// The controls whose visibility and enabled state the modes set.
QMap<QString, QWidget*> switched(Form1& f) {
    // Keyed by name so that a failed check below can print which control broke. QMap walks its
    // keys in sorted order, so the checks run in the same order on each run. Label4, Label5,
    // Label11, Text3 and the mode buttons are not here: their visibility is not what the rows
    // describe.
    return {{u"Frame1"_s, f.Frame1},     {u"Frame2"_s, f.Frame2},     {u"Text1"_s, f.Text1},
            {u"Text2"_s, f.Text2},       {u"Text4"_s, f.Text4},       {u"Text5"_s, f.Text5},
            {u"Label13"_s, f.Label13},   {u"Label8"_s, f.Label8},     {u"Label9"_s, f.Label9},
            {u"File1"_s, f.File1},       {u"Combo1"_s, f.Combo1},     {u"Command1"_s, f.Command1},
            {u"Command2"_s, f.Command2}, {u"Command3"_s, f.Command3}, {u"Command4"_s, f.Command4},
            {u"Command5"_s, f.Command5}, {u"Command6"_s, f.Command6}, {u"Label3"_s, f.Label3},
            {u"Label6"_s, f.Label6}};
}

// Each slot builds its own Fixture, so no mode, text or mark carries from one slot into the next.
// The three names differ in extension, so a change of mask can change which of them a list holds.
struct Fixture : SiteWindow {
    Fixture() : SiteWindow(named({u"a.htm"_s, u"b.html"_s, u"c.txt"_s})) {}
};

// These tooltips recur in most rows. kReplaceTip is Text1's tooltip in every mode but 7, where
// Text1 has none.
const QString kReplaceTip = u" Введите текст, который надо найти для замены в тексте файла "_s;
const QString kChangedTip = u" Показать список неизменённых файлов "_s;
const QString kSaveTip =
    u" Сохранить результат (список имён изменённых файлов) в текстовый файл на Рабочий стол "_s;

}  // namespace

// Each slot is independent and drives the form only through its public widgets and state, as a
// user would.
class ModesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutOfEachMode_data();
    void layoutOfEachMode();
    void textsStayWithTheirMode();
    void pressingTheActiveModeKeepsItsTexts();
    void releaseAppliesTheMaskToTheNewModesLists();
    void clipboardTimerRunsOnlyInMode8();
    void anyMouseButtonSwitches();
    void keyboardSwitchesAndReleases();
    void siteMapFrameHoldsItsThreeFormats();
};

// The places column holds seven numbers, passed through px and twipsRect in layoutOfEachMode.
// shown lists the names from switched that must be visible; each other name there must be hidden.
// disabled names controls that must be visible but disabled.
void ModesTest::layoutOfEachMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("captions");  // Label4, Label5, Label6, Label11, Command2
    QTest::addColumn<QStringList>("tips");      // Text1, Text2, Command4, Command5
    QTest::addColumn<QList<int>>(
        "places");  // Label5 top, Label6 top, Text1 top+height, Text2 top+height, Label9 top
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("disabled");

    // Modes 0 to 4 and mode 7 add the two clear labels to common. Modes 5 and 6 leave them out, so
    // Label8 and Label9 must be hidden there. Mode 8 replaces the whole list.
    const QString common =
        u"Text1 Text2 File1 Combo1 Command1 Command2 Command3 Command4 Command5 Command6 Label3 Label6"_s;
    const QString clearLabels = u" Label8 Label9"_s;
    // In mode 0, Text1 spans 2205 to 4065 and Text2 starts at 4440, so the boxes sit one above the
    // other with a 375 gap.
    QTest::newRow("0 replace") << 0
                               << QStringList{u"Выходная папка"_s, u"Какой текст заменить ?"_s,
                                              u"Каким текстом заменить ?"_s, u"Список изменённых файлов"_s,
                                              u"Обработать"_s}
                               << QStringList{kReplaceTip,
                                              u" Введите текст, которым заменяется найденный в файле текст "_s,
                                              kChangedTip, kSaveTip}
                               << QList<int>{1995, 4215, 2205, 1860, 4440, 1860, 4230} << common + clearLabels
                               << QString();
    // In modes 1 to 3, Text2 starts at 2205 like Text1 and is 4095 tall, so it covers Text1's
    // area. That is why the stacking checks at the end of layoutOfEachMode matter.
    QTest::newRow("1 insert at start")
        << 1
        << QStringList{u"Выходная папка"_s, u"Введите вставляемый текст"_s, u"Каким текстом заменить ?"_s,
                       u"Список изменённых файлов"_s, u"Обработать"_s}
        << QStringList{kReplaceTip, u" Введите текст, который надо вставить в текст файла "_s, kChangedTip,
                       kSaveTip}
        << QList<int>{1995, 4215, 2205, 1860, 2205, 4095, 1995} << common + clearLabels << QString();
    QTest::newRow("2 insert at end") << 2
                                     << QStringList{u"Выходная папка"_s, u"Введите вставляемый текст"_s,
                                                    u"Каким текстом заменить ?"_s,
                                                    u"Список изменённых файлов"_s, u"Обработать"_s}
                                     << QStringList{kReplaceTip,
                                                    u" Введите текст, который надо вставить в текст файла "_s,
                                                    kChangedTip, kSaveTip}
                                     << QList<int>{1995, 4215, 2205, 1860, 2205, 4095, 1995}
                                     << common + clearLabels << QString();
    QTest::newRow("3 delete") << 3
                              << QStringList{u"Выходная папка"_s, u"Введите удаляемый текст"_s,
                                             u"Каким текстом заменить ?"_s, u"Список изменённых файлов"_s,
                                             u"Обработать"_s}
                              << QStringList{kReplaceTip,
                                             u" Введите текст, который надо удалить в тексте файла "_s,
                                             kChangedTip, kSaveTip}
                              << QList<int>{1995, 4215, 2205, 1860, 2205, 4095, 1995} << common + clearLabels
                              << QString();
    // Find is the only row with a disabled control, Label3. Here Text2 starts at 1680, above
    // Text1's 2205.
    QTest::newRow("4 find")
        << 4
        << QStringList{u"Введите искомый текст"_s, u"Какой текст заменить ?"_s, u"Каким текстом заменить ?"_s,
                       u"Текст найден в следующих файлах"_s, u"Поиск"_s}
        << QStringList{kReplaceTip, u" Введите текст, который надо найти в тексте файла "_s,
                       u" Показать список файлов, в которых  не был найден текст "_s,
                       u" Сохранить список имён файлов, в которых был найден искомый текст, в текстовый файл на Рабочий стол "_s}
        << QList<int>{1995, 4215, 2205, 1860, 1680, 4620, 1470} << common + clearLabels << u"Label3"_s;
    // addRow takes a printf-style name, so one loop yields the rows "5 explained" and "6
    // explained". Text2 has an empty tooltip, and Text1 and Label6 are shown but disabled.
    for (int mode : {5, 6})
        QTest::addRow("%d explained", mode)
            << mode
            << QStringList{u"Выходная папка"_s, u"Пояснение операции"_s, u"Каким текстом заменить ?"_s,
                           u"Список изменённых файлов"_s, u"Обработать"_s}
            << QStringList{kReplaceTip, QString(), kChangedTip, kSaveTip}
            << QList<int>{1995, 4215, 2205, 1860, 2205, 4095, 4230} << common << u"Text1 Label6"_s;
    // Only the site map row moves the labels (2530 and 4475) and shows Frame2, Text5 and Label13.
    QTest::newRow("7 site map")
        << 7
        << QStringList{u"Выходная папка"_s, u"Текст до списка файлов"_s, u"Текст после списка файлов"_s,
                       u"Файлы, не содержащие <title>"_s, u"Создать карту сайта"_s}
        << QStringList{QString(), QString(), u" Показать список файлов, содержащих <title> "_s,
                       u" Сохранить список имён файлов, не содержащих <title>, в текстовый файл на Рабочий стол "_s}
        << QList<int>{2530, 4475, 2740, 1600, 4700, 1600, 4230} << common + u" Frame2 Text5 Label13"_s
        << QString();
    // Mode 8 hides Text1, Text2, File1, Combo1 and every command button. Only the six listed names
    // stay visible, and the caption and tooltip texts match mode 0's.
    QTest::newRow("8 case converter")
        << 8
        << QStringList{u"Выходная папка"_s, u"Какой текст заменить ?"_s, u"Каким текстом заменить ?"_s,
                       u"Список изменённых файлов"_s, u"Обработать"_s}
        << QStringList{kReplaceTip, u" Введите текст, которым заменяется найденный в файле текст "_s,
                       kChangedTip, kSaveTip}
        << QList<int>{1995, 4215, 2205, 1860, 4440, 1860, 4230}
        << u"Frame1 Text4 Label3 Label6 Label8 Label9"_s << QString();
}

void ModesTest::layoutOfEachMode() {
    QFETCH(int, mode);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, tips);
    QFETCH(QList<int>, places);
    QFETCH(QString, shown);
    QFETCH(QString, disabled);
    Fixture fx;
    Form1& f = fx.form;
    // Every other check here depends on this switch having gone through first.
    clickMode(f, mode);

    // The row holds a plain int, so it is cast to Mode before comparing with the form's state.
    QCOMPARE(f.state.currentMode, Mode(mode));
    const QStringList gotCaptions{f.Label4->text(), f.Label5->text(), f.Label6->text(), f.Label11->text(),
                                  f.Command2->text()};
    QCOMPARE(gotCaptions, captions);
    const QStringList gotTips{f.Text1->toolTip(), f.Text2->toolTip(), f.Command4->toolTip(),
                              f.Command5->toolTip()};
    QCOMPARE(gotTips, tips);
    // Only the labels' tops differ between rows. The boxes keep left 120 and width 4950 in every
    // mode, so their whole rectangles are compared.
    QCOMPARE(f.Label5->y(), px(places[0]));
    QCOMPARE(f.Label6->y(), px(places[1]));
    QCOMPARE(f.Text1->geometry(), twipsRect(120, places[2], 4950, places[3]));
    QCOMPARE(f.Text2->geometry(), twipsRect(120, places[4], 4950, places[5]));
    QCOMPARE(f.Label9->geometry(), twipsRect(3630, places[6], 1200, 210));

    // SkipEmptyParts turns an empty disabled column into an empty list and drops the empty piece
    // from the leading space of clearLabels.
    const QStringList shownNames = shown.split(u' ', Qt::SkipEmptyParts);
    const QStringList disabledNames = disabled.split(u' ', Qt::SkipEmptyParts);
    const auto controls = switched(f);
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        // isVisibleTo(&f) judges visibility relative to the form, so the check holds even when the
        // form itself is not on screen. Enabled state is checked only for shown controls, since a
        // hidden control's state is not part of a row.
        QVERIFY2(it.value()->isVisibleTo(&f) == shownNames.contains(it.key()), qPrintable(it.key()));
        if (shownNames.contains(it.key()))
            QVERIFY2(it.value()->isEnabled() != disabledNames.contains(it.key()), qPrintable(it.key()));
    }
    // Exactly the entered mode's File2 list may show, and no File3 list ever shows. For a mode at
    // or above kRunModeCount, no File2 list may show at all.
    for (int m = 0; m < kRunModeCount; ++m) {
        QCOMPARE(f.File2[m]->isVisibleTo(&f), m == mode);
        QVERIFY(!f.File3[m]->isVisibleTo(&f));
    }
    // Exactly one mode button is checked, the one for the entered mode.
    for (int k = 0; k < kModeCount; ++k)
        QCOMPARE(f.Option1[k]->isChecked(), k == mode);
    QCOMPARE(f.Timer6->isActive(), mode == 8);
    // The stacking order: the large second box and the clear label of the
    // second box lie over what they cover.
    QVERIFY(f.children().indexOf(f.Text2) > f.children().indexOf(f.Text1));
    QVERIFY(f.children().indexOf(f.Label9) > f.children().indexOf(f.Label8));
    QVERIFY(f.children().indexOf(f.Text2) > f.children().indexOf(f.Label3));
    QVERIFY(f.children().indexOf(f.Text4) > f.children().indexOf(f.Label11));
}

void ModesTest::textsStayWithTheirMode() {
    Fixture fx;
    Form1& f = fx.form;
    // The typed newline comes back as CR LF, as the comparison after switching back to mode 0
    // shows.
    typeText(f.Text1, u"Найти\nэто"_s);
    typeText(f.Text2, u"Заменить"_s);
    // Mode 3 has never been visited, so both boxes start empty there.
    clickMode(f, 3);
    QCOMPARE(boxText(f.Text1), QString());
    QCOMPARE(boxText(f.Text2), QString());
    typeText(f.Text2, u"удалить"_s);
    clickMode(f, 0);
    QCOMPARE(boxText(f.Text1), u"Найти\r\nэто"_s);
    QCOMPARE(boxText(f.Text2), u"Заменить"_s);
    clickMode(f, 3);
    QCOMPARE(boxText(f.Text2), u"удалить"_s);

    // The help of mode 5 comes back character for character, CR LF included.
    clickMode(f, 5);
    // The help is the text stored for mode 5 itself, not something typed. Text1 is disabled there,
    // as in the layout row.
    QCOMPARE(boxText(f.Text2), f.state.secondTextByMode[5]);
    QVERIFY(boxText(f.Text2).endsWith(u"\"p102034.jpg\"\r\n"_s));
    QVERIFY(!f.Text1->isEnabled());

    // Mode 8 keeps a pair of its own and gives the entered mode its texts.
    clickMode(f, 8);
    QCOMPARE(boxText(f.Text1), QString());
    // The text is set directly while the box is hidden. It must still come back for mode 8, while
    // mode 0 gets back its own pair.
    f.Text2->setPlainText(u"hidden"_s);
    clickMode(f, 0);
    QCOMPARE(boxText(f.Text1), u"Найти\r\nэто"_s);
    QCOMPARE(boxText(f.Text2), u"Заменить"_s);
    clickMode(f, 8);
    QCOMPARE(boxText(f.Text2), u"hidden"_s);

    // The site address is taken from its box at every switch.
    clickMode(f, 7);
    f.Text5->setText(u"http://www.example.net/"_s);
    clickMode(f, 1);
    QCOMPARE(f.state.siteAddress, u"http://www.example.net/"_s);
}

// A second press of mode 7 stores the typed header as mode 7's first text and leaves it in the
// box. previousMode then also names mode 7.
void ModesTest::pressingTheActiveModeKeepsItsTexts() {
    Fixture fx;
    Form1& f = fx.form;
    clickMode(f, 7);
    typeText(f.Text1, u"<h1>"_s);
    const QString header = boxText(f.Text1);
    clickMode(f, 7);
    QCOMPARE(boxText(f.Text1), header);
    QCOMPARE(f.state.firstTextByMode[7], header);
    QCOMPARE(f.state.previousMode, Mode::SiteMap);
}

// Index 1 of Combo1 shows "*.*". Entering mode 2 gives that mask to File1 and to mode 2's two
// lists, while mode 3's and mode 0's lists keep "*.htm?". After going back to index 0 and passing
// through modes 4 and 0, row 1's mark in mode 0's list is still set.
void ModesTest::releaseAppliesTheMaskToTheNewModesLists() {
    Fixture fx;
    Form1& f = fx.form;
    // A run's marks survive a visit to another mode.
    f.lists.file2[0].setSelected(1, true);
    f.Combo1->setCurrentIndex(1);  // "*.*" shown, not chosen: the lists follow at the next release
    clickMode(f, 2);
    QCOMPARE(f.lists.file1.mask(), u"*.*"_s);
    QCOMPARE(f.lists.file2[2].mask(), u"*.*"_s);
    QCOMPARE(f.lists.file3[2].mask(), u"*.*"_s);
    QCOMPARE(f.lists.file2[3].mask(), u"*.htm?"_s);
    QCOMPARE(f.lists.file2[0].mask(), u"*.htm?"_s);
    QCOMPARE(f.lists.file2[2].entries(), (QStringList{u"a.htm"_s, u"b.html"_s, u"c.txt"_s}));
    f.Combo1->setCurrentIndex(0);
    clickMode(f, 4);
    clickMode(f, 0);
    QCOMPARE(selectedRows(f.lists.file2[0]), QList<int>{1});
    QVERIFY(f.File2[0]->isVisibleTo(&f));
}

// Entering mode 8 clears lastConvertedText, starts Timer6 at 1000 ms and hides the file list and
// the mask box. Leaving for mode 6 stops the timer and shows them again, with mode 6's own list.
void ModesTest::clipboardTimerRunsOnlyInMode8() {
    Fixture fx;
    Form1& f = fx.form;
    f.state.lastConvertedText = u"old"_s;
    const QString folder = f.lists.file1.folder();
    clickMode(f, 8);
    QVERIFY(f.Timer6->isActive());
    QCOMPARE(f.Timer6->interval(), 1000);
    QCOMPARE(f.state.lastConvertedText, QString());
    QVERIFY(!f.File1->isVisibleTo(&f));
    QVERIFY(!f.Combo1->isVisibleTo(&f));
    // The release in mode 8 leaves the lists alone.
    QCOMPARE(f.lists.file1.folder(), folder);
    clickMode(f, 6);
    QVERIFY(!f.Timer6->isActive());
    QVERIFY(f.File1->isVisibleTo(&f));
    QVERIFY(f.File2[6]->isVisibleTo(&f));
    QVERIFY(f.Combo1->isVisibleTo(&f));
}

// A right click switches modes as a left click does. A second left click on the checked button
// leaves it checked.
void ModesTest::anyMouseButtonSwitches() {
    Fixture fx;
    Form1& f = fx.form;
    clickMode(f, 4, Qt::RightButton);
    QCOMPARE(f.state.currentMode, Mode::FindText);
    QVERIFY(f.Option1[4]->isChecked());
    QVERIFY(!f.Option1[0]->isChecked());
    QCOMPARE(f.Label4->text(), u"Введите искомый текст"_s);
    // A left click on the pressed button does not release it.
    clickMode(f, 4);
    QVERIFY(f.Option1[4]->isChecked());
}

// Space, Return and Enter each switch to the focused button's mode, and every time exactly one
// button ends up checked. Combo1 is set first, so passing through mode 7 gives its lists the "*.*"
// mask.
void ModesTest::keyboardSwitchesAndReleases() {
    Fixture fx;
    Form1& f = fx.form;
    f.Combo1->setCurrentIndex(1);
    for (const auto& [mode, key] :
         {std::pair{2, Qt::Key_Space}, std::pair{7, Qt::Key_Return}, std::pair{8, Qt::Key_Enter}}) {
        f.Option1[mode]->setFocus();
        QTest::keyClick(f.Option1[mode], key);
        QCOMPARE(f.state.currentMode, Mode(mode));
        for (int k = 0; k < kModeCount; ++k)
            QCOMPARE(f.Option1[k]->isChecked(), k == mode);
    }
    // The release step ran for mode 7: its lists took the mask.
    QCOMPARE(f.lists.file2[7].mask(), u"*.*"_s);
    // The loop ends in mode 8, so Frame1, which only mode 8 shows, must be visible.
    QVERIFY(f.Frame1->isVisibleTo(&f));
    // Arrow keys move the focus only; the mode stays.
    f.Option1[8]->setFocus();
    // Left would move the focus to another button, but the mode and the check stay with 8.
    QTest::keyClick(f.Option1[8], Qt::Key_Left);
    QCOMPARE(f.state.currentMode, Mode::ChangeCase);
    QVERIFY(f.Option1[8]->isChecked());
}

// The frame grew by a row for sitemap.xml: its buttons lie inside it, apart
// from each other and from its border, whole, and it stays clear of the
// output folder box, the address box and the text box, with a gap one sees.
void ModesTest::siteMapFrameHoldsItsThreeFormats() {
    Fixture fx;
    Form1& f = fx.form;
    clickMode(f, 7);
    const QRect frame = f.Frame2->geometry();
    // Geometries are in the form's pixels, so a gap of at least 3 pixels is required on each side.
    QVERIFY(f.Text1->geometry().top() - frame.bottom() >= 3);
    QVERIFY(frame.top() - f.Label3->geometry().bottom() >= 3);
    QVERIFY(f.Text5->geometry().right() < frame.left());
    QCOMPARE(f.Option3[2]->text(), u"sitemap.xml"_s);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(f.Option3[i]->isVisibleTo(&f));
        QVERIFY(f.Frame2->rect().contains(f.Option3[i]->geometry()));
        // The caption is not cut, and ends clear of the frame's edges.
        QRadioButton* option = f.Option3[i];
        const QRect button = option->geometry();
        // The drawn width is the indicator plus the style's spacing plus the caption's advance in
        // the button's font. If it exceeds the button's width, the caption is cut.
        const int drawn = option->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, option) +
                          option->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, option) +
                          option->fontMetrics().horizontalAdvance(option->text());
        QVERIFY2(drawn <= button.width(),
                 qPrintable(u"%1: %2 of %3"_s.arg(option->text()).arg(drawn).arg(button.width())));
        // The button's geometry is relative to Frame2, so the frame's width serves as its right
        // edge. At least 6 pixels must remain after the drawn caption, and at least 3 below the
        // button.
        QVERIFY(frame.width() - (button.left() + drawn) >= 6);
        QVERIFY(frame.height() - button.bottom() >= 3);
        // Each pair is compared once, so three buttons need three checks.
        for (int j = i + 1; j < 3; ++j)
            QVERIFY(!f.Option3[i]->geometry().intersects(f.Option3[j]->geometry()));
    }
}

// QTEST_MAIN makes the application object and runs each slot in turn. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ModesTest)
#include "gui_modes.moc"
