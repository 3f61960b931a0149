// "Проверить ссылки": the check of the selected pages, the result window
// with its table and counts, the marks in the result list, a page opened
// by a double-click, and "Исправить регистр" as a run that the undo button
// takes back.

#include "guitest.h"

#include "app/form1.h"
#include "app/linkcheckwindow.h"
#include "engine/journal/undojournal.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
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

}  // namespace

class LinkCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkMarkOpenAndMend();
    void buttonFollowsTheMode();
    void tableShowsNoControlCharacter();
};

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
            for (int r = 0; r < w.Table1->rowCount(); ++r)
                rows << w.Table1->item(r, 0)->text() + u':' + w.Table1->item(r, 1)->text() + u' ' +
                            w.Table1->item(r, 2)->text() + u' ' + w.Table1->item(r, 3)->text();
            counts = w.Label1->text();
            mendable = w.Command1->isEnabled();
            w.openPage = [&](const QUrl& url) {
                opened = url;
                return true;
            };
            const QRect cell = w.Table1->visualItemRect(w.Table1->item(0, 0));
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
