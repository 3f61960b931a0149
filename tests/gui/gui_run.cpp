// The process button and the run through the window: the press, the one
// second of Timer1, the progress window, the summary, the files written and
// the marks in the result lists.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "app/form2.h"
#include "engine/cp1251.h"
#include "engine/fileio.h"
#include "engine/fileio_faults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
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
    void pressIsWhatRuns_data();
    void pressIsWhatRuns();
    void siteMapOptionsInTheDelayCountFromTheNextRun();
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
    QCOMPARE(summary.text,
             u"Всего файлов в папке -  4\r\nиз них выбрано -  3\r\nизменено файлов -  2\r\n"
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
    QCOMPARE(fx.services.messages[0].text, u"Карта сайта создана в файле \""_s + fx.site +
                                               u"sitemap.html\"\r\n   всего файлов в папке -  1\r\n"
                                               u"   из них выбрано -  1\r\n   не содержат <title> -  0\r\n"_s);
    QVERIFY(
        readBytes(fx.site + u"sitemap.html"_s).contains("<p><a href=\"http://www.example.com/a.htm\">A</a></p>"));
}

void RunTest::pressIsWhatRuns_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");     // the page's name after the run
    QTest::addColumn<QByteArray>("page");  // and its bytes
    QTest::addColumn<QString>("heading");  // Label11 of the mode
    const QByteArray page = "<title>T</title><A HREF=Index.htm>abc</A>";
    const QString changed = u"Список изменённых файлов"_s;
    QTest::newRow("replace") << 0 << u"Page.HTM"_s << QByteArray("<title>T</title><A HREF=Index.htm>xyz</A>")
                             << changed;
    QTest::newRow("insert at start") << 1 << u"Page.HTM"_s << "<s>" + page << changed;
    QTest::newRow("insert at end") << 2 << u"Page.HTM"_s << page + "<e>" << changed;
    QTest::newRow("delete") << 3 << u"Page.HTM"_s << QByteArray("<title>T</title><A HREF=Index.htm></A>")
                            << changed;
    QTest::newRow("find") << 4 << u"Page.HTM"_s << page << u"Текст найден в следующих файлах"_s;
    QTest::newRow("lower-case names") << 5 << u"page.htm"_s << page << changed;
    QTest::newRow("lower-case links")
        << 6 << u"Page.HTM"_s << QByteArray("<title>T</title><A href=index.htm>abc</A>\r\n") << changed;
    QTest::newRow("site map") << 7 << u"Page.HTM"_s << page << u"Файлы, не содержащие <title>"_s;
}

// Within the second between the press and the run the user clicks every
// other mode button, both folder boxes, the recent folders, the file list,
// the mask, the refresh and the selection command: all of it is ignored, and
// the run and the window are those of the press.
void RunTest::pressIsWhatRuns() {
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(QByteArray, page);
    QFETCH(QString, heading);
    const QByteArray original = "<title>T</title><A HREF=Index.htm>abc</A>";
    Fixture fx({{u"Page.HTM"_s, original}, {u"other.htm"_s, original}});
    Form1& f = fx.form;
    const QString elsewhere = fx.home.makeFolder(u"elsewhere"_s);
    writeBytes(elsewhere + u"Page.HTM"_s, original);
    // Every mode's texts, so that a run in another mode would show.
    const QStringList texts[5] = {{u"abc"_s, u"xyz"_s},
                                  {QString(), u"<s>"_s},
                                  {QString(), u"<e>"_s},
                                  {QString(), u"abc"_s},
                                  {QString(), u"abc"_s}};
    for (int m = 0; m < 5; ++m) {
        clickMode(f, m);
        setBoxText(f.Text1, texts[m][0]);
        setBoxText(f.Text2, texts[m][1]);
    }
    clickMode(f, mode);
    const int row = f.lists.file1.indexOf(u"Page.HTM"_s);
    clickRow(f.File1, row);
    const QString settingsBefore = QString::fromLatin1(fx.settings());
    const int dialogsBefore = fx.services.folderCalls;

    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(f.runPending());
    fx.services.folderAnswers = QStringList(6, elsewhere.chopped(1));
    for (int k = 0; k < kModeCount; ++k)
        if (k != mode)
            clickMode(f, k, k % 2 ? Qt::RightButton : Qt::LeftButton);
    QTest::keyClick(f.Option1[(mode + 1) % kModeCount], Qt::Key_Space);
    QTest::mouseClick(f.Label2, Qt::LeftButton);
    QTest::mouseClick(f.Label3, Qt::LeftButton);
    for (ClickLabel* recent : f.Label12)
        QTest::mouseClick(recent, Qt::LeftButton);
    clickRow(f.File1, 1 - row);
    clickRow(f.File1, 1 - row, Qt::ControlModifier);
    QTest::mouseDClick(f.File1->viewport(), Qt::LeftButton);
    QTest::keyClick(f.File1, Qt::Key_Down);
    QTest::keyClick(f.Combo1, Qt::Key_Down);
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    QTest::mouseClick(f.Command6, Qt::LeftButton);
    QTest::mouseClick(f.Check1, Qt::LeftButton, {}, QPoint(6, f.Check1->height() / 2));
    QTest::keyClick(f.Check1, Qt::Key_Space);
    // The controls that work meanwhile change nothing of the run.
    QTest::mouseClick(f.Label8, Qt::LeftButton);
    QTest::mouseClick(f.Label9, Qt::LeftButton);
    typeText(f.Text2, u"typed later"_s);
    QTest::mouseClick(f.Command4, Qt::LeftButton);
    QTest::mouseClick(f.Command4, Qt::LeftButton);
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QVERIFY(f.aboutWindow());

    // Still inside the delay, and nothing moved.
    QVERIFY(f.Timer1->isActive());
    QVERIFY(fx.services.messages.isEmpty());
    QCOMPARE(fx.services.folderCalls, dialogsBefore);
    QCOMPARE(f.state.currentMode, Mode(mode));
    for (int k = 0; k < kModeCount; ++k)
        QCOMPARE(f.Option1[k]->isChecked(), k == mode);
    QCOMPARE(f.state.sourceFolder, fx.site);
    QCOMPARE(f.state.outputFolder, fx.site);
    QCOMPARE(f.Label2->text(), fx.site);
    QCOMPARE(f.Combo1->currentText(), u"*.htm, *.html"_s);
    QVERIFY(!f.Check1->isChecked());
    QVERIFY(!f.state.subfolders);
    QCOMPARE(selectedRows(f.lists.file1), QList<int>{row});
    QCOMPARE(QString::fromLatin1(fx.settings()), settingsBefore);

    // The tick, as Timer1 brings it.
    QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));
    QCOMPARE(fx.services.messages.size(), 1);
    QVERIFY2(fx.services.messages[0].icon != MessageIcon::Error, qPrintable(fx.services.messages[0].text));
    QVERIFY(!f.runPending());
    QVERIFY(f.Command2->isEnabled());

    // The pages: the pressed mode's work on the selected page, nothing else.
    QStringList expected{name, u"other.htm"_s};
    if (mode == 7)
        expected << u"sitemap.html"_s;
    expected.sort(Qt::CaseInsensitive);
    QStringList names = QDir(fx.site).entryList(QDir::Files | QDir::Hidden);
    names.sort(Qt::CaseInsensitive);
    QCOMPARE(names, expected);
    QCOMPARE(readBytes(fx.site + name), page);
    QCOMPARE(readBytes(fx.site + u"other.htm"_s), original);
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{u"Page.HTM"_s});
    QCOMPARE(readBytes(elsewhere + u"Page.HTM"_s), original);

    // The window: the pressed mode's layout, which answers clicks again.
    QCOMPARE(f.Label11->text(), heading);
    QVERIFY(f.File2[mode]->isVisibleTo(&f));
    QCOMPARE(f.Label2->text(), fx.site);
    const int next = (mode + 1) % kRunModeCount;
    clickMode(f, next);
    QCOMPARE(f.state.currentMode, Mode(next));
}

// The site map's format and address can be changed while a run waits: the
// run keeps those of its press, the change is remembered for the next one.
void RunTest::siteMapOptionsInTheDelayCountFromTheNextRun() {
    Fixture fx({{u"a.htm"_s, "<title>A</title>"}});
    Form1& f = fx.form;
    clickMode(f, 7);
    f.lists.file1.selectAll();
    f.Text5->setText(u"http://www.example.com/"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QTest::mouseClick(f.Option3[1], Qt::LeftButton, {}, QPoint(4, f.Option3[1]->height() / 2));
    f.Text5->setText(u"http://www.example.org/"_s);
    QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));
    QCOMPARE(fx.services.messages.size(), 1);
    QVERIFY(readBytes(fx.site + u"sitemap.html"_s).contains("href=\"http://www.example.com/a.htm\""));
    QVERIFY(!QFile::exists(fx.site + u"urllist.txt"_s));
    QCOMPARE(f.state.siteMapFormat, int16_t(1));
    QVERIFY(fx.settings().contains(",0,1,"));

    fx.run(2);
    QCOMPARE(readBytes(fx.site + u"urllist.txt"_s),
             QByteArray("http://www.example.org/\r\nhttp://www.example.org/a.htm\r\n"));
}

void RunTest::runWaitsForAnOpenDialog() {
    Fixture fx({{u"a.htm"_s, "a"}, {u"b.htm"_s, "b"}});
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"a"_s);
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    // A dialog opened during the second of waiting holds the run back until
    // it is closed; the run is still the one that was pressed.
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
    QCOMPARE(window.windowTitle(),
             u"                           Наберитесь терпения. Идёт обработка файлов. Осталось -"_s);
    QCOMPARE(window.size(), QSize(597, 15));
    QCOMPARE(window.ProgressBar1->geometry(), QRect(-5, -6, 604, 25));
    QCOMPARE(window.ProgressBar1->maximum(), 100);
    QVERIFY(window.windowFlags() & Qt::Tool);
    window.showNow();
    QTest::qWait(40);
    window.updateProgress(1, 3, 2);
    QCOMPARE(window.caption(),
             u"                           Наберитесь терпения. Идёт обработка файлов. Осталось - 2 файлов"_s);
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
