// The file lists of the window: the mask box, the refresh with its flash,
// the site-map options, selection with mouse and keyboard, select-all, the
// selection mask, and the two clear labels.

#include "../treefixture.h"
#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "engine/state/settingsfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

struct Fixture : SiteWindow {
    explicit Fixture(const QStringList& files = {u"a.htm"_s, u"b.html"_s, u"c.HTM"_s, u"d.txt"_s, u"e.htm"_s})
        : SiteWindow(named(files)) {}
    void chooseMask(int index) {
        form.Combo1->setCurrentIndex(index);
        Q_EMIT form.Combo1->activated(index);
    }
};

}  // namespace

class ListsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void maskChoice();
    void choosingTheSameMaskKeepsTheLists();
    void refreshReadsEverythingAgain_data();
    void refreshReadsEverythingAgain();
    void flashEndsOnTheListsInViewAtTheTick();
    void vanishedFolderIsToldAndLeavesNoStaleNames_data();
    void vanishedFolderIsToldAndLeavesNoStaleNames();
    void siteMapOptionsAreRemembered();
    void mouseSelection();
    void keyboardSelection();
    void doubleClickSelectsAll();
    void selectionMask();
    void selectionMaskGoesByNameWhenTheListsDiffer();
    void clearLabelsEmptyAndFlash();
    void subfoldersRowLiesBelowEverything();
    void subfoldersTick();
    void rowTooltipsAreWholePaths();
    void matchRuleRowLiesBelowTheBottomRow();
    void matchRuleTicks();
};

void ListsTest::maskChoice() {
    Fixture fx;
    Form1& f = fx.form;
    f.lists.file1.setSelected(0, true);
    fx.chooseMask(1);
    QCOMPARE(f.state.fileMask, u"*.*"_s);
    QCOMPARE(f.lists.file1.entries().size(), 5);
    QCOMPARE(f.lists.file2[0].mask(), u"*.*"_s);
    QCOMPARE(f.lists.file3[0].mask(), u"*.*"_s);
    QCOMPARE(f.lists.file2[3].mask(), u"*.htm?"_s);
    QVERIFY(selectedRows(f.lists.file1).isEmpty());
    QVERIFY(fx.settings().endsWith(",\"*.*\"\r\n"));
    fx.chooseMask(0);
    QCOMPARE(f.state.fileMask, u"*.htm, *.html"_s);
    QCOMPARE(f.lists.file1.mask(), u"*.htm?"_s);
    QCOMPARE(f.lists.file1.entries(), (QStringList{u"a.htm"_s, u"b.html"_s, u"c.HTM"_s, u"e.htm"_s}));
    QCOMPARE(fx.settings(), settingsRecord(f.state));
}

void ListsTest::choosingTheSameMaskKeepsTheLists() {
    Fixture fx;
    Form1& f = fx.form;
    f.lists.file1.setSelected(2, true);
    f.lists.file3[0].setSelected(1, true);
    QFile::remove(fx.home.settingsFile());
    fx.chooseMask(0);
    QCOMPARE(selectedRows(f.lists.file1), QList<int>{2});
    QCOMPARE(selectedRows(f.lists.file3[0]), QList<int>{1});
    QCOMPARE(fx.settings(), settingsRecord(f.state));
}

void ListsTest::refreshReadsEverythingAgain_data() {
    QTest::addColumn<bool>("sourceIsSystemRoot");
    QTest::newRow("a folder") << false;
    // Pointing away to systemRoot and back would change nothing here: the
    // lists are read again all the same.
    QTest::newRow("the system root") << true;
}

void ListsTest::refreshReadsEverythingAgain() {
    QFETCH(bool, sourceIsSystemRoot);
    Fixture fx;
    Form1& f = fx.form;
    QString folder = fx.site;
    if (sourceIsSystemRoot) {
        folder = fx.home.root();
        writeBytes(folder + u"root.htm"_s, "r");
        fx.services.folderAnswers << fx.home.path();
        QTest::mouseClick(f.Label2, Qt::LeftButton);
    }
    QCOMPARE(f.lists.file1.folder(), folder);
    clickMode(f, 3);
    f.lists.file1.selectAll();
    for (int m = 0; m < kRunModeCount; ++m) {
        f.lists.file2[m].setSelected(0, true);
        f.lists.file3[m].setSelected(0, true);
    }
    writeBytes(folder + u"new.htm"_s, "n");
    QTest::mouseClick(f.Command3, Qt::LeftButton);

    QVERIFY(f.lists.file1.entries().contains(u"new.htm"_s));
    QCOMPARE(f.lists.file1.selectedCount(), 0);
    for (int m = 0; m < kRunModeCount; ++m) {
        QVERIFY(f.lists.file2[m].entries().contains(u"new.htm"_s));
        QCOMPARE(f.lists.file2[m].selectedCount(), 0);
        QCOMPARE(f.lists.file3[m].selectedCount(), 0);
    }
    // The lists in view flash light red until Timer4 ticks.
    QCOMPARE(f.File1->background(), Form1::flashColour());
    QCOMPARE(f.File2[3]->background(), Form1::flashColour());
    QCOMPARE(f.File3[3]->background(), Form1::flashColour());
    QCOMPARE(f.File2[0]->background(), f.windowBackground());
    QCOMPARE(f.File1->viewport()->grab().toImage().pixelColor(5, f.File1->viewport()->height() - 5),
             Form1::flashColour());
    QVERIFY(f.Timer4->isActive());
    QCOMPARE(f.Timer4->interval(), 200);
    QTRY_COMPARE(f.File1->background(), f.windowBackground());
    QCOMPARE(f.File2[3]->background(), f.windowBackground());
    QVERIFY(!f.Timer4->isActive());
    QVERIFY(fx.services.messages.isEmpty());
}

void ListsTest::flashEndsOnTheListsInViewAtTheTick() {
    Fixture fx;
    Form1& f = fx.form;
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    // Mode 8 has no result lists of its own: the tick ends the flash of the
    // source list and leaves the lists of the mode that was left light red.
    clickMode(f, 8);
    QTRY_VERIFY(!f.Timer4->isActive());
    QCOMPARE(f.File1->background(), f.windowBackground());
    QCOMPARE(f.File2[0]->background(), Form1::flashColour());
    QCOMPARE(f.File3[0]->background(), Form1::flashColour());
    clickMode(f, 0);
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    QTRY_COMPARE(f.File2[0]->background(), f.windowBackground());
}

void ListsTest::vanishedFolderIsToldAndLeavesNoStaleNames_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("refresh") << u"refresh"_s;
    QTest::newRow("mask") << u"mask"_s;
    QTest::newRow("mode switch with another mask") << u"mode"_s;
}

void ListsTest::vanishedFolderIsToldAndLeavesNoStaleNames() {
    QFETCH(QString, action);
    Fixture fx;
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    QVERIFY(QDir(fx.site).removeRecursively());
    if (action == u"refresh") {
        QTest::mouseClick(f.Command3, Qt::LeftButton);
    } else if (action == u"mask") {
        fx.chooseMask(1);
    } else {
        f.Combo1->setCurrentIndex(1);
        clickMode(f, 2);
    }
    // No stale names are left for a run, and the user is told why, once.
    QCOMPARE(f.lists.file1.count(), 0);
    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(fx.services.messages[0].icon, MessageIcon::Error);
    QCOMPARE(fx.services.messages[0].title, u" Ошибка чтения папки"_s);
    QVERIFY(fx.services.messages[0].text.contains(fx.site));
    QVERIFY(fx.services.messages[0].text.contains(u"папка не найдена"_s));
}

void ListsTest::siteMapOptionsAreRemembered() {
    Fixture fx;
    Form1& f = fx.form;
    clickMode(f, 7);
    QTest::mouseClick(f.Option3[1], Qt::LeftButton);
    QCOMPARE(f.state.siteMapFormat, 1);
    QCOMPARE(fx.settings(), settingsRecord(f.state));
    QVERIFY(fx.settings().endsWith(",0,1,\"*.htm, *.html\"\r\n"));

    // Leaving the address box stores its text exactly, even an empty one.
    f.Text5->clear();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(f.Text5, &out);
    QCOMPARE(f.state.siteAddress, QString());
    QVERIFY(fx.settings().contains("\"</body>\r\n</html>\r\n\",\"\",0,1,"));
    // Switching to another window is no leaving of the box.
    f.Text5->setText(u"http://www.example.net"_s);
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(f.Text5, &away);
    QCOMPARE(f.state.siteAddress, QString());

    // The third format is stored as 2, and the buttons stay one group.
    QTest::mouseClick(f.Option3[2], Qt::LeftButton);
    QCOMPARE(f.state.siteMapFormat, 2);
    QVERIFY(f.Option3[2]->isChecked() && !f.Option3[0]->isChecked() && !f.Option3[1]->isChecked());
    QVERIFY(fx.settings().endsWith(",0,2,\"*.htm, *.html\"\r\n"));
}

void ListsTest::mouseSelection() {
    Fixture fx;
    Form1& f = fx.form;
    FileList& list = f.lists.file1;
    clickRow(f.File1, 1);
    QCOMPARE(selectedRows(list), QList<int>{1});
    clickRow(f.File1, 3, Qt::ShiftModifier);
    QCOMPARE(selectedRows(list), (QList<int>{1, 2, 3}));
    clickRow(f.File1, 0, Qt::ControlModifier);
    QCOMPARE(selectedRows(list), (QList<int>{0, 1, 2, 3}));
    clickRow(f.File1, 2, Qt::ControlModifier);
    QCOMPARE(selectedRows(list), (QList<int>{0, 1, 3}));
    clickRow(f.File1, 3);
    QCOMPARE(selectedRows(list), QList<int>{3});
    // A result list is selectable the same way.
    clickRow(f.File2[0], 2);
    QCOMPARE(selectedRows(f.lists.file2[0]), QList<int>{2});
}

void ListsTest::keyboardSelection() {
    Fixture fx;
    Form1& f = fx.form;
    FileList& list = f.lists.file1;
    clickRow(f.File1, 0);
    QTest::keyClick(f.File1, Qt::Key_Down);
    QCOMPARE(selectedRows(list), QList<int>{1});
    QTest::keyClick(f.File1, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(f.File1, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(selectedRows(list), (QList<int>{1, 2, 3}));
    QTest::keyClick(f.File1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(f.File1, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(selectedRows(list), (QList<int>{0, 1, 2, 3}));
    QTest::keyClick(f.File1, Qt::Key_E);  // typing a name's first letter goes there
    QCOMPARE(selectedRows(list), QList<int>{3});
}

void ListsTest::doubleClickSelectsAll() {
    Fixture fx;
    Form1& f = fx.form;
    clickRow(f.File1, 2, Qt::ControlModifier);
    const QRect r = f.File1->visualRect(f.File1->model()->index(1, 0));
    QTest::mouseDClick(f.File1->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QCOMPARE(f.lists.file1.selectedCount(), 4);
    // Below the last entry as well, and in an empty list nothing happens.
    f.lists.file1.clearSelection();
    QTest::mouseDClick(f.File1->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(10, f.File1->viewport()->height() - 5));
    QCOMPARE(f.lists.file1.selectedCount(), 4);
    fx.chooseMask(1);
    QVERIFY(QDir(fx.site).removeRecursively());
    QDir().mkpath(fx.site);
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    QTest::mouseDClick(f.File1->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(f.lists.file1.selectedCount(), 0);
}

void ListsTest::selectionMask() {
    Fixture fx;
    Form1& f = fx.form;
    // Nothing marked yet: the source list ends with no selection.
    f.lists.file1.selectAll();
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    QCOMPARE(f.lists.file1.selectedCount(), 0);

    f.lists.file2[0].setSelected(1, true);
    f.lists.file2[0].setSelected(3, true);
    f.lists.file3[0].setSelected(0, true);
    f.lists.file3[0].setSelected(2, true);
    f.lists.file1.setSelected(0, true);
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    QCOMPARE(selectedRows(f.lists.file1), (QList<int>{1, 3}));
    // With the other list in view, its marks are copied.
    f.File2[0]->hide();
    f.File3[0]->show();
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    QCOMPARE(selectedRows(f.lists.file1), (QList<int>{0, 2}));
    // The result lists keep their marks.
    QCOMPARE(selectedRows(f.lists.file2[0]), (QList<int>{1, 3}));
}

void ListsTest::selectionMaskGoesByNameWhenTheListsDiffer() {
    Fixture fx;
    Form1& f = fx.form;
    f.lists.file2[0].setSelected(2, true);  // c.HTM
    // The folder changes on disk and only the source list is read again.
    writeBytes(fx.site + u"0.htm"_s, "0");
    f.lists.file1.reread();
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    QCOMPARE(f.lists.file1.selectedEntries(), QStringList{u"c.HTM"_s});
}

void ListsTest::clearLabelsEmptyAndFlash() {
    Fixture fx;
    Form1& f = fx.form;
    QApplication::setActiveWindow(&f);
    for (const auto& [label, box, timer] :
         {std::tuple{f.Label8, f.Text1, f.Timer2}, std::tuple{f.Label9, f.Text2, f.Timer3}}) {
        box->setPlainText(u"text"_s);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(box->toPlainText(), QString());
        QVERIFY(box->hasFocus());
        QCOMPARE(box->palette().color(QPalette::Base), Form1::flashColour());
        QCOMPARE(box->viewport()->grab().toImage().pixelColor(40, 40), Form1::flashColour());
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 200);
        QTRY_COMPARE(box->palette().color(QPalette::Base), f.windowBackground());
        QVERIFY(!timer->isActive());
    }
    // In modes 1 to 3 the label over the large box clears the second box.
    clickMode(f, 2);
    f.Text1->setPlainText(u"first"_s);
    f.Text2->setPlainText(u"second"_s);
    QTest::mouseClick(f.Label9, Qt::LeftButton);
    QCOMPARE(f.Text2->toPlainText(), QString());
    QCOMPARE(f.Text1->toPlainText(), u"first"_s);
}

// The bottom row is new: every control of the first layout keeps its place,
// the tick lies below all of them, inside the grown window, and is hidden
// with the lists in the case converter.
void ListsTest::subfoldersRowLiesBelowEverything() {
    Fixture fx;
    Form1& f = fx.form;
    const QRect tick = f.Check1->geometry();
    QVERIFY(f.rect().contains(tick));
    // The row's buttons are as high as those above, the tick in its middle.
    const QStringList row{u"Check1"_s, u"Command7"_s, u"Command8"_s, u"Check2"_s, u"Check3"_s};
    int rowTop = tick.top();
    for (QWidget* w : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (row.contains(w->objectName())) {
            rowTop = std::min(rowTop, w->geometry().top());
            QVERIFY(f.rect().contains(w->geometry()));
        }
    // The row of the link check, added later, lies below the bottom row.
    const QStringList below{u"Command9"_s};
    for (QWidget* w : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (below.contains(w->objectName()))
            QVERIFY2(w->geometry().top() > tick.bottom() && f.rect().contains(w->geometry()),
                     qPrintable(w->objectName()));
        else if (!row.contains(w->objectName()))
            QVERIFY2(w->geometry().bottom() < rowTop, qPrintable(w->objectName()));
    QCOMPARE(tick.left(), f.Command3->geometry().left());
    QVERIFY(f.Check1->isVisible());
    clickMode(f, 8);
    QVERIFY(!f.Check1->isVisible());
    clickMode(f, 0);
    QVERIFY(f.Check1->isVisible());
}

// Ticked: the lists hold the tree as paths, a run takes them, the choice is
// remembered and read back at the next start; an output folder inside the
// tree leaves the lists.
void ListsTest::subfoldersTick() {
    Fixture fx;
    Form1& f = fx.form;
    const auto tree = SiteTree::make(fx.home.path() + u"/t"_s);
    fx.chooseSource(tree.root);
    QCOMPARE(f.lists.file1.entries(), (QStringList{u"b.htm"_s, u"index.htm"_s}));
    QTest::mouseClick(f.Check1, Qt::LeftButton, {}, QPoint(8, f.Check1->height() / 2));
    QVERIFY(f.state.subfolders);
    QCOMPARE(f.lists.file1.entries(), SiteTree::pages());
    QCOMPARE(f.lists.file2[0].entries(), SiteTree::pages());
    QVERIFY(fx.settings().endsWith(",\"*.htm, *.html\",1\r\n"));
    QCOMPARE(fx.settings(), settingsRecord(f.state));

    clickMode(f, 4);
    QCOMPARE(f.lists.file2[4].entries(), SiteTree::pages());
    typeText(f.Text2, u"word"_s);
    f.lists.file1.selectAll();
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(runEnds(f));
    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(f.lists.file2[4].selectedEntries(), SiteTree::pages());

    // The output folder inside the tree (find has none: another mode).
    clickMode(f, 0);
    QDir().mkpath(tree.root + u"Ru/out"_s);
    writeBytes(tree.root + u"Ru/out/x.htm"_s, "word");
    fx.services.folderAnswers << tree.root + u"Ru/out"_s;
    QTest::mouseClick(f.Label3, Qt::LeftButton);
    QCOMPARE(f.lists.file1.scope().skipFolder, tree.root + u"Ru/out/"_s);
    QCOMPARE(f.lists.file1.entries(), SiteTree::pages());

    // The next start reads the tick back; an older file reads as unticked.
    {
        FakeServices services;
        Form1 again(services);
        again.load();
        QVERIFY(again.Check1->isChecked());
        QCOMPARE(again.lists.file1.entries(), SiteTree::pages());
    }
    QTest::mouseClick(f.Check1, Qt::LeftButton, {}, QPoint(8, f.Check1->height() / 2));
    QVERIFY(!f.state.subfolders);
    QVERIFY(fx.settings().endsWith(",\"*.htm, *.html\"\r\n"));
    QCOMPARE(f.lists.file1.entries(), (QStringList{u"b.htm"_s, u"index.htm"_s}));
}

// A list about 215 px wide cuts a path of the tree: each row's tooltip is
// its whole path, in every list; off the rows, the box's own tooltip.
void ListsTest::rowTooltipsAreWholePaths() {
    Fixture fx;
    Form1& f = fx.form;
    const auto tree = SiteTree::make(fx.home.path() + u"/t"_s);
    fx.chooseSource(tree.root);
    QTest::mouseClick(f.Check1, Qt::LeftButton, {}, QPoint(8, f.Check1->height() / 2));
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    for (FileListView* view : {f.File1, f.File2[0]}) {
        QCOMPARE(view->model()->rowCount(), SiteTree::pages().size());
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex at = view->model()->index(row, 0);
            QCOMPARE(at.data(Qt::ToolTipRole).toString(),
                     QDir::toNativeSeparators(tree.root + SiteTree::pages()[row]));
        }
        // Hovering the last row shows it.
        const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
        view->scrollTo(last);
        const QPoint inRow = view->visualRect(last).center();
        QHelpEvent hover(QEvent::ToolTip, inRow, view->viewport()->mapToGlobal(inRow));
        QApplication::sendEvent(view->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QDir::toNativeSeparators(tree.root + SiteTree::pages().last()));
        QToolTip::hideText();
    }
}

// The match rule's ticks have a row of their own below the bottom row, in
// the grown window: "Без учёта регистра" under "С подпапками",
// "Регулярное выражение" under the right list.
void ListsTest::matchRuleRowLiesBelowTheBottomRow() {
    Fixture fx;
    Form1& f = fx.form;
    for (QCheckBox* tick : {f.Check2, f.Check3}) {
        QVERIFY(f.rect().contains(tick->geometry()));
        for (QWidget* w : {static_cast<QWidget*>(f.Check1), static_cast<QWidget*>(f.Command7),
                           static_cast<QWidget*>(f.Command8)})
            QVERIFY(tick->geometry().top() > w->geometry().bottom());
        QCOMPARE(tick->geometry().height(), f.Check1->geometry().height());
    }
    QCOMPARE(f.Check2->geometry().left(), f.Check1->geometry().left());
    QCOMPARE(f.Check3->geometry().left(), f.File2[0]->geometry().left());
    QCOMPARE(f.Check2->text(), u"Без учёта регистра"_s);
    QCOMPARE(f.Check3->text(), u"Регулярное выражение"_s);
}

// The ticks apply to replace, delete and find (disabled in the other modes
// with a run, hidden in the case converter), are remembered after the
// subfolders' tick, read back at the next start, and a run takes them.
void ListsTest::matchRuleTicks() {
    Fixture fx({u"a.htm"_s});
    Form1& f = fx.form;
    writeBytes(fx.site + u"a.htm"_s, "<p>\xCC\xEE\xF1\xEA\xE2\xE0</p>");  // "Москва" in Windows-1251
    for (int mode = 0; mode < kModeCount; ++mode) {
        clickMode(f, mode);
        for (QCheckBox* tick : {f.Check2, f.Check3}) {
            QCOMPARE(tick->isVisible(), mode != int(Mode::ChangeCase));
            QCOMPARE(tick->isEnabled(), takesMatchRule(Mode(mode)));
        }
    }
    clickMode(f, 4);
    QTest::mouseClick(f.Check2, Qt::LeftButton, {}, QPoint(8, f.Check2->height() / 2));
    QVERIFY(f.state.matchRule.ignoreCase);
    QVERIFY(fx.settings().endsWith(",\"*.htm, *.html\",0,1\r\n"));
    QTest::mouseClick(f.Check3, Qt::LeftButton, {}, QPoint(8, f.Check3->height() / 2));
    QVERIFY(fx.settings().endsWith(",\"*.htm, *.html\",0,1,1\r\n"));
    QCOMPARE(fx.settings(), settingsRecord(f.state));
    {
        FakeServices services;
        Form1 again(services);
        again.load();
        QVERIFY(again.Check2->isChecked() && again.Check3->isChecked());
        QVERIFY(again.state.matchRule.ignoreCase && again.state.matchRule.regex);
    }
    // A find of a pattern without regard to case.
    typeText(f.Text2, u"^<p>москв[ау]"_s);
    f.lists.file1.selectAll();
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(runEnds(f));
    QCOMPARE(f.lists.file2[4].selectedEntries(), QStringList{u"a.htm"_s});
    // A pattern with a fault: the run's check says where.
    clickMode(f, 0);
    typeText(f.Text1, u"(москва"_s);
    typeText(f.Text2, u"x"_s);
    f.lists.file1.selectAll();
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(runEnds(f));
    QVERIFY(fx.services.messages.last().text.contains(u"В регулярном выражении ошибка (знак 8"_s));
    // Unticked, the record is the one of before.
    QTest::mouseClick(f.Check2, Qt::LeftButton, {}, QPoint(8, f.Check2->height() / 2));
    QTest::mouseClick(f.Check3, Qt::LeftButton, {}, QPoint(8, f.Check3->height() / 2));
    QVERIFY(fx.settings().endsWith(",\"*.htm, *.html\"\r\n"));
}

QTEST_MAIN(ListsTest)
#include "gui_lists.moc"
