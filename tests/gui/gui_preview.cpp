// The preview button: the run without writing on copies of the window's
// state and lists, the preview window with the changed lines, and the real
// run started from it, which writes exactly what was shown.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "app/previewwindow.h"
#include "app/screenfit.h"
#include "engine/text/cp1251.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// Clicks the preview button; look runs while the preview window is open,
// and then its button run or close is clicked. False when no preview window
// came.
bool previewAndThen(Form1& f, const std::function<void(PreviewWindow&)>& look, bool run) {
    bool came = false;
    // The dry run goes first, on its thread, with the window answering
    // meanwhile: the look waits for the preview window.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        PreviewWindow* w = f.previewWindow();
        if (!w || !w->isVisible())
            return;
        poll.stop();
        came = true;
        look(*w);
        QTest::mouseClick(run ? w->Command1 : w->Command2, Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(f.Command8, Qt::LeftButton);
    poll.stop();
    return came;
}

}  // namespace

class PreviewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewThenRun();
    void closingWritesNothing();
    void lineEndsThatChangeAreNoted();
    void aStoppedRunSaysWhyAndShowsNoPreview();
    void buttonFollowsTheMode();
    void stoppedOrClosedLikeARun();
    void fitsTheScreenAndTheKeyboard();
};

void PreviewTest::previewThenRun() {
    const QByteArray about = cp1251::encode(u"<p>about Index</p>\r\nsecond line\r\n"_s);
    SiteWindow fx({{u"about.htm"_s, about}, {u"index.htm"_s, "Index page\r\n"}, {u"plain.htm"_s, "none\r\n"}});
    Form1& f = fx.form;
    clickRow(f.File1, 0);
    clickRow(f.File1, 1, Qt::ControlModifier);
    clickRow(f.File1, 2, Qt::ControlModifier);
    f.lists.file2[0].setSelected(2, true);  // a mark of an earlier run
    typeText(f.Text1, u"Index"_s);
    typeText(f.Text2, u"Главная"_s);

    QStringList listed;
    QString changedLines, summary;
    const bool came = previewAndThen(
        f,
        [&](PreviewWindow& w) {
            for (int i = 0; i < w.List1->count(); ++i)
                listed << w.List1->item(i)->text();
            changedLines = w.Text1->toPlainText();
            summary = w.Text2->toPlainText();
            // While it is open nothing is written and the window's marks stay.
            QCOMPARE(readBytes(fx.site + u"about.htm"_s), about);
            QCOMPARE(selectedRows(f.lists.file2[0]), QList<int>{2});
            QCOMPARE(selectedRows(f.lists.file1), (QList<int>{0, 1, 2}));
            // The keyboard chooses the file.
            QTest::keyClick(w.List1, Qt::Key_Down);
            QVERIFY(w.Text1->toPlainText().contains(u"− Index page"_s));
        },
        true);
    QVERIFY(came);
    QCOMPARE(listed, (QStringList{u"about.htm"_s, u"index.htm"_s}));
    QCOMPARE(changedLines,
             u"  Строки 1–2\n− <p>about Index</p>\n− second line\n"
             u"+ <p>about Главная</p>\n+ second line\n  (в конце файла нет перевода строки)"_s);
    QVERIFY2(summary.contains(u"изменено файлов -  2"_s), qPrintable(summary));
    QVERIFY(!summary.contains(u"Пофайловый"_s));  // the marks are not in the window
    // No message of the dry run came out; the real run's summary follows.
    QTRY_COMPARE_WITH_TIMEOUT(fx.services.messages.size(), 1, 5000);
    QVERIFY(fx.services.messages[0].text.contains(u"изменено файлов -  2"_s));
    QCOMPARE(readBytes(fx.site + u"about.htm"_s), cp1251::encode(u"<p>about Главная</p>\r\nsecond line"_s));
    QCOMPARE(readBytes(fx.site + u"index.htm"_s), cp1251::encode(u"Главная page"_s));
    QCOMPARE(selectedRows(f.lists.file2[0]), (QList<int>{0, 1}));
}

void PreviewTest::closingWritesNothing() {
    SiteWindow fx({{u"A.HTM"_s, "a"}, {u"b.htm"_s, "b"}});
    Form1& f = fx.form;
    clickMode(f, 5);
    f.lists.file1.selectAll();
    QStringList listed;
    QString shown;
    QVERIFY(previewAndThen(
        f,
        [&](PreviewWindow& w) {
            for (int i = 0; i < w.List1->count(); ++i)
                listed << w.List1->item(i)->text();
            shown = w.Text1->toPlainText();
        },
        false));
    QCOMPARE(listed, QStringList{u"A.HTM -> a.htm"_s});
    QCOMPARE(shown, u"Файл \"A.HTM\" получит имя \"a.htm\""_s);
    QTest::qWait(1200);
    QVERIFY(fx.services.messages.isEmpty());
    QVERIFY(QFile::exists(fx.site + u"A.HTM"_s));
    QCOMPARE(f.lists.file1.entries(), (QStringList{u"A.HTM"_s, u"b.htm"_s}));
    QCOMPARE(f.lists.file1.selectedCount(), 2);
}

// A page of lone CRs gets CR LF from the reading rule: every line changes,
// which the lines alone would not show.
void PreviewTest::lineEndsThatChangeAreNoted() {
    SiteWindow fx({{u"mac.htm"_s, "one\rtwo word\rthree\r"}});
    Form1& f = fx.form;
    clickRow(f.File1, 0);
    typeText(f.Text1, u"word"_s);
    typeText(f.Text2, u"WORD"_s);
    QString shown;
    QVERIFY(previewAndThen(
        f, [&](PreviewWindow& w) { shown = w.Text1->toPlainText(); }, false));
    QVERIFY2(shown.startsWith(u"  (одиночные CR в концах строк станут CR LF)\n  Строки 1–3\n− one\n"_s),
             qPrintable(shown));
    QVERIFY(shown.contains(u"+ two WORD"_s));
}

void PreviewTest::aStoppedRunSaysWhyAndShowsNoPreview() {
    SiteWindow fx({{u"a.htm"_s, "a"}});
    Form1& f = fx.form;
    clickRow(f.File1, 0);
    QVERIFY(!previewAndThen(
        f, [](PreviewWindow&) {}, false));
    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(fx.services.messages[0].text, u"Вы не ввели текст       "_s);
    QVERIFY(f.Command8->isEnabled());
}

void PreviewTest::buttonFollowsTheMode() {
    SiteWindow fx({{u"a.htm"_s, "a"}});
    Form1& f = fx.form;
    QCOMPARE(f.Command8->text(), u"Предпросмотр"_s);
    QVERIFY(f.Command8->isVisible() && f.Command8->isEnabled());
    clickMode(f, 4);  // a find writes nothing
    QVERIFY(f.Command8->isVisible() && !f.Command8->isEnabled());
    clickMode(f, 8);
    QVERIFY(!f.Command8->isVisible());
    clickMode(f, 7);
    QVERIFY(f.Command8->isVisible() && f.Command8->isEnabled());
}

// The dry run works on its own thread as a run does: the window answers
// and holds what the run works on, "Остановить" ends it after the file in
// hand with the changes so far, and a close ends it and then the window.
void PreviewTest::stoppedOrClosedLikeARun() {
    for (const bool closing : {false, true}) {
        SiteWindow fx(
            {{u"a.htm"_s, "a.htm"}, {u"b.htm"_s, "b.htm"}, {u"c.htm"_s, "c.htm"}, {u"d.htm"_s, "d.htm"}});
        Form1& f = fx.form;
        f.lists.file1.selectAll();
        typeText(f.Text1, u"htm"_s);
        typeText(f.Text2, u"HTM"_s);
        bool held = false, closed = true;
        f.beforeFileHook = [&](int done) {
            if (done != 3)
                return;
            QMetaObject::invokeMethod(
                &f,
                [&] {
                    held = f.runPending() && !f.Command2->isEnabled() && !f.Command8->isEnabled();
                    if (closing)
                        closed = f.close();
                    else
                        QTest::mouseClick(f.progressWindow()->Command1, Qt::LeftButton);
                },
                Qt::BlockingQueuedConnection);
        };
        QStringList listed;
        QString summary;
        const bool came = previewAndThen(
            f,
            [&](PreviewWindow& w) {
                for (int i = 0; i < w.List1->count(); ++i)
                    listed << w.List1->item(i)->text();
                summary = w.Text2->toPlainText();
            },
            false);
        QVERIFY(held);
        QVERIFY(!f.runPending() && f.Command2->isEnabled());
        for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm"})
            QCOMPARE(readBytes(fx.site + QString::fromLatin1(name)), QByteArray(name));
        if (closing) {
            QVERIFY(!closed && !came && !f.isVisible());
            QVERIFY(fx.services.messages.isEmpty());
            continue;
        }
        QVERIFY(came && f.isVisible());
        QCOMPARE(listed, (QStringList{u"a.htm"_s, u"b.htm"_s, u"c.htm"_s}));
        QVERIFY2(summary.contains(u"Обработка остановлена, не просмотрено файлов -  1"_s), qPrintable(summary));
    }
}

// The window opens within the screen's available area (the offscreen
// screen is 800 by 600, smaller than the window would like), with room for
// the frame; each row's tooltip is its whole line, and Enter presses the
// focused button ("Закрыть" here: nothing is written).
void PreviewTest::fitsTheScreenAndTheKeyboard() {
    SiteWindow fx({{u"a.htm"_s, "Index\r\n"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"Index"_s);
    typeText(f.Text2, u"Главная"_s);
    QRect area, frame;
    QStringList tips, lines;
    bool closedByEnter = false;
    const bool came = previewAndThen(
        f,
        [&](PreviewWindow& w) {
            area = w.screen()->availableGeometry();
            frame = QRect(w.pos(), w.size() + kFrameAllowance);
            for (int i = 0; i < w.List1->count(); ++i) {
                tips << w.List1->item(i)->toolTip();
                lines << w.List1->item(i)->text();
            }
            w.Command2->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(w.Command2, Qt::Key_Return);
            closedByEnter = !w.isVisible();
        },
        false);
    QVERIFY(came);
    QVERIFY2(area.contains(frame), qPrintable(u"%1 %2"_s.arg(QDebug::toString(area), QDebug::toString(frame))));
    QCOMPARE(tips, lines);
    QCOMPARE(lines.size(), 1);
    QVERIFY(closedByEnter);
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("Index\r\n"));
}

QTEST_MAIN(PreviewTest)
#include "gui_preview.moc"
