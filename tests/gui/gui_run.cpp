// The process button and the run through the window: the press, the one
// second of Timer1, the progress window, the summary, the files written and
// the marks in the result lists.

#include "guitest.h"

#include "app/controls.h"
#include "engine/cp1251.h"
#include "engine/fileio.h"
#include "engine/fileio_faults.h"
#include "app/form1.h"
#include "app/form2.h"

#include <QDialog>
#include <QDir>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

struct Fixture : SiteWindow {
    explicit Fixture(const Files& files) : SiteWindow(files) {}
    // Presses the process button and waits for the run's messages.
    void run(int messages = 1) {
        QTest::mouseClick(form.Command2, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(services.messages.size(), messages, 5000);
    }
};

}  // namespace

class RunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeReplaceRun();
    void runWithoutSelection();
    void textsAreTakenWithCrLf();
    void manyFailuresGoIntoTheDetails();
    void siteMapPressSavesTheSettings();
    void runWaitsForAnOpenDialog();
    void closingBeforeTheTickCancelsTheRun();
    void progressWindow();
};

void RunTest::wholeReplaceRun() {
    Fixture fx({{u"about.htm"_s, "about Index\r\n"},
                {u"index.htm"_s, "<html>\r\nIndex page\r\n</html>\r\n"},
                {u"other.htm"_s, "Index, not selected"},
                {u"plain.htm"_s, "nothing here\r\n"}});
    Form1& f = fx.form;
    clickRow(f.File1, 0);
    clickRow(f.File1, 1, Qt::ControlModifier);
    clickRow(f.File1, 3, Qt::ControlModifier);
    typeText(f.Text1, u"Index"_s);
    typeText(f.Text2, u"Главная"_s);

    // What the window shows while the summary is on the screen.
    QString caption;
    int barValue = -1, barMaximum = -1;
    QList<int> changedWhileShown;
    fx.services.whileShown = [&](const Message&) {
        if (Form2* p = f.progressWindow()) {
            caption = p->caption();
            barValue = p->ProgressBar1->value();
            barMaximum = p->ProgressBar1->maximum();
        }
        changedWhileShown = selectedRows(f.lists.file2[0]);
    };

    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(!f.Command2->isEnabled());
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 1000);
    QVERIFY(f.progressWindow());
    QVERIFY(f.progressWindow()->isVisible());
    QCOMPARE(f.progressWindow()->windowTitle(), Form2::initialCaption());
    QCOMPARE(f.progressWindow()->ProgressBar1->value(), 0);
    QVERIFY(fx.services.messages.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(fx.services.messages.size(), 1, 5000);

    const Message& summary = fx.services.messages[0];
    QCOMPARE(summary.icon, MessageIcon::Warning);
    QCOMPARE(summary.title, u"        Результат обработки                          "_s);
    QCOMPARE(summary.text, u"Всего файлов в папке -  4\r\nиз них выбрано -  3\r\nизменено файлов -  2\r\n"
                           u"не обработано -  1\r\n\r\nПофайловый отчёт можно \r\nпросмотреть в правом окне \r\n"
                           u"программы"_s);
    QCOMPARE(caption, Form2::initialCaption() + u" 0 файлов"_s);
    QCOMPARE(barValue, 3);
    QCOMPARE(barMaximum, 3);
    QCOMPARE(changedWhileShown, (QList<int>{0, 1}));

    QCOMPARE(readBytes(fx.site + u"about.htm"_s), cp1251::encode(u"about Главная"_s));
    QCOMPARE(readBytes(fx.site + u"index.htm"_s), cp1251::encode(u"<html>\r\nГлавная page\r\n</html>"_s));
    QCOMPARE(readBytes(fx.site + u"plain.htm"_s), QByteArray("nothing here\r\n"));
    QCOMPARE(readBytes(fx.site + u"other.htm"_s), QByteArray("Index, not selected"));
    QCOMPARE(selectedRows(f.lists.file2[0]), (QList<int>{0, 1}));
    QCOMPARE(selectedRows(f.lists.file3[0]), QList<int>{3});
    QVERIFY(f.Command2->isEnabled());
    QVERIFY(!f.Timer1->isActive());
    QVERIFY(!f.progressWindow());

    // One press, one run.
    QTest::qWait(1300);
    QCOMPARE(fx.services.messages.size(), 1);
}

void RunTest::runWithoutSelection() {
    Fixture fx({{u"a.htm"_s, "a"}});
    Form1& f = fx.form;
    f.lists.file2[0].setSelected(0, true);
    typeText(f.Text1, u"a"_s);
    fx.run();
    const Message& m = fx.services.messages[0];
    QCOMPARE(m.icon, MessageIcon::Error);
    QCOMPARE(m.title, u"                      Ошибка обработки            "_s);
    QCOMPARE(m.text, u"Не выбран ни один из файлов"_s);
    QCOMPARE(f.lists.file2[0].selectedCount(), 0);
    QVERIFY(f.Command2->isEnabled());
    QVERIFY(!f.progressWindow());
}

void RunTest::textsAreTakenWithCrLf() {
    Fixture fx({{u"a.htm"_s, "one\r\ntwo\r\nthree"}});
    Form1& f = fx.form;
    clickMode(f, 3);
    f.lists.file1.selectAll();
    typeText(f.Text2, u"one\ntwo\n"_s);
    fx.run();
    QCOMPARE(f.state.findText, u"one\r\ntwo\r\n"_s);
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("three"));
    QCOMPARE(fx.services.messages[0].icon, MessageIcon::Information);
}

void RunTest::manyFailuresGoIntoTheDetails() {
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < 30; ++i)
        files.append({u"p%1.htm"_s.arg(i, 2, 10, QChar(u'0')), "x"});
    Fixture fx(files);
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    clickMode(f, 1);
    typeText(f.Text2, u"<!-- -->"_s);
    fileio::setFaultHook([](const char* op, const QString& path) {
        return QByteArray(op) == "write" && path.endsWith(u".htm"_s) ? ENOSPC : 0;
    });
    fx.run(2);
    fileio::setFaultHook({});
    const Message& failures = fx.services.messages[1];
    QCOMPARE(failures.icon, MessageIcon::Error);
    QVERIFY(failures.text.count(u"\r\n"_s) < 20);
    QVERIFY(!failures.details.isEmpty());
    for (int i = 0; i < 30; ++i)
        QVERIFY(failures.details.contains(u"\"p%1.htm\""_s.arg(i, 2, 10, QChar(u'0'))));
    QVERIFY(failures.text.startsWith(failures.details.left(40)));
}

void RunTest::siteMapPressSavesTheSettings() {
    Fixture fx({{u"a.htm"_s, "<title>A</title>"}});
    Form1& f = fx.form;
    clickMode(f, 7);
    f.lists.file1.selectAll();
    QFile::remove(fx.home.settingsFile());
    fx.run();
    QVERIFY(QFile::exists(fx.home.settingsFile()));
    QCOMPARE(fx.services.messages[0].text,
             u"Карта сайта создана в файле \""_s + fx.site + u"sitemap.html\"\r\n   всего файлов в папке -  1\r\n"
             u"   из них выбрано -  1\r\n   не содержат <title> -  0\r\n"_s);
    QVERIFY(readBytes(fx.site + u"sitemap.html"_s).contains("<p><a href=\"http://www.example.com/a.htm\">A</a></p>"));
}

void RunTest::runWaitsForAnOpenDialog() {
    Fixture fx({{u"a.htm"_s, "a"}, {u"b.htm"_s, "b"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"a"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    // A folder dialog opened during the second of waiting holds the run back
    // until it is closed, so the run takes the folder it brings.
    QDialog dialog(&f);
    int messagesWhileOpen = -1;
    QTimer::singleShot(1600, &dialog, [&] {
        messagesWhileOpen = int(fx.services.messages.size());
        dialog.accept();
    });
    dialog.exec();
    QCOMPARE(messagesWhileOpen, 0);
    QTRY_COMPARE_WITH_TIMEOUT(fx.services.messages.size(), 1, 5000);
    QCOMPARE(fx.services.messages[0].icon, MessageIcon::Warning);
    QTest::qWait(1200);
    QCOMPARE(fx.services.messages.size(), 1);
}

void RunTest::closingBeforeTheTickCancelsTheRun() {
    Fixture fx({{u"a.htm"_s, "a"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"a"_s);
    typeText(f.Text2, u"b"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(f.progressWindow());
    QVERIFY(f.close());
    QVERIFY(!f.progressWindow());
    QTest::qWait(1300);
    QVERIFY(fx.services.messages.isEmpty());
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("a"));
}

void RunTest::progressWindow() {
    Form2 window;
    QCOMPARE(window.windowTitle(), u"                           Наберитесь терпения. Идёт обработка файлов. Осталось -"_s);
    QCOMPARE(window.size(), QSize(597, 15));
    QCOMPARE(window.ProgressBar1->geometry(), QRect(-5, -6, 604, 25));
    QCOMPARE(window.ProgressBar1->maximum(), 100);
    QVERIFY(window.windowFlags() & Qt::Tool);
    window.showNow();
    QTest::qWait(40);
    window.updateProgress(1, 3, 2);
    QCOMPARE(window.caption(), u"                           Наберитесь терпения. Идёт обработка файлов. Осталось - 2 файлов"_s);
    QCOMPARE(window.windowTitle(), window.caption());
    QCOMPARE(window.ProgressBar1->maximum(), 3);
    QCOMPARE(window.ProgressBar1->value(), 1);
    // Within 30 ms of the last drawing the values change, the drawing waits.
    window.updateProgress(2, 3, 1);
    QCOMPARE(window.ProgressBar1->value(), 2);
    QVERIFY(window.caption().endsWith(u"Осталось - 1 файлов"_s));
    window.updateProgress(3, 3, 0);  // the last file is always drawn
    QVERIFY(window.windowTitle().endsWith(u"Осталось - 0 файлов"_s));
    // The user cannot close it; the run does.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
}

QTEST_MAIN(RunTest)
#include "gui_run.moc"
