// The process button and the run through the window: the press, the one
// second of Timer1, the progress window, the summary, the files written and
// the marks in the result lists.

#include "guitest.h"

#include "../treefixture.h"

#include "app/controls.h"
#include "app/form1.h"
#include "app/form2.h"
#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/text/cp1251.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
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
        QVERIFY(runEnds(form));
        QCOMPARE(services.messages.size(), messages);
    }
};

// The site tree of the subfolder tests in the window, ticked, every page
// selected.
struct TreeFixture : SiteWindow {
    TreeFixture() : SiteWindow({}), tree(SiteTree::make(home.path() + u"/t"_s)) {
        chooseSource(tree.root.chopped(1));
        QTest::mouseClick(form.Check1, Qt::LeftButton, {}, QPoint(8, form.Check1->height() / 2));
        form.lists.file1.selectAll();
    }
    SiteTree tree;
};

// Every entry below root by its path: a file's bytes, "/" for a folder, and
// "-> target" for a link.
QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString path = info.filePath().mid(root.size());
        if (info.isSymLink())
            out[path] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            out[path] = "/";
        else
            out[path] = readBytes(info.filePath());
    }
    return out;
}

// Lets a run waiting in a hook go on when a test ends early.
struct ReleaseAtEnd {
    QSemaphore& semaphore;
    ~ReleaseAtEnd() { semaphore.release(1000); }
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
    void progressShareText_data();
    void progressShareText();
    void stoppedAtAKnownFile_data();
    void stoppedAtAKnownFile();
    void stoppedDuringASearch();
    void windowAnswersDuringARun();
    void closingDuringARunStopsItThenCloses();
    void windowDestroyedDuringARun();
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
    QVERIFY(!f.Command8->isEnabled());  // no preview of a run under way
    QVERIFY(f.Timer1->isActive());
    QCOMPARE(f.Timer1->interval(), 1000);
    QVERIFY(f.progressWindow());
    QVERIFY(f.progressWindow()->isVisible());
    QCOMPARE(f.progressWindow()->windowTitle(), Form2::initialCaption());
    QCOMPARE(f.progressWindow()->ProgressBar1->value(), 0);
    QVERIFY(fx.services.messages.isEmpty());
    QVERIFY(runEnds(f));
    QVERIFY(f.Command2->isEnabled() && f.Command8->isEnabled());
    QCOMPARE(fx.services.messages.size(), 1);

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
    QVERIFY(runEnds(f));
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
    QVERIFY(runEnds(f));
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
    QVERIFY(runEnds(f));
    QCOMPARE(fx.services.messages.size(), 1);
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
    // The bar's strip at the top, the stop button's row below it, and the
    // row of the share done below that.
    QCOMPARE(window.size(), QSize(597, 81));
    QCOMPARE(window.ProgressBar2->geometry(), QRect(8, 52, 581, 21));
    QVERIFY(window.ProgressBar2->isTextVisible());
    QCOMPARE(window.ProgressBar2->text(), u"Готово 0 %"_s);
    QCOMPARE(window.ProgressBar1->geometry(), QRect(-5, -6, 604, 25));
    QCOMPARE(window.ProgressBar1->parentWidget()->geometry(), QRect(0, 0, 597, 15));
    QCOMPARE(window.Command1->text(), u"Остановить"_s);
    QCOMPARE(window.Command1->geometry(), QRect(486, 23, 103, 21));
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
    QVERIFY2(window.ProgressBar2->text().startsWith(u"Готово 33 %, осталось около "_s),
             qPrintable(window.ProgressBar2->text()));
    // Within 30 ms of the last drawing the values change, the drawing waits.
    window.updateProgress(2, 3, 1);
    QCOMPARE(window.ProgressBar1->value(), 2);
    QVERIFY(window.caption().endsWith(u"Осталось - 1 файлов"_s));
    window.updateProgress(3, 3, 0);  // the last file is always drawn
    QVERIFY(window.windowTitle().endsWith(u"Осталось - 0 файлов"_s));
    QCOMPARE(window.ProgressBar2->text(), u"Готово 100 %"_s);
    // The user cannot close it, the run does; the user's close asks for a
    // stop, once.
    QSignalSpy stops(&window, &Form2::stopRequested);
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(stops.size(), 1);
    QVERIFY(!window.Command1->isEnabled());
    QCOMPARE(window.ProgressBar2->text(), Form2::stoppingText());
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(stops.size(), 1);
}

// The share done and the time left at the pace so far.
void RunTest::progressShareText_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("before the first file") << 0 << 20000 << qint64(900) << u"Готово 0 %"_s;
    QTest::newRow("seconds, rounded up") << 1 << 4 << qint64(1001) << u"Готово 25 %, осталось около 4 с"_s;
    QTest::newRow("minutes") << 500 << 20000 << qint64(2000) << u"Готово 2 %, осталось около 1 мин 18 с"_s;
    QTest::newRow("hours") << 1 << 2001 << qint64(3000) << u"Готово 0 %, осталось около 1 ч 40 мин"_s;
    QTest::newRow("all done") << 7 << 7 << qint64(5000) << u"Готово 100 %"_s;
    QTest::newRow("nothing to do") << 0 << 0 << qint64(0) << u"Готово 0 %"_s;
}

void RunTest::progressShareText() {
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(Form2::shareText(done, total, elapsedMs), text);
}

void RunTest::stoppedAtAKnownFile_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("way");  // how the user asks for the stop
    QTest::addColumn<int>("stopAt");   // at the start of this file; 0: before the run
    QTest::newRow("replace, the button") << 0 << u"button"_s << 2;
    QTest::newRow("replace, the button within the second before the run") << 0 << u"button"_s << 0;
    QTest::newRow("lower-case names, Esc") << 5 << u"Esc"_s << 2;
    QTest::newRow("site map, Space") << 7 << u"Space"_s << 2;
}

// The user stops a run over the tree at a known file: that file is finished,
// the rest are as they were, the result lists hold the marks so far and the
// summary says the run was stopped; a site map is not written from part of
// the pages, and lower-case names leaves the folders alone.
void RunTest::stoppedAtAKnownFile() {
    QFETCH(int, mode);
    QFETCH(QString, way);
    QFETCH(int, stopAt);
    TreeFixture fx;
    Form1& f = fx.form;
    clickMode(f, mode);
    f.lists.file1.selectAll();
    if (mode == 0) {
        typeText(f.Text1, u"word"_s);
        typeText(f.Text2, u"WORD"_s);
    }
    const QMap<QString, QByteArray> before = treeOf(fx.tree.root);

    bool focusOnButton = false, buttonAfter = true;
    const auto stop = [&] {
        Form2* p = f.progressWindow();
        focusOnButton = p->focusWidget() == p->Command1;
        if (way == u"button"_s)
            QTest::mouseClick(p->Command1, Qt::LeftButton);
        else if (way == u"Esc"_s)
            QTest::keyClick(p->focusWidget(), Qt::Key_Escape);
        else
            QTest::keyClick(p->focusWidget(), Qt::Key_Space);
        buttonAfter = p->Command1->isEnabled();
    };
    f.beforeFileHook = [&](int done) {
        if (done == stopAt)
            QMetaObject::invokeMethod(&f, stop, Qt::BlockingQueuedConnection);
    };
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    if (stopAt == 0)
        stop();
    QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));  // the run, without the second's wait
    QVERIFY(runEnds(f));
    QVERIFY(focusOnButton);
    QVERIFY(!buttonAfter);
    QVERIFY(!f.progressWindow());

    const int pages = int(SiteTree::pages().size());
    QMap<QString, QByteArray> expected = before;
    for (int i = 0; i < stopAt; ++i) {
        const QString page = SiteTree::pages()[i];
        if (mode == 0)
            expected[page].replace("word", "WORD");
        if (mode == 5 && page != page.toLower())
            expected[page.section(u'/', 0, -2) + u'/' + page.section(u'/', -1).toLower()] = expected.take(page);
    }
    QCOMPARE(treeOf(fx.tree.root), expected);
    QCOMPARE(fx.services.messages.size(), 1);
    const Message& m = fx.services.messages[0];
    QCOMPARE(m.icon, MessageIcon::Warning);
    if (mode == 7) {
        QCOMPARE(m.text, messages::mapStoppedText());
        return;
    }
    QVERIFY2(m.text.endsWith(u"\r\n\r\nОбработка остановлена, не просмотрено файлов -  "_s +
                             QString::number(pages - stopAt)),
             qPrintable(m.text));
    if (mode == 0) {
        QCOMPARE(f.lists.file2[0].selectedEntries(), SiteTree::pages().mid(0, stopAt));
        QCOMPARE(f.lists.file3[0].selectedEntries(), SiteTree::pages().mid(stopAt));
    }
}

// "Остановить" pressed while a pattern searches a page (minutes of work
// unbounded) ends the run at once: that page and the next are not looked
// at, and no page is given up on.
void RunTest::stoppedDuringASearch() {
    const QByteArray hard = QByteArray(QByteArray(20, 'a') + "c\r\n").repeated(4'000) + "b";
    Fixture fx({{u"a.htm"_s, "aab"}, {u"b.htm"_s, hard}, {u"c.htm"_s, "aab"}});
    Form1& f = fx.form;
    clickMode(f, 4);
    f.lists.file1.selectAll();
    QTest::mouseClick(f.Check3, Qt::LeftButton, {}, QPoint(5, f.Check3->height() / 2));
    QVERIFY(f.Check3->isChecked());
    typeText(f.Text2, u"(?:a|a){1,24}b"_s);
    // The button is pressed as the second page is taken up: its search
    // hears it.
    f.beforeFileHook = [&](int done) {
        if (done == 2)
            QMetaObject::invokeMethod(
                &f, [&] { QTest::mouseClick(f.progressWindow()->Command1, Qt::LeftButton); },
                Qt::BlockingQueuedConnection);
    };
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));
    QVERIFY(runEnds(f));
    QCOMPARE(fx.services.messages.size(), 1);
    const Message& m = fx.services.messages[0];
    QVERIFY2(m.text.endsWith(u"\r\n\r\nОбработка остановлена, не просмотрено файлов -  2"_s),
             qPrintable(m.text));
    QCOMPARE(f.lists.file2[4].selectedEntries(), QStringList{u"a.htm"_s});
}

// While a run works (held at its second file by the test) the window draws
// and answers: its events are handled, the progress window shows the file in
// hand, a text box takes a click; the controls that would change the run's
// input stay held.
void RunTest::windowAnswersDuringARun() {
    Fixture fx(SiteWindow::named({u"a.htm"_s, u"b.htm"_s, u"c.htm"_s}));
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"htm"_s);
    typeText(f.Text2, u"HTM"_s);
    QSemaphore go;
    const ReleaseAtEnd release{go};
    std::atomic<bool> waiting = false;
    f.beforeFileHook = [&](int done) {
        if (done == 2) {
            waiting = true;
            go.acquire();
        }
    };
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));
    QVERIFY(QTest::qWaitFor([&] { return waiting.load(); }, 10000));

    bool timerFired = false;
    QTimer::singleShot(0, &f, [&] { timerFired = true; });
    QTRY_VERIFY(timerFired);
    QTRY_COMPARE(f.progressWindow()->ProgressBar1->value(), 2);
    QTRY_VERIFY(f.progressWindow()->windowTitle().endsWith(u"Осталось - 1 файлов"_s));
    QVERIFY(f.progressWindow()->Command1->isEnabled());
    int paints = 0;
    struct PaintCounter : QObject {
        int& count;
        PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    f.File1->viewport()->installEventFilter(&counter);
    f.File1->viewport()->update();
    QTRY_VERIFY(paints > 0);
    f.File1->viewport()->removeEventFilter(&counter);

    QTest::mouseClick(f.Label9, Qt::LeftButton);
    QCOMPARE(boxText(f.Text2), QString());
    clickMode(f, 3);
    QCOMPARE(f.state.currentMode, Mode::ReplaceText);
    clickRow(f.File1, 0);
    QCOMPARE(f.lists.file1.selectedCount(), 3);
    const QList<int> marks = selectedRows(f.lists.file2[0]);
    clickRow(f.File2[0], 2);
    QCOMPARE(selectedRows(f.lists.file2[0]), marks);
    QVERIFY(f.runPending());
    QVERIFY(!f.Command2->isEnabled());
    QVERIFY(fx.services.messages.isEmpty());

    go.release();
    QVERIFY(runEnds(f));
    QCOMPARE(fx.services.messages.size(), 1);
    QVERIFY(fx.services.messages[0].text.contains(u"изменено файлов -  3"_s));
    QCOMPARE(readBytes(fx.site + u"c.htm"_s), QByteArray("c.HTM"));
    QCOMPARE(selectedRows(f.lists.file2[0]), (QList<int>{0, 1, 2}));
    QVERIFY(f.Command2->isEnabled());
}

// Closing the main window during a run stops it after the file in hand;
// the window then closes as any close does, without the run's summary.
void RunTest::closingDuringARunStopsItThenCloses() {
    Fixture fx(SiteWindow::named({u"a.htm"_s, u"b.htm"_s, u"c.htm"_s, u"d.htm"_s}));
    Form1& f = fx.form;
    f.lists.file1.selectAll();
    typeText(f.Text1, u"htm"_s);
    typeText(f.Text2, u"HTM"_s);
    const QByteArray settings = fx.settings();
    bool closed = true, shownAfter = false, buttonAfter = true;
    QString titleAfter, rowAfter;
    f.beforeFileHook = [&](int done) {
        if (done != 2)
            return;
        QMetaObject::invokeMethod(
            &f,
            [&] {
                closed = f.close();
                shownAfter = f.isVisible();
                buttonAfter = f.progressWindow()->Command1->isEnabled();
                titleAfter = f.windowTitle();
                rowAfter = f.progressWindow()->ProgressBar2->text();
            },
            Qt::BlockingQueuedConnection);
    };
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));
    QVERIFY(runEnds(f));
    QVERIFY(!closed);
    QVERIFY(shownAfter);
    QVERIFY(!buttonAfter);
    // Both windows say that it is finishing.
    QCOMPARE(titleAfter, Form1::closingAfterFileTitle());
    QCOMPARE(rowAfter, Form2::stoppingText());
    QVERIFY(!f.isVisible());
    QVERIFY(!f.progressWindow());
    QVERIFY(fx.services.messages.isEmpty());
    QCOMPARE(readBytes(fx.site + u"a.htm"_s), QByteArray("a.HTM"));
    QCOMPARE(readBytes(fx.site + u"b.htm"_s), QByteArray("b.HTM"));
    QCOMPARE(readBytes(fx.site + u"c.htm"_s), QByteArray("c.htm"));
    QCOMPARE(readBytes(fx.site + u"d.htm"_s), QByteArray("d.htm"));
    QCOMPARE(fx.settings(), settings);
}

// The window goes away in the middle of a run (the program ends another
// way): the run stops after the file in hand and is waited for; nothing of
// it is shown.
void RunTest::windowDestroyedDuringARun() {
    TempHome home;
    const QString site = home.makeFolder(u"site"_s, {u"a.htm"_s, u"b.htm"_s, u"c.htm"_s});
    FakeServices services;
    auto* f = new Form1(services);
    const QPointer<Form1> alive(f);
    f->load();
    f->show();
    services.folderAnswers << site.chopped(1);
    QTest::mouseClick(f->Label2, Qt::LeftButton);
    f->lists.file1.selectAll();
    typeText(f->Text1, u"htm"_s);
    typeText(f->Text2, u"HTM"_s);
    f->beforeFileHook = [f](int done) {
        if (done != 1)
            return;
        QMetaObject::invokeMethod(
            qApp, [f] { delete f; }, Qt::QueuedConnection);
        // Waits for the window's thread, which is in the window's destructor
        // by then.
        QMetaObject::invokeMethod(
            f, [] {}, Qt::BlockingQueuedConnection);
    };
    QTest::mouseClick(f->Command2, Qt::LeftButton);
    QVERIFY(QMetaObject::invokeMethod(f->Timer1, "timeout"));
    QTRY_VERIFY(!alive);
    QVERIFY(services.messages.isEmpty());
    QCOMPARE(readBytes(site + u"a.htm"_s), QByteArray("a.HTM"));
    QCOMPARE(readBytes(site + u"b.htm"_s), QByteArray("b.htm"));
    QCOMPARE(readBytes(site + u"c.htm"_s), QByteArray("c.htm"));
}

QTEST_MAIN(RunTest)
#include "gui_run.moc"
