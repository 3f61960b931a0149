// "Отменить обработку" in the window: enabled when the source folder has a
// run to undo, the run named in a question, the files restored (a file
// edited since left alone and named), the lists read again; and the undo of
// a run made by another process (verdaks-batch, or the window before a
// restart); the undo stopped from the progress window.

#include "guitest.h"

#include "../silentui.h"
#include "../treefixture.h"
#include "app/form1.h"
#include "app/undodialog.h"
#include "engine/journal/undojournal.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// One journaled run of mode over every page of the site, as verdaks-batch
// makes it (text 1 "x", text 2 "!").
RunEnd journaledRun(SiteWindow& fx, Mode mode) {
    MainState state;
    applyDefaults(state, fx.home.root());
    state.sourceFolder = state.outputFolder = fx.site;
    state.currentMode = mode;
    FileListSet lists;
    lists.file1.setFolder(fx.site);
    lists.file1.selectAll();
    SilentUi ui;
    undo::Store store;
    undo::JournalRecorder journal(store);
    RunOptions options;
    options.recorder = &journal;
    pressProcessButton(state, ui, u"x"_s, u"!"_s);
    return runBatch(state, lists, ui, options).end;
}

}  // namespace

class UndoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void undoAReplaceRun();
    void buttonInTheBottomRow();
    void greyedFromThePressToTheSummary();
    void closingDuringAnUndoSaysSoAndWaits();
    void stepsBackThroughTheList();
    void stoppedFromTheProgressWindow();
    void theListSaysWhichRunsAreKept();
    void runsOfOneMinuteToldApart();
    void listOfRunsShowsWholeLines();
};

// The list of runs is as wide as its lines, so that the seconds and the
// text at their ends are seen.
void UndoTest::listOfRunsShowsWholeLines() {
    const QStringList runs = {
        u"замена текста от 14.12.2026 16:50:07, файлов - 5, текст \"Главная страница\""_s,
        u"исправление регистра в ссылках от 14.12.2026 16:49:58, файлов - 3, по проверке страниц - 5"_s};
    int scrollRange = -1;
    QString seen;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        QWidget* dialog = QApplication::activeModalWidget();
        auto* list = dialog->findChild<QListWidget*>();
        QVERIFY(list);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        scrollRange = list->horizontalScrollBar()->maximum();
        seen = list->item(1)->text();
        dialog->close();
    });
    QCOMPARE(chooseRunDialog(nullptr, u"Отмена"_s, u"Отменяются обработки:"_s, runs), -1);
    QCOMPARE(seen, runs[1]);
    QCOMPARE(scrollRange, 0);
}

// Two replace runs made one after the other through the window: the list
// of runs tells them apart by their second and by the text each looked for
// (a long text, and one of several lines, shown on one short line).
void UndoTest::runsOfOneMinuteToldApart() {
    SiteWindow fx({{u"a.htm"_s, "one two\r\nthree\r\n"}, {u"b.htm"_s, "one\r\n"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    const QString longText = u"one"_s + QString(60, u' ');
    for (const QString& text : {u"one"_s, u"two\nthree"_s, longText}) {
        f.Text1->clear();
        f.Text2->clear();
        typeText(f.Text1, text);
        typeText(f.Text2, u"1"_s);
        QTest::mouseClick(f.Command2, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.services.messages.isEmpty(), 5000);
        QVERIFY(runEnds(f));
        fx.services.messages.clear();
        // Back to the same pages for the next text.
        if (text == u"one"_s)
            writeBytes(fx.site + u"a.htm"_s, "one two\r\nthree\r\none" + QByteArray(60, ' '));
    }
    QTest::mouseClick(f.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.runLists.size(), 1);
    const QStringList lines = fx.services.runLists[0];
    QCOMPARE(lines.size(), 3);
    const QRegularExpression time(
        u"^замена текста от \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d, файлов - "_s);
    for (const QString& line : lines)
        QVERIFY2(time.match(line).hasMatch(), qPrintable(line));
    QVERIFY2(lines[0].endsWith(u", файлов - 1, текст \"one"_s + QString(37, u' ') + u"…\""_s),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(u", файлов - 1, текст \"two three\""_s), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(u", файлов - 2, текст \"one\""_s), qPrintable(lines[2]));
}

void UndoTest::undoAReplaceRun() {
    SiteWindow fx({{u"a.htm"_s, "one Index\r\n"}, {u"b.htm"_s, "two Index\r\n"}, {u"c.htm"_s, "three\r\n"}});
    Form1& f = fx.form;
    QVERIFY(!f.Command7->isEnabled());
    f.lists.file1.selectAll();
    typeText(f.Text1, u"Index"_s);
    typeText(f.Text2, u"Главная"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fx.services.messages.size(), 1, 5000);
    // Enabled once the run's thread has ended.
    QTRY_VERIFY_WITH_TIMEOUT(f.Command7->isEnabled(), 5000);
    QVERIFY(readBytes(fx.site + u"a.htm"_s).contains("\xc3\xeb\xe0\xe2\xed\xe0\xff"));  // Windows-1251
    writeBytes(fx.site + u"b.htm"_s, "edited after the run");

    // "Нет": nothing happens.
    QTest::mouseClick(f.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.questions.size(), 1);
    const QString question = fx.services.questions[0].text;
    QVERIFY2(question.startsWith(u"Отменить обработку?\r\n\r\nЗамена текста от "_s), qPrintable(question));
    QVERIFY2(question.contains(u", файлов - 2"_s), qPrintable(question));
    // The folder too: which of the recent sites would change.
    QVERIFY2(question.contains(u"\r\nпапка - "_s + QDir::toNativeSeparators(fx.site) + u"\r\n"_s),
             qPrintable(question));
    QCOMPARE(fx.services.messages.size(), 1);
    QVERIFY(readBytes(fx.site + u"a.htm"_s) != "one Index\r\n");

    // "Да": restored, the edited file named, the lists read again.
    f.lists.file1.setSelected(0, true);
    fx.services.answers << true;
    QTest::mouseClick(f.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.questions.size(), 2);
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("one Index\r\n"));
    QCOMPARE(readBytes(fx.site + u"b.htm"_s), QByteArray("edited after the run"));
    QCOMPARE(fx.services.messages.size(), 2);
    const Message& summary = fx.services.messages.last();
    QCOMPARE(summary.icon, MessageIcon::Warning);
    QVERIFY2(summary.text.contains(u"восстановлено - 1"_s), qPrintable(summary.text));
    QVERIFY2(summary.text.contains(u"\"b.htm\" - изменён после обработки"_s), qPrintable(summary.text));
    QCOMPARE(f.lists.file1.selectedCount(), 0);

    // Nothing further back: a second press would not bring the run back.
    QVERIFY(!f.Command7->isEnabled());
    QTest::mouseClick(f.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.questions.size(), 2);
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("one Index\r\n"));
    // The undo taken back (a redo, as verdaks-batch --undo=1 does) is a run to undo again.
    undo::Store store;
    QCOMPARE(store.undoable(fx.site).first().mode, -1);
    store.undo(store.undoable(fx.site).first());
    QVERIFY(readBytes(fx.site + u"a.htm"_s) != "one Index\r\n");

    // Another window (a restart) finds the journal and takes the run back.
    {
        FakeServices services;
        Form1 again{services};
        again.load();
        QVERIFY(again.Command7->isEnabled());
        services.answers << true;
        QTest::mouseClick(again.Command7, Qt::LeftButton);
        QVERIFY(services.questions.last().text.contains(u"Замена текста от "_s));
        QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("one Index\r\n"));
    }
}

// Several runs: the window lists them, newest first, and takes back every
// one down to the one picked; the next press goes further back.
void UndoTest::stepsBackThroughTheList() {
    SiteWindow fx({{u"A.htm"_s, "word <a href=\"B.HTM\">b</a>\r\n"}, {u"B.HTM"_s, "word\r\n"}});
    Form1& f = fx.form;
    const auto before = snapshot(fx.site);
    // Three runs as verdaks-batch makes them: names, links, insert.
    for (const Mode mode : {Mode::LowercaseFileNames, Mode::LowercaseLinks, Mode::InsertAtEnd})
        QCOMPARE(journaledRun(fx, mode), RunEnd::Summary);
    fx.chooseSource(fx.site.chopped(1));
    QVERIFY(f.Command7->isEnabled());
    // Down to the links run: the insert and the links taken back.
    fx.services.runChoices << 1;
    fx.services.answers << true;
    QTest::mouseClick(f.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.runLists.size(), 1);
    QCOMPARE(fx.services.runLists[0].size(), 3);
    QVERIFY(fx.services.runLists[0][0].startsWith(u"вставка в конец от "_s));
    QVERIFY(fx.services.runLists[0][2].startsWith(u"строчные буквы в именах файлов от "_s));
    QVERIFY2(fx.services.questions.last().text.startsWith(u"Отменить обработки (2, от последней)?"_s),
             qPrintable(fx.services.questions.last().text));
    QVERIFY(fx.services.messages.last().text.startsWith(u"Обработки отменены:"_s));
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("word <a href=\"B.HTM\">b</a>\r\n"));
    // A press now offers the names run alone and takes it back.
    fx.services.answers << true;
    QTest::mouseClick(f.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.runLists.size(), 1);  // one run: no list, the question names it
    QVERIFY(fx.services.questions.last().text.contains(u"Строчные буквы в именах файлов от "_s));
    QCOMPARE(snapshot(fx.site), before);
    QVERIFY(!f.Command7->isEnabled());
}

// Above the list of runs: which runs the journal keeps (a run missing from
// the list went by that rule), then what a pick takes back.
void UndoTest::theListSaysWhichRunsAreKept() {
    SiteWindow fx({{u"a.htm"_s, "word\r\n"}});
    for (int i = 0; i < 2; ++i)
        QCOMPARE(journaledRun(fx, Mode::InsertAtEnd), RunEnd::Summary);
    fx.chooseSource(fx.site.chopped(1));
    const QByteArray ran = readBytes(fx.site + u"a.htm"_s);
    fx.services.runChoices << -1;
    QTest::mouseClick(fx.form.Command7, Qt::LeftButton);
    QCOMPARE(fx.services.runTexts.size(), 1);
    QCOMPARE(fx.services.runTexts[0],
             u"Журнал отмены хранит последние обработки каждой папки, до 20;\r\n"
             u"когда в нём больше 2 ГиБ, первыми удаляются самые старые обработки "
             u"любой папки.\r\n\r\n"
             u"Отменяются обработки от последней до выбранной:"_s);
    QVERIFY(fx.services.questions.isEmpty());
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), ran);  // closed: nothing taken back
}

void UndoTest::buttonInTheBottomRow() {
    SiteWindow fx(SiteWindow::named({u"a.htm"_s}));
    Form1& f = fx.form;
    // Under the process button, as wide, in the row of "С подпапками".
    QCOMPARE(f.Command7->x(), f.Command2->x());
    QCOMPARE(f.Command7->width(), f.Command2->width());
    QVERIFY(f.Command7->y() > f.Command2->y() + f.Command2->height());
    QVERIFY(f.Command7->geometry().bottom() < f.height());
    QCOMPARE(f.Command7->text(), u"Отменить обработку"_s);
    // A folder without runs: disabled again.
    fx.chooseSource(fx.home.makeFolder(u"other"_s, {u"x.htm"_s}).chopped(1));
    QVERIFY(!f.Command7->isEnabled());
}

// During a run its journal is not complete: the button greys out as the
// process and preview buttons do, and comes back with the run's end.
void UndoTest::greyedFromThePressToTheSummary() {
    SiteWindow fx({{u"a.htm"_s, "one Index\r\n"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"Index"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.Command7->isEnabled(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.runPending(), 5000);
    bool enabledAtSummary = true;
    fx.services.whileShown = [&](const Message&) { enabledAtSummary = f.Command7->isEnabled(); };
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(!f.Command7->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(fx.services.messages.size(), 2, 5000);
    QVERIFY(!enabledAtSummary);
    QTRY_VERIFY_WITH_TIMEOUT(f.Command7->isEnabled(), 5000);
}

// A close during an undo waits for its end, and the title says so
// meanwhile; then the window closes without the summary.
void UndoTest::closingDuringAnUndoSaysSoAndWaits() {
    SiteWindow fx({{u"a.htm"_s, "one Index\r\n"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"Index"_s);
    typeText(f.Text2, u"Home"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.Command7->isEnabled(), 5000);
    fx.services.answers << true;
    // Posted before the undo begins: handled while it is under way.
    bool pending = false, closed = true;
    QString title;
    QMetaObject::invokeMethod(
        &f,
        [&] {
            pending = f.runPending();
            closed = f.close();
            title = f.windowTitle();
        },
        Qt::QueuedConnection);
    f.Command7->click();  // no events handled before the undo's own wait
    QVERIFY(pending);
    QVERIFY(!closed);
    QCOMPARE(title, Form1::closingAfterUndoTitle());
    QVERIFY(!f.isVisible());
    QCOMPARE(fx.services.messages.size(), 1);  // the run's summary only
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("one Index\r\n"));
}

// "Остановить" or Esc in the progress window ends the undo after the file
// in hand, as a run: the summary names the files it did not reach, and the
// next undo of the run finishes it.
void UndoTest::stoppedFromTheProgressWindow() {
    for (const bool byEsc : {false, true}) {
        const QStringList names = {u"a.htm"_s, u"b.htm"_s, u"c.htm"_s, u"d.htm"_s};
        SiteWindow fx(SiteWindow::named(names));
        Form1& f = fx.form;
        f.lists.file1.selectAll();
        typeText(f.Text1, u"htm"_s);
        typeText(f.Text2, u"HTM"_s);
        QTest::mouseClick(f.Command2, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.Command7->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.runPending(), 5000);
        bool held = false;
        QString caption;
        f.beforeFileHook = [&](int done) {
            if (done != 2)
                return;
            QMetaObject::invokeMethod(
                &f,
                [&] {
                    Form2* p = f.progressWindow();
                    held = p && f.runPending() && !f.Command2->isEnabled() && !f.Command7->isEnabled();
                    caption = p ? p->caption() : QString();
                    if (p && byEsc)
                        QTest::keyClick(p, Qt::Key_Escape);
                    else if (p)
                        QTest::mouseClick(p->Command1, Qt::LeftButton);
                },
                Qt::BlockingQueuedConnection);
        };
        fx.services.answers << true;
        QTest::mouseClick(f.Command7, Qt::LeftButton);
        QVERIFY(held);
        QCOMPARE(caption, Form2::progressCaption(2));
        QVERIFY(!f.progressWindow() && !f.runPending());
        int restored = 0;
        for (const QString& name : names)
            restored += readBytes(fx.site + name) == name.toUtf8();
        QCOMPARE(restored, 2);
        QCOMPARE(fx.services.messages.size(), 2);
        const Message& summary = fx.services.messages.last();
        QCOMPARE(summary.icon, MessageIcon::Warning);
        QVERIFY2(summary.text.startsWith(u"Отмена остановлена:"_s), qPrintable(summary.text));
        QVERIFY2(summary.text.contains(u"восстановлено - 2"_s), qPrintable(summary.text));
        QVERIFY2(summary.text.contains(u"не тронуто - 2 (следующая отмена этой обработки завершит её)"_s),
                 qPrintable(summary.text));

        // The run is still there to undo; the next undo finishes it.
        f.beforeFileHook = nullptr;
        QVERIFY(f.Command7->isEnabled());
        fx.services.answers << true;
        QTest::mouseClick(f.Command7, Qt::LeftButton);
        for (const QString& name : names)
            QCOMPARE(readBytes(fx.site + name), name.toUtf8());
        QVERIFY2(fx.services.messages.last().text.startsWith(u"Обработка отменена:"_s),
                 qPrintable(fx.services.messages.last().text));
    }
}

QTEST_MAIN(UndoTest)
#include "gui_undo.moc"
