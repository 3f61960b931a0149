// "Проверить ссылки": the check of the selected pages, the result window
// with its table and counts, the marks in the result list, a page opened
// by a double-click, and "Исправить регистр" as a run that the undo button
// takes back.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "app/linkcheckwindow.h"
#include "common/screenfit.h"
#include "engine/journal/undojournal.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// Clicks the check button; look runs while the result window is open, and
// then its button mend or close is clicked. False when no window came.
bool checkAndThen(Form1& f, const std::function<void(LinkCheckWindow&)>& look, bool mend) {
    bool came = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        LinkCheckWindow* w = f.linkCheckWindow();
        if (!w || !w->isVisible())
            return;
        poll.stop();
        came = true;
        look(*w);
        QTest::mouseClick(mend ? w->Command1 : w->Command2, Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(f.Command9, Qt::LeftButton);
    poll.stop();
    return came;
}

// The table's rows as shown: "page:line target what".
QStringList tableRows(LinkCheckWindow& w) {
    const QAbstractItemModel* m = w.Table1->model();
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r)
        rows << m->index(r, 0).data().toString() + u':' + m->index(r, 1).data().toString() + u' ' +
                    m->index(r, 2).data().toString() + u' ' + m->index(r, 3).data().toString();
    return rows;
}

// The pages of a table's rows, in the order shown.
QStringList tablePages(LinkCheckWindow& w) {
    QStringList pages;
    for (int r = 0; r < w.Table1->model()->rowCount(); ++r)
        pages << w.Table1->model()->index(r, 0).data().toString();
    return pages;
}

// Sends a key to whatever has the keyboard in the window.
void key(QWidget& window, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(focus, k, mods);
}

// Five pages: three with a link that differs from its file only in case,
// one with a broken link alone, one in order.
SiteWindow::Files fivePages() {
    return {{u"a.htm"_s, "<a href=\"B.htm\">b</a>\r\n"},
            {u"b.htm"_s, "<a href=\"C.htm\">c</a>\r\n"},
            {u"c.htm"_s, "<a href=\"A.htm\">a</a>\r\n"},
            {u"d.htm"_s, "<a href=\"none.htm\">x</a>\r\n"},
            {u"e.htm"_s, "<a href=\"a.htm\">a</a>\r\n"}};
}

}  // namespace

class LinkCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkMarkOpenAndMend();
    void buttonFollowsTheMode();
    void mendLeavesItsOwnMarks_data();
    void mendLeavesItsOwnMarks();
    void tableOpensInTheCheckOrder();
    void reachedByTheKeyboard_data();
    void reachedByTheKeyboard();
    void progressWindowStaysUntilTheResultShows();
    void fitsTheScreen();
    void tableShowsNoControlCharacter();
};

// The window opens within the screen's available area with room for its
// frame (the offscreen screen is 800 by 600, smaller than the window would
// like), so that its buttons and title bar can be reached.
void LinkCheckTest::fitsTheScreen() {
    SiteWindow fx(fivePages());
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    QRect area, frame;
    QVERIFY(checkAndThen(
        f,
        [&](LinkCheckWindow& w) {
            area = w.screen()->availableGeometry();
            frame = QRect(w.pos(), w.size() + kFrameAllowance);
        },
        false));
    QVERIFY2(area.contains(frame), qPrintable(u"%1 %2"_s.arg(QDebug::toString(area), QDebug::toString(frame))));
}

void LinkCheckTest::checkMarkOpenAndMend() {
    SiteWindow fx({{u"Index.htm"_s, "<a href=\"index.htm\">home</a>\r\n<a href=\"none.htm\">x</a>\r\n"},
                   {u"good.htm"_s, "<a href=\"Index.htm\">home</a>\r\n"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    QStringList rows;
    QString counts;
    QUrl opened;
    bool mendable = false;
    const bool came = checkAndThen(
        f,
        [&](LinkCheckWindow& w) {
            rows = tableRows(w);
            counts = w.Label1->text();
            mendable = w.Command1->isEnabled();
            w.openPage = [&](const QUrl& url) {
                opened = url;
                return true;
            };
            const QRect cell = w.Table1->visualRect(w.Table1->model()->index(0, 0));
            QTest::mousePress(w.Table1->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(w.Table1->viewport(), Qt::LeftButton, {}, cell.center());
        },
        true);
    QVERIFY(came);
    QCOMPARE(rows, QStringList({u"Index.htm:1 index.htm только другой регистр букв: Index.htm"_s,
                                u"Index.htm:2 none.htm нет такого файла"_s}));
    QVERIFY2(counts.contains(u"другой регистр букв - 1"_s), qPrintable(counts));
    QVERIFY(mendable);
    QCOMPARE(opened, QUrl::fromLocalFile(fx.site + u"Index.htm"_s));
    // The pages with problems marked as a find marks its pages.
    QCOMPARE(selectedRows(f.lists.file2[Mode::ReplaceText]), QList<int>{1});
    QCOMPARE(selectedRows(f.lists.file3[Mode::ReplaceText]), QList<int>{0});
    // The mending, a run of its own: the link now names the file exactly.
    QVERIFY(runEnds(f));
    QFile page(fx.site + u"Index.htm"_s);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArray("<a href=\"Index.htm\">home</a>\r\n<a href=\"none.htm\">x</a>\r\n"));
    const QList<undo::RunInfo> runs = undo::Store().undoable(fx.site);
    QVERIFY(!runs.isEmpty());
    QCOMPARE(runs[0].mode, undo::kCaseFixRun);
    QVERIFY(f.Command7->isEnabled());
    QVERIFY(f.Command9->isEnabled());
}

void LinkCheckTest::buttonFollowsTheMode() {
    SiteWindow fx(SiteWindow::named({u"a.htm"_s}));
    Form1& f = fx.form;
    QVERIFY(f.Command9->isVisible());
    QVERIFY(f.Command9->y() > f.Command7->y());
    clickMode(f, int(Mode::ChangeCase));
    QVERIFY(!f.Command9->isVisible());
    clickMode(f, int(Mode::FindText));
    QVERIFY(f.Command9->isVisible());
}

// After a check and its mending, the lists, the selection and the report
// are the mending's, as after any run, in whatever mode the check was made;
// before the mending, the check's marks are named as the check's.
void LinkCheckTest::mendLeavesItsOwnMarks_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("replace") << int(Mode::ReplaceText);
    QTest::newRow("find") << int(Mode::FindText);
    QTest::newRow("lower-case links") << int(Mode::LowercaseLinks);
}

void LinkCheckTest::mendLeavesItsOwnMarks() {
    QFETCH(int, mode);
    const Mode m = Mode(mode);
    SiteWindow fx(fivePages(), QDateTime(QDate(2026, 12, 14), QTime(16, 50, 7)));
    Form1& f = fx.form;
    const QString desktop = fx.home.makeFolder(u"Desktop"_s);
    clickMode(f, mode);
    f.lists.file1.selectAll();
    QString headingAfterCheck;
    QList<int> problemsMarked;
    const bool came = checkAndThen(
        f,
        [&](LinkCheckWindow&) {
            headingAfterCheck = f.Label11->text();
            problemsMarked = selectedRows(f.lists.file2[m]);
        },
        true);
    QVERIFY(came);
    QCOMPARE(headingAfterCheck, u"Страницы, в которых есть ссылки с ошибками"_s);
    QCOMPARE(problemsMarked, QList<int>({0, 1, 2, 3}));
    QVERIFY(runEnds(f));
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("<a href=\"b.htm\">b</a>\r\n"));
    QCOMPARE(readBytes(fx.site + u"d.htm"_s), QByteArray("<a href=\"none.htm\">x</a>\r\n"));

    // The user's selection stays; the changed pages, and the other checked ones.
    QCOMPARE(selectedRows(f.lists.file1), QList<int>({0, 1, 2, 3, 4}));
    QCOMPARE(selectedRows(f.lists.file2[m]), QList<int>({0, 1, 2}));
    QCOMPARE(selectedRows(f.lists.file3[m]), QList<int>({3, 4}));
    QCOMPARE(f.Label11->text(), u"Список изменённых файлов"_s);
    fx.services.messages.clear();
    QTest::mouseClick(f.Command5, Qt::LeftButton);
    QCOMPARE(readBytes(desktop + u"14_12_2026_165007.txt"_s),
             QByteArray("\xd1\xef\xe8\xf1\xee\xea \xe8\xe7\xec\xe5\xed\xb8\xed\xed\xfb\xf5 "
                        "\xf4\xe0\xe9\xeb\xee\xe2\r\na.htm\r\nb.htm\r\nc.htm\r\n"));
    QTest::mouseClick(f.Command4, Qt::LeftButton);
    QCOMPARE(f.Label11->text(), u"Список неизменённых файлов"_s);
    QVERIFY(!f.File3[m]->isHidden());

    // The run names the check it mended in the list of runs.
    const QList<undo::RunInfo> runs = undo::Store().undoable(fx.site);
    QVERIFY(!runs.isEmpty());
    const QString line = undo::messages::listLine(runs[0]);
    QVERIFY2(line.startsWith(u"исправление регистра в ссылках от "_s), qPrintable(line));
    QVERIFY2(line.endsWith(u", файлов - 3, по проверке страниц - 5"_s), qPrintable(line));
}

// The table lists the problems in the check's order (the pages as the list
// has them) with no sort mark, until a heading is clicked; Enter opens the
// page of the row as it is shown.
void LinkCheckTest::tableOpensInTheCheckOrder() {
    SiteWindow fx({{u"a.htm"_s, "<a href=\"x.htm\">x</a>\r\n"},
                   {u"B.htm"_s, "<a href=\"y.htm\">y</a>\r\n"},
                   {u"c.htm"_s, "<a href=\"z.htm\">z</a>\r\n"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    QStringList atOpening, byPage;
    int markAtOpening = 0;
    int markAfterClick = -1;
    QUrl opened;
    const bool came = checkAndThen(
        f,
        [&](LinkCheckWindow& w) {
            atOpening = tablePages(w);
            QHeaderView* header = w.Table1->horizontalHeader();
            markAtOpening = header->sortIndicatorSection();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
            byPage = tablePages(w);
            markAfterClick = header->sortIndicatorSection();
            w.openPage = [&](const QUrl& url) {
                opened = url;
                return true;
            };
            w.Table1->setFocus();
            w.Table1->setCurrentIndex(w.Table1->model()->index(0, 0));
            QTest::keyClick(w.Table1, Qt::Key_Return);
        },
        false);
    QVERIFY(came);
    QCOMPARE(atOpening, QStringList({u"a.htm"_s, u"B.htm"_s, u"c.htm"_s}));
    QCOMPARE(markAtOpening, -1);
    QCOMPARE(byPage, QStringList({u"B.htm"_s, u"a.htm"_s, u"c.htm"_s}));
    QCOMPARE(markAfterClick, 0);
    QCOMPARE(opened, QUrl::fromLocalFile(fx.site + u"B.htm"_s));
}

// Tab goes from the table to the buttons and round; Ctrl+Tab from cell to
// cell; the buttons answer to their mnemonics.
void LinkCheckTest::reachedByTheKeyboard_data() {
    QTest::addColumn<bool>("byMnemonic");
    QTest::newRow("Enter on the button") << false;
    QTest::newRow("its mnemonic") << true;
}

void LinkCheckTest::reachedByTheKeyboard() {
    QFETCH(bool, byMnemonic);
    SiteWindow fx(fivePages());
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    QStringList focusPath;
    int columnAfterCtrlTab = -1;
    bool closed = false;
    bool active = false;
    QString mnemonics;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        LinkCheckWindow* w = f.linkCheckWindow();
        if (!w || !w->isVisible())
            return;
        poll.stop();
        // A window's mnemonics answer while it is the active one.
        w->activateWindow();
        active = QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 5000);
        w->Table1->setFocus();
        w->Table1->setCurrentIndex(w->Table1->model()->index(0, 0));
        key(*w, Qt::Key_Tab, Qt::ControlModifier);
        columnAfterCtrlTab = w->Table1->currentIndex().column();
        focusPath << w->focusWidget()->objectName();
        for (int i = 0; i < 3; ++i) {
            key(*w, Qt::Key_Tab);
            focusPath << w->focusWidget()->objectName();
        }
        mnemonics = w->Command1->text() + u' ' + w->Command2->text();
        if (byMnemonic) {
            // Alt+З: "Закрыть", pressed as by a click it animates.
            QTest::sendKeyEvent(QTest::Click, w->focusWidget(), Qt::Key(0x0417), u"з"_s, Qt::AltModifier);
        } else {
            // Back to "Закрыть", and Enter presses it.
            key(*w, Qt::Key_Backtab, Qt::ShiftModifier);
            focusPath << w->focusWidget()->objectName();
            key(*w, Qt::Key_Return);
        }
        closed = QTest::qWaitFor([w] { return !w->isVisible(); }, 2000);
        if (!closed)
            w->reject();
    });
    poll.start();
    QTest::mouseClick(f.Command9, Qt::LeftButton);
    poll.stop();
    QVERIFY(active);
    QCOMPARE(columnAfterCtrlTab, 1);
    QStringList path = {u"Table1"_s, u"Command1"_s, u"Command2"_s, u"Table1"_s};
    if (!byMnemonic)
        path << u"Command2"_s;
    QCOMPARE(focusPath, path);
    QCOMPARE(mnemonics, u"&Исправить регистр &Закрыть"_s);
    QVERIFY(closed);
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("<a href=\"B.htm\">b</a>\r\n"));  // not mended
}

// The window is never left with nothing to show: the progress window (with
// its "Остановить") stays until the result window is on the screen.
void LinkCheckTest::progressWindowStaysUntilTheResultShows() {
    SiteWindow fx(fivePages());
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    struct WatchShow : QObject {
        Form1* form = nullptr;
        int shows = 0;
        bool progressThen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<LinkCheckWindow*>(o)) {
                ++shows;
                progressThen = form->progressWindow() && form->progressWindow()->isVisible();
            }
            return false;
        }
    } watch;
    watch.form = &f;
    qApp->installEventFilter(&watch);
    QVERIFY(checkAndThen(
        f, [](LinkCheckWindow&) {}, false));
    qApp->removeEventFilter(&watch);
    QCOMPARE(watch.shows, 1);
    QVERIFY(watch.progressThen);
    // And it goes once the result is shown.
    QVERIFY(!f.progressWindow());
}

// A page's control characters are shown in the table as --diff shows
// them (in its name, its link and the exact name on disk), and the page
// is still opened by its own name.
void LinkCheckTest::tableShowsNoControlCharacter() {
    const QString name = u"p\x1b]0;t\x07\u2028.htm"_s;
    SiteWindow fx(
        {{name, QByteArray("<a href=\"A\x1b[2J\x0b\x0c\xc2\x85.gif\">\n<a href=\"x") + '\0' + "y\">"}});
    QFile picture(fx.site + u"a\x1b[2J\x0b\x0c\u0085.gif"_s);
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.close();
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    QStringList rows;
    QUrl opened;
    const bool came = checkAndThen(
        f,
        [&](LinkCheckWindow& w) {
            const QAbstractItemModel* m = w.Table1->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < m->columnCount(); ++c)
                    cells << m->index(r, c).data().toString();
                rows << cells.join(u'|');
            }
            w.openPage = [&](const QUrl& url) {
                opened = url;
                return true;
            };
            const QRect cell = w.Table1->visualRect(m->index(0, 0));
            QTest::mousePress(w.Table1->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(w.Table1->viewport(), Qt::LeftButton, {}, cell.center());
        },
        false);
    QVERIFY(came);
    const QString shown = u"p\u241B]0;t\u2407<U+2028>.htm"_s;
    QCOMPARE(rows, QStringList({shown + u"|1|A\u241B[2J\u240B\u240C<U+0085>.gif|только другой регистр букв: "
                                        u"a\u241B[2J\u240B\u240C<U+0085>.gif"_s,
                                shown + u"|2|x\u2400y|нет такого файла"_s}));
    QCOMPARE(opened, QUrl::fromLocalFile(fx.site + name));
}

QTEST_MAIN(LinkCheckTest)
#include "gui_linkcheck.moc"
