// Start-up and shut-down of the main window: the settings file and its
// recovery, what the window shows afterwards, one copy only, and the About
// window closed with the main window.

#include "guitest.h"

#include "app/appmessages.h"
#include "app/controls.h"
#include "app/desktop.h"
#include "app/form1.h"
#include "app/singleinstance.h"
#include "common/screenfit.h"
#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/state/settingsfile.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// Lays out the six folder fields at the head of a record in the order the record keeps them: the
// source folder, the output folder, then the recent folders. Every call here passes four recent
// folders, which fill Label12[0] to Label12[3].
QStringList folderTexts(const QString& source, const QString& output, const QStringList& recent) {
    return QStringList{source, output} + recent;
}

// The mode 7 texts. They hold CRLF line ends inside quoted fields, so a record written with them
// must keep those line ends within a field for firstTextByMode[7] to read back equal to kHeader.
const QString kHeader = u"<html>\r\n<title>Моя карта</title>\r\n"_s;
const QString kFooter = u"</html>\r\n"_s;

}  // namespace

// QtTest runs each private slot as one case; a slot ending in _data supplies rows to the slot of
// the same name, which reads them with QFETCH.
class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartWritesAndShowsTheDefaults();
    void rememberedValuesComeBack();
    void siteMapXmlFormatComesBack();
    void incompleteRecordKeepsTheSiteMapTexts();
    void vanishedSourceFolderFallsBackToTheDefaults();
    void valueWithoutAControlStopsStartUp_data();
    void valueWithoutAControlStopsStartUp();
    void unwritableSettingsDoNotLoop();
    void missingHomeDoesNotLoop();
    void secondCopyEndsSilently();
    void singleInstanceLock();
    void secondStartBringsTheWindowToTheFront();
    void windowsStayOnTheScreen_data();
    void windowsStayOnTheScreen();
    void closingClosesTheAboutWindow();
};

void StartupTest::firstStartWritesAndShowsTheDefaults() {
    TempHome home;
    // Of these four files, the default mask lists only a.htm and b.HTML. The upper-case extension
    // matches, while c.txt and the hidden .d.htm stay out.
    writeBytes(home.path() + u"/a.htm"_s, "a");
    writeBytes(home.path() + u"/b.HTML"_s, "b");
    writeBytes(home.path() + u"/c.txt"_s, "c");
    writeBytes(home.path() + u"/.d.htm"_s, "d");
    FakeServices services;
    Form1 form(services);
    // Before start-up: the layout's own state.
    QCOMPARE(form.Label2->text(), u"C:"_s);
    for (int m = 0; m < kRunModeCount; ++m)
        QVERIFY(form.File2[m]->isVisibleTo(&form));
    QCOMPARE(form.windowTitle(), u"  Verdaks v.4.2"_s);
    // The first layout, the bottom row of buttons and the row below it: the
    // link check and the match rule's ticks.
    QCOMPARE(form.size(), QSize(807, 463 + 29 + 29));
    // Equal minimum and maximum sizes fix the window's size, which goes with the missing maximise
    // button.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!form.Timer1->isActive() && !form.Timer6->isActive());
    // load() reads the settings file. With none present, it writes the defaults and fills the
    // controls from them.
    form.load();

    QVERIFY(services.messages.isEmpty());
    QCOMPARE(form.state.systemRoot, home.root());
    // The root already ends in a slash, as vanishedSourceFolderFallsBackToTheDefaults also relies
    // on, so the file name is appended directly.
    QCOMPARE(form.state.settingsPath, home.root() + u"/merovil.log"_s);
    const QByteArray written = readBytes(home.settingsFile());
    QByteArray sixFolders;
    // A default record starts with six quoted copies of the root, each followed by a comma:
    // source, output and four recent folders.
    for (int i = 0; i < 6; ++i)
        sixFolders += '"' + home.root().toUtf8() + "\",";
    QVERIFY(written.startsWith(sixFolders));
    QCOMPARE(written, defaultSettingsRecord(form.state));
    for (QLabel* box : {static_cast<QLabel*>(form.Label2), static_cast<QLabel*>(form.Label3)})
        QCOMPARE(box->text(), home.root());
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(form.Label12[i]->text(), home.root());
        QCOMPARE(form.Label12[i]->toolTip(), home.root());
    }
    // The tooltips of the two folder boxes stay those of the layout.
    QCOMPARE(form.Label2->toolTip(), u" Щелчок - выбор исходной папки "_s);
    QCOMPARE(form.Combo1->currentText(), u"*.htm, *.html"_s);
    QVERIFY(form.Option2[0]->isChecked());
    QVERIFY(form.Option3[0]->isChecked());
    QCOMPARE(form.Text5->text(), defaultSiteAddress());
    QCOMPARE(form.lists.file1.folder(), home.root());
    QCOMPARE(form.lists.file1.entries(), (QStringList{u"a.htm"_s, u"b.HTML"_s}));
    for (int m = 0; m < kRunModeCount; ++m) {
        QCOMPARE(form.lists.file2[m].folder(), home.root());
        // Only the current mode's File2 list is shown. After a first start that mode is
        // ReplaceText, index 0.
        QCOMPARE(form.File2[m]->isVisibleTo(&form), m == 0);
        QVERIFY(!form.File3[m]->isVisibleTo(&form));
    }
    QCOMPARE(form.state.currentMode, Mode::ReplaceText);
    QVERIFY(form.Option1[0]->isChecked());
}

void StartupTest::rememberedValuesComeBack() {
    TempHome home;
    const QString site = home.makeFolder(u"site"_s, {u"x.htm"_s, u"y.txt"_s});
    const QString out = home.makeFolder(u"out"_s);
    // The three trailing arguments are the case mode, the sitemap format and the mask. Here 3
    // selects Option2[3] and 1 selects Option3[1].
    writeBytes(home.settingsFile(),
               recordBytes(folderTexts(site, out, {site, u"A/"_s, u"B/"_s, u"C/"_s}) +
                               QStringList{kHeader, kFooter, u"http://www.example.org/"_s},
                           u"3"_s, u"1"_s, u"*.*"_s));
    FakeServices services;
    Form1 form(services);
    form.load();

    QVERIFY(services.messages.isEmpty());
    QCOMPARE(form.Label2->text(), site);
    QCOMPARE(form.Label3->text(), out);
    QCOMPARE(form.Label12[1]->text(), u"A/"_s);
    QCOMPARE(form.Label12[3]->toolTip(), u"C/"_s);
    QVERIFY(form.Option2[3]->isChecked());
    QVERIFY(form.Option3[1]->isChecked());
    QCOMPARE(form.Combo1->currentText(), u"*.*"_s);
    QCOMPARE(form.Text5->text(), u"http://www.example.org/"_s);
    QCOMPARE(form.state.firstTextByMode[7], kHeader);
    // A remembered "*.*" reaches the lists of mode 0 only.
    QCOMPARE(form.lists.file1.entries(), (QStringList{u"x.htm"_s, u"y.txt"_s}));
    // Mode 3's list keeps the default "*.htm?", so of x.htm and y.txt it lists only x.htm.
    QCOMPARE(form.lists.file2[0].mask(), u"*.*"_s);
    QCOMPARE(form.lists.file3[0].mask(), u"*.*"_s);
    QCOMPARE(form.lists.file2[3].mask(), u"*.htm?"_s);
    QCOMPARE(form.lists.file2[3].entries(), QStringList{u"x.htm"_s});
}

// Format 2, sitemap.xml, has its own button.
void StartupTest::siteMapXmlFormatComesBack() {
    TempHome home;
    const QString site = home.makeFolder(u"site"_s, {u"x.htm"_s});
    const QByteArray record = recordBytes(folderTexts(site, site, {site, site, site, site}) +
                                              QStringList{kHeader, kFooter, u"http://www.example.org/"_s},
                                          u"0"_s, u"2"_s, u"*.*"_s);
    // The record is used whole and nothing in it needs replacing, so the file must read back byte
    // for byte.
    writeBytes(home.settingsFile(), record);
    FakeServices services;
    Form1 form(services);
    form.load();

    QVERIFY(services.messages.isEmpty());
    QVERIFY(form.Option3[2]->isChecked());
    QVERIFY(!form.Option3[0]->isChecked());
    QCOMPARE(form.state.siteMapFormat, 2);
    QCOMPARE(form.lists.file1.entries(), QStringList{u"x.htm"_s});
    QCOMPARE(readBytes(home.settingsFile()), record);
}

void StartupTest::incompleteRecordKeepsTheSiteMapTexts() {
    TempHome home;
    const QString site = home.makeFolder(u"site"_s);
    QByteArray record = recordBytes(folderTexts(site, site, {site, site, site, site}) +
                                        QStringList{kHeader, kFooter, u"http://www.example.org/"_s},
                                    u"2"_s, u"1"_s, u"*.*"_s);
    // Cutting at the last comma drops the mask field. The record then counts as incomplete and is
    // replaced silently by the defaults, except for the two mode 7 texts.
    record.truncate(record.lastIndexOf(','));  // the twelfth field is gone
    writeBytes(home.settingsFile(), record);
    FakeServices services;
    Form1 form(services);
    form.load();

    QVERIFY(services.messages.isEmpty());
    MainState expected;
    applyDefaults(expected, home.root());
    expected.firstTextByMode[7] = kHeader;
    expected.secondTextByMode[7] = kFooter;
    QCOMPARE(readBytes(home.settingsFile()), defaultSettingsRecord(expected));
    QCOMPARE(form.Label2->text(), home.root());
    QCOMPARE(form.state.caseMode, 0);
    QCOMPARE(form.state.firstTextByMode[7], kHeader);
    QCOMPARE(form.Combo1->currentText(), u"*.htm, *.html"_s);
}

void StartupTest::vanishedSourceFolderFallsBackToTheDefaults() {
    TempHome home;
    // The root already ends in a slash, so this names a folder "gone/" directly below it that was
    // never created.
    const QString gone = home.root() + u"gone/"_s;
    writeBytes(home.settingsFile(),
               recordBytes(folderTexts(gone, gone, {gone, gone, gone, gone}) +
                               QStringList{kHeader, kFooter, u"http://www.example.org/"_s},
                           u"4"_s, u"1"_s, u"*.*"_s));
    FakeServices services;
    Form1 form(services);
    form.load();

    QCOMPARE(services.messages.size(), 1);
    // The title is checked both against its literal text and against
    // appmessages::startupPathNotFound(), so a change to either shows up here.
    const auto expected = appmessages::startupPathNotFound();
    QCOMPARE(services.messages[0].icon, MessageIcon::Error);
    QCOMPARE(services.messages[0].title, u"  Оповещение системы безопасности Windows"_s);
    QCOMPARE(services.messages[0].text, u"Для работы с программой Вам \r\nнеобходимы права администратора"_s);
    QCOMPARE(services.messages[0].title, expected.title);
    // After the missing source folder, all six folders, the mask, the site address and the case
    // mode are the defaults. Only the mode 7 texts survive from the record.
    QCOMPARE(form.state.sourceFolder, home.root());
    QCOMPARE(form.state.outputFolder, home.root());
    for (const QString& r : form.state.recentFolders)
        QCOMPARE(r, home.root());
    QCOMPARE(form.state.fileMask, u"*.htm, *.html"_s);
    QCOMPARE(form.state.siteAddress, defaultSiteAddress());
    QCOMPARE(form.state.caseMode, 0);
    QCOMPARE(form.state.firstTextByMode[7], kHeader);
    QCOMPARE(form.state.secondTextByMode[7], kFooter);
    QCOMPARE(form.Label2->text(), home.root());
    QCOMPARE(form.lists.file1.folder(), home.root());
    QCOMPARE(form.Text5->text(), defaultSiteAddress());
}

void StartupTest::valueWithoutAControlStopsStartUp_data() {
    QTest::addColumn<QString>("caseMode");
    QTest::addColumn<QString>("siteMapFormat");
    // In the first two rows the value is read but matches no option button, so the folder boxes
    // are already filled when start-up stops. The third row stops before them.
    QTest::addColumn<bool>("foldersShown");  // stopped after the folder boxes were filled

    QTest::newRow("caseMode 9") << u"9"_s << u"0"_s << true;
    QTest::newRow("siteMapFormat 3") << u"1"_s << u"3"_s << true;
    QTest::newRow("caseMode beyond 16 bits") << u"40000"_s << u"0"_s << false;
}

void StartupTest::valueWithoutAControlStopsStartUp() {
    QFETCH(QString, caseMode);
    QFETCH(QString, siteMapFormat);
    QFETCH(bool, foldersShown);
    TempHome home;
    const QString site = home.makeFolder(u"site"_s, {u"p.htm"_s});
    const QByteArray record = recordBytes(folderTexts(site, site, {site, site, site, site}) +
                                              QStringList{kHeader, kFooter, u"http://www.example.org/"_s},
                                          caseMode, siteMapFormat, u"*.*"_s);
    writeBytes(home.settingsFile(), record);
    FakeServices services;
    Form1 form(services);
    form.load();

    // Start-up stops where the value cannot be taken, and says so once.
    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(services.messages[0].title, u"  Ошибка чтения настроек"_s);
    QVERIFY(services.messages[0].text.contains(QDir::cleanPath(home.settingsFile())));
    QCOMPARE(form.Label2->text(), foldersShown ? site : u"C:"_s);
    QCOMPARE(form.Label3->text(), foldersShown ? site : u"C:"_s);
    // Even when the folder boxes were filled, the recent-folder labels and file1 are still
    // untouched, so start-up stops before they are set.
    QCOMPARE(form.Label12[0]->text(), u"C:"_s);
    QCOMPARE(form.lists.file1.folder(), QString());
    QCOMPARE(form.lists.file1.mask(), u"*.htm?"_s);
    QCOMPARE(form.Combo1->currentText(), u"*.htm, *.html"_s);
    QCOMPARE(form.Text5->text(), defaultSiteAddress());
    // The file is left as it was.
    QCOMPARE(readBytes(home.settingsFile()), record);
}

void StartupTest::unwritableSettingsDoNotLoop() {
    TempHome home;
    const QString settings = home.settingsFile();
    // Fails every "write" on a path ending in merovil.log with EACCES; other operations and paths
    // pass through. The cleanup slot is absent in this class, so the hook is cleared by hand
    // below.
    fileio::setFaultHook([](const char* operation, const QString& path) {
        return QByteArray(operation) == "write" && path.endsWith(u"merovil.log"_s) ? EACCES : 0;
    });
    FakeServices services;
    Form1 form(services);
    form.load();

    // One clear message naming the file and the reason; the window opens
    // with the defaults.
    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(services.messages[0].title, u"  Ошибка сохранения настроек"_s);
    QVERIFY(services.messages[0].text.contains(settings));
    QVERIFY(services.messages[0].text.contains(fileio::describe(EACCES)));
    // The failed write leaves no settings file, and no partial one either.
    QVERIFY(!QFileInfo::exists(settings));
    QCOMPARE(form.Label2->text(), home.root());
    QCOMPARE(form.lists.file1.folder(), home.root());
    QCOMPARE(form.state.fileMask, u"*.htm, *.html"_s);

    // A later change is not told again while the reason stays the same...
    QTest::mouseClick(form.Option3[1], Qt::LeftButton);
    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(form.state.siteMapFormat, 1);
    // ...and is saved once the file can be written.
    fileio::setFaultHook({});
    // With the hook cleared, this change is saved. The file then equals settingsRecord of the
    // current state, which carries format 0 again, rather than the defaults record.
    QTest::mouseClick(form.Option3[0], Qt::LeftButton);
    QCOMPARE(services.messages.size(), 1);
    QCOMPARE(readBytes(settings), verdaks::settingsRecord(form.state));
}

void StartupTest::missingHomeDoesNotLoop() {
    TempHome home;
    const QString missing = home.path() + u"/missing"_s;
    // HOME points at a folder that does not exist, so the settings file can be neither read nor
    // written and the source folder cannot be listed.
    qputenv("HOME", QFile::encodeName(missing));
    FakeServices services;
    Form1 form(services);
    form.load();

    QStringList titles;
    for (const Message& m : services.messages)
        titles << m.title;
    // The three messages come once each in this order: the folder is not found, the defaults
    // cannot be saved, and the folder cannot be read.
    QCOMPARE(titles, (QStringList{u"  Оповещение системы безопасности Windows"_s,
                                  u"  Ошибка сохранения настроек"_s, u" Ошибка чтения папки"_s}));
    QCOMPARE(form.state.sourceFolder, missing + u'/');
    QVERIFY(form.lists.file1.entries().isEmpty());
}

void StartupTest::secondCopyEndsSilently() {
    TempHome home;
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both copies share this HOME and lock file and run offscreen, so they compete for the same
    // lock and settings file without a display.
    env.insert(u"HOME"_s, home.path());
    env.insert(u"VERDAKS_LOCK_FILE"_s, home.path() + u"/lock"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(VERDAKS_EXE), {});
    QVERIFY(first.waitForStarted());
    // A file that exists may still be empty while the first copy writes it. The size check waits
    // for the written record before its bytes and time are taken.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.settingsFile()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(home.settingsFile()).size() > 0, 10000);
    const QByteArray settings = readBytes(home.settingsFile());
    const QDateTime modified = QFileInfo(home.settingsFile()).lastModified();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(VERDAKS_EXE), {});
    // The second copy must end on its own within 10 s with exit code 0. It must leave the settings
    // file's bytes and modification time unchanged and leave the first copy running.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(readBytes(home.settingsFile()), settings);
    QCOMPARE(QFileInfo(home.settingsFile()).lastModified(), modified);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
}

void StartupTest::singleInstanceLock() {
    TempHome home;
    const QString lock = home.path() + u"/verdaks.lock"_s;
    {
        SingleInstance one(lock);
        QVERIFY(one.acquire());
        SingleInstance two(lock);
        QVERIFY(!two.acquire());
    }
    SingleInstance again(lock);
    QVERIFY(again.acquire());
}

// A second start knocks at the first copy, which brings its window to the
// front, restored if it was minimised; a knock that finds nobody (a first
// copy that could not listen) leaves the second copy to end all the same.
void StartupTest::secondStartBringsTheWindowToTheFront() {
    TempHome home;
    const QString lock = home.path() + u"/verdaks.lock"_s;
    FakeServices services;
    Form1 form(services);
    form.load();
    form.showMinimized();
    SingleInstance first(lock);
    QVERIFY(first.acquire());
    SingleInstance early(lock);
    // wakeFirst() fails before the first copy calls listen(); the test expects only that false
    // result.
    QVERIFY(!early.wakeFirst());  // not listening yet
    int knocks = 0;
    QVERIFY(first.listen([&] {
        ++knocks;
        bringToFront(form);
    }));
    // Two rounds show the knock works more than once. Each round re-minimises the form so the next
    // knock must restore it again.
    for (int start = 1; start <= 2; ++start) {
        SingleInstance second(lock);
        QVERIFY(!second.acquire());
        QVERIFY(second.wakeFirst());
        QTRY_COMPARE(knocks, start);
        QVERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
        QTRY_VERIFY(form.isActiveWindow());
        form.showMinimized();
    }
}

// A window that fits the screen's available area with its frame is centred
// on it; one that does not (the main window at scale 2 on a 1280 by 1024
// screen: 1614 by 984 pixels) keeps its title bar and left edge on the
// area; a window that can be resized opens no larger than the area.
void StartupTest::windowsStayOnTheScreen_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QSize>("fitted");
    // The rows agree with a frame allowance of 16 by 48. Here 807 plus 16 is 823, and half of 1280
    // minus 823, rounded down, gives 228. Likewise 492 plus 48 is 540, and half of 1024 minus 540
    // gives 242.
    QTest::newRow("the main window on 1280 by 1024")
        << QSize(807, 492) << QRect(0, 0, 1280, 1024) << QPoint(228, 242) << QSize(807, 492);
    // At 1614 by 984 the window fits neither way, so it goes to the area's top-left corner. A
    // resizable window would shrink to 1280 minus 16 by 1024 minus 48, which is 1264 by 976.
    QTest::newRow("the main window at scale 2")
        << QSize(1614, 984) << QRect(0, 0, 1280, 1024) << QPoint(0, 0) << QSize(1264, 976);
    QTest::newRow("below a panel, on a second screen")
        << QSize(1614, 984) << QRect(1280, 30, 1280, 994) << QPoint(1280, 30) << QSize(1264, 946);
    // 807 plus 16 is more than 800, so x goes to the area's left edge. The height still fits, so y
    // stays centred: half of 600 minus 540 is 30.
    QTest::newRow("too wide only") << QSize(807, 492) << QRect(0, 0, 800, 600) << QPoint(0, 30)
                                   << QSize(784, 492);
    QTest::newRow("the preview on 800 by 600")
        << QSize(920, 600) << QRect(0, 0, 800, 600) << QPoint(0, 0) << QSize(784, 552);
    // Half of 800 minus 613 is 93.5 and half of 600 minus 129 is 235.5. Both round down, to 93 and
    // 235.
    QTest::newRow("the progress window")
        << QSize(597, 81) << QRect(0, 0, 800, 600) << QPoint(93, 235) << QSize(597, 81);
}

void StartupTest::windowsStayOnTheScreen() {
    QFETCH(QSize, client);
    QFETCH(QRect, area);
    QFETCH(QPoint, place);
    QFETCH(QSize, fitted);
    QCOMPARE(placeOnArea(client, area), place);
    QCOMPARE(fitToArea(client, area), fitted);
    // Whatever the size, the title bar's left end is on the area.
    QVERIFY(area.contains(placeOnArea(client, area)));
    // A fitted window placed on the area, frame included, lies wholly inside the area.
    QVERIFY(area.contains(QRect(placeOnArea(fitted, area), fitted + kFrameAllowance)));
}

void StartupTest::closingClosesTheAboutWindow() {
    TempHome home;
    FakeServices services;
    Form1 form(services);
    form.load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Command1 opens the About window. The second click must bring back the same window instead of
    // a new one.
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QVERIFY(form.aboutWindow());
    QVERIFY(form.aboutWindow()->isVisible());
    QWidget* about = form.aboutWindow();
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QCOMPARE(form.aboutWindow(), about);  // the same window, not a second one
    // The settings are taken after load() has written them, so any write during close() would show
    // as a difference.
    const QByteArray settings = readBytes(home.settingsFile());
    QVERIFY(form.close());
    // Closing the main window hides the About window as well.
    QVERIFY(!about->isVisible());
    // Nothing is written at exit.
    QCOMPARE(readBytes(home.settingsFile()), settings);
}

QTEST_MAIN(StartupTest)
#include "gui_startup.moc"
