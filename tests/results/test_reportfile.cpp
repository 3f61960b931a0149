// The report file: its name, its content, the message, and the failures
// that must not be reported as a save.

#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/files/filelist.h"
#include "engine/files/platform.h"
#include "engine/run/reportfile.h"
#include "engine/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace verdaks;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as an empty array, so a missing report compares equal to
// empty content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates an empty file or truncates an existing one; a failed open is recorded as a test failure
// but returns only from this helper.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Day, month, hour, minute and second all have one digit, so the name shows whether each is padded
// with a zero.
const QDateTime kMarch5{QDate(2011, 3, 5), QTime(9, 7, 3)};

}  // namespace

class TestReportFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void nameFromOneReading_data();
    void nameFromOneReading();
    void savesShownListAndSaysWhere_data();
    void savesShownListAndSaysWhere();
    void shownListFollowsVisibility();
    void secondSaveInSameSecondReplacesFirst();
    void failureIsNeverReportedAsSaved_data();
    void failureIsNeverReportedAsSaved();
    void unknownDesktopWritesNothing();
    void savesOnTheDesktopWithTheClock();

private:
    // A fresh folder for each test function: init creates it, cleanup deletes it, and deleting the
    // QTemporaryDir removes its contents.
    QTemporaryDir* dir_ = nullptr;
    QString source_;
    QString desktop_;
};

void TestReportFile::init() {
    dir_ = new QTemporaryDir;
    QVERIFY(dir_->isValid());
    source_ = dir_->filePath(u"site"_s);
    desktop_ = dir_->filePath(u"Desktop"_s);
    QVERIFY(QDir().mkpath(source_));
    QVERIFY(QDir().mkpath(desktop_));
    // Four pages, one with a Cyrillic name, give the list a known content and order.
    for (const QString& name : {u"a.htm"_s, u"Б.html"_s, u"c.htm"_s, u"d.html"_s})
        touch(source_ + u'/' + name);
}

void TestReportFile::cleanup() {
    // The fault hook is cleared first, so a fault injected by one test cannot affect the next.
    fileio::setFaultHook({});
    delete dir_;
    dir_ = nullptr;
}

void TestReportFile::nameFromOneReading_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    // Names follow DD_MM_YYYY_HHMMSS.txt; 5 March 2011 at 09:07:03 becomes 05_03_2011_090703.txt.
    QTest::newRow("single digits get a zero") << kMarch5 << u"05_03_2011_090703.txt"_s;
    QTest::newRow("last second of a year")
        << QDateTime(QDate(2009, 12, 31), QTime(23, 59, 59)) << u"31_12_2009_235959.txt"_s;
    QTest::newRow("midnight, 24-hour clock")
        << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)) << u"01_01_2000_000000.txt"_s;
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 10, 9), QTime(13, 5, 0)) << u"09_10_2024_130500.txt"_s;
}

void TestReportFile::nameFromOneReading() {
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    QCOMPARE(reportFileName(when), name);
    // The path is the folder, the platform separator, then the name.
    QCOMPARE(reportFilePath(desktop_, when), desktop_ + platform::separator() + name);
}

void TestReportFile::savesShownListAndSaysWhere_data() {
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("nothing selected: the heading alone") << u"Список изменённых файлов"_s << QStringList{}
                                                         << cp1251::encode(u"Список изменённых файлов\r\n"_s);
    // The list sorts Cyrillic names after Latin ones.
    QTest::newRow("selected entries in list order, Cyrillic names in the code page")
        << u"Текст не найден в следующих файлах"_s << QStringList{u"Б.html"_s, u"d.html"_s, u"a.htm"_s}
        << cp1251::encode(u"Текст не найден в следующих файлах\r\na.htm\r\nd.html\r\nБ.html\r\n"_s);
    QTest::newRow("title heading") << u"Файлы, не содержащие <title>"_s << QStringList{u"c.htm"_s}
                                   << cp1251::encode(u"Файлы, не содержащие <title>\r\nc.htm\r\n"_s);
}

void TestReportFile::savesShownListAndSaysWhere() {
    QFETCH(QString, heading);
    QFETCH(QStringList, selected);
    QFETCH(QByteArray, content);
    FileList list;
    // The mask "*.*" admits all four files, which the count of 4 confirms.
    list.setMask(u"*.*"_s);
    list.setFolder(source_);
    QCOMPARE(list.count(), 4);
    for (const QString& name : selected)
        list.setSelected(list.indexOf(name), true);

    const ReportOutcome out = saveReport(heading, list, desktop_, kMarch5);
    const QString path = desktop_ + platform::separator() + u"05_03_2011_090703.txt"_s;
    QVERIFY(out.saved);
    QCOMPARE(out.icon, MessageIcon::Information);
    QCOMPARE(out.title, u"  Сохранение файла"_s);
    // The message is the sentence, a blank line made of two CRLFs, eighteen spaces, then the file
    // name.
    QCOMPARE(out.text, u"Отчёт сохранён на Рабочем столе под именем  \r\n\r\n"_s + QString(18, u' ') +
                           u"05_03_2011_090703.txt"_s);
    // The content is the heading followed by the selected names, each line ending in CRLF and
    // encoded in Windows-1251.
    QCOMPARE(readAll(path), content);
    // Only the report itself is left in the folder.
    QCOMPARE(QDir(desktop_).entryList(QDir::Files | QDir::Hidden), QStringList{u"05_03_2011_090703.txt"_s});
}

void TestReportFile::shownListFollowsVisibility() {
    FileListSet lists;
    // The boolean chooses between file2 and file3; the mode chooses the index within them.
    QCOMPARE(&shownResultList(lists, Mode::FindText, true), &lists.file2[4]);
    QCOMPARE(&shownResultList(lists, Mode::FindText, false), &lists.file3[4]);
    QCOMPARE(&shownResultList(lists, Mode::SiteMap, false), &lists.file3[7]);
}

void TestReportFile::secondSaveInSameSecondReplacesFirst() {
    FileList list;
    list.setFolder(source_);
    list.setSelected(0, true);
    const ReportOutcome first = saveReport(u"Список изменённых файлов"_s, list, desktop_, kMarch5);
    list.clearSelection();
    list.setSelected(list.indexOf(u"Б.html"_s), true);
    // A later moment within the same second names the same file.
    const QDateTime sameSecond = kMarch5.addMSecs(999);
    const ReportOutcome second = saveReport(u"Список неизменённых файлов"_s, list, desktop_, sameSecond);
    QVERIFY(first.saved);
    QVERIFY(second.saved);
    QCOMPARE(second.text, first.text);
    // Only the second heading and Б.html remain in the file, so nothing of the first save
    // survives.
    QCOMPARE(readAll(desktop_ + platform::separator() + u"05_03_2011_090703.txt"_s),
             cp1251::encode(u"Список неизменённых файлов\r\nБ.html\r\n"_s));
    // Exactly one file remains in the folder.
    QCOMPARE(QDir(desktop_).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestReportFile::failureIsNeverReportedAsSaved_data() {
    QTest::addColumn<QString>("folder");  // relative to the temporary folder
    QTest::addColumn<int>("injected");    // an error the disk gives, or 0
    QTest::addColumn<QString>("reason");
    // The expected reason is fileio::describe of the errno: ENOENT for a missing folder, ENOTDIR
    // for a path that runs through a file, and an injected ENOSPC for a full disk.
    QTest::newRow("folder does not exist") << u"NoSuchDesktop"_s << 0 << fileio::describe(ENOENT);
    QTest::newRow("a file where the folder should be") << u"site/a.htm"_s << 0 << fileio::describe(ENOTDIR);
    QTest::newRow("disk full") << u"Desktop"_s << ENOSPC << fileio::describe(ENOSPC);
}

void TestReportFile::failureIsNeverReportedAsSaved() {
    QFETCH(QString, folder);
    QFETCH(int, injected);
    QFETCH(QString, reason);
    // The hook returns the error only for "write" and 0 for every other operation, so the file
    // opens and then the write fails.
    if (injected)
        fileio::setFaultHook(
            [injected](const char* op, const QString&) { return qstrcmp(op, "write") == 0 ? injected : 0; });
    FileList list;
    list.setFolder(source_);
    list.selectAll();
    const QString desktop = QDir::toNativeSeparators(dir_->filePath(folder));
    const ReportOutcome out = saveReport(u"Список изменённых файлов"_s, list, desktop, kMarch5);
    const QString path = desktop + platform::separator() + u"05_03_2011_090703.txt"_s;
    QVERIFY(!out.saved);
    QCOMPARE(out.icon, MessageIcon::Error);
    QCOMPARE(out.title, u"  Сохранение файла"_s);
    // The message must name the full path and the reason, must never say "сохранён", and no file
    // may remain at that path.
    QVERIFY2(out.text.contains(path), qPrintable(out.text));
    QVERIFY2(out.text.contains(reason), qPrintable(out.text));
    QVERIFY(!out.text.contains(u"сохранён"_s));
    QVERIFY(!QFileInfo::exists(path));
    // The real Desktop folder stays empty even in the disk-full row, which writes there, so a
    // partly written report is not left behind.
    QCOMPARE(QDir(desktop_).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestReportFile::unknownDesktopWritesNothing() {
    FileList list;
    // With an empty folder the save fails, and the message mentions the Desktop ("Рабочего
    // стола").
    const ReportOutcome out = saveReport(u"Список изменённых файлов"_s, list, QString(), kMarch5);
    QVERIFY(!out.saved);
    QCOMPARE(out.icon, MessageIcon::Error);
    QVERIFY(out.text.contains(u"Рабочего стола"_s));
}

void TestReportFile::savesOnTheDesktopWithTheClock() {
    // The user's Desktop: a home folder of our own, with a Desktop in it.
    const QByteArray oldHome = qgetenv("HOME");
    // Redirecting HOME and XDG_CONFIG_HOME makes specialFolderPath(0) resolve inside the temporary
    // folder, which the later startsWith check confirms.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir_->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(u"config"_s)));
    const QString desktop = platform::specialFolderPath(0);
    FileList list;
    // Readings taken before and after the save bracket it; the clock may tick between them, so the
    // name must match one of the two.
    const QDateTime before = QDateTime::currentDateTime();
    const ReportOutcome out = saveReport(u"Список изменённых файлов"_s, list);
    const QDateTime after = QDateTime::currentDateTime();
    qputenv("HOME", oldHome);
    // An originally unset variable is unset again rather than set to an empty value.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    QVERIFY(out.saved);
    QVERIFY(QDir::cleanPath(QDir::fromNativeSeparators(desktop)).startsWith(QDir::cleanPath(dir_->path())));
    const QStringList written = QDir(desktop).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(written.size(), 1);
    const QString name = written[0];
    QVERIFY(name == reportFileName(before) || name == reportFileName(after));
    // The message ends with eighteen spaces and the name actually written.
    QVERIFY(out.text.endsWith(QString(18, u' ') + name));
    QCOMPARE(readAll(desktop + platform::separator() + name),
             cp1251::encode(u"Список изменённых файлов\r\n"_s));
}

QTEST_GUILESS_MAIN(TestReportFile)
#include "test_reportfile.moc"
