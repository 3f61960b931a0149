// The result views and the report through the window: the output-mode
// button in each group of modes and across a mode switch, and the report of
// the shown list on the Desktop after a run, with its name from the clock
// and its failure told as a failure.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "engine/text/cp1251.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

const QDateTime kFifthOfMarch(QDate(2011, 3, 5), QTime(9, 7, 3));
const QString kReportName = u"05_03_2011_090703.txt"_s;

struct Fixture : SiteWindow {
    Fixture()
        : SiteWindow({{u"about.htm"_s, "about Index\r\n"},
                      {u"index.htm"_s, "<html>\r\nIndex page\r\n</html>\r\n"},
                      {u"plain.htm"_s, "nothing here\r\n"},
                      {u"главная.htm"_s, "Index"}},
                     kFifthOfMarch) {}
    // A run over every file of the folder with the given texts.
    void run(const QString& text1, const QString& text2) {
        Form1& f = form;
        for (int row : {0, 1, 2, 3})
            clickRow(f.File1, row, row ? Qt::ControlModifier : Qt::NoModifier);
        f.Text1->clear();
        f.Text2->clear();
        typeText(f.Text1, text1);
        typeText(f.Text2, text2);
        const qsizetype before = services.messages.size();
        QTest::mouseClick(f.Command2, Qt::LeftButton);
        QVERIFY(runEnds(f));
        QCOMPARE(services.messages.size(), before + 1);
    }
    void toggle(int times) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(form.Command4, Qt::LeftButton);
    }
    void save() { QTest::mouseClick(form.Command5, Qt::LeftButton); }
};

QByteArray reportBytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += cp1251::encode(line) + "\r\n";
    return out;
}

}  // namespace

class ResultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outputModeButton_data();
    void outputModeButton();
    void reportOfTheShownList_data();
    void reportOfTheShownList();
    void reportWithoutADesktopFolderGoesHome();
    void reportGoesToTheNamedDesktop_data();
    void reportGoesToTheNamedDesktop();
    void reportThatCannotBeWritten();
};

void ResultsTest::outputModeButton_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("mainTexts");   // Label11, Command4 tooltip, Command5 tooltip
    QTest::addColumn<QStringList>("otherTexts");  // the same in the other view
    const QStringList changed{
        u"Список изменённых файлов"_s, u" Показать список неизменённых файлов "_s,
        u" Сохранить результат (список имён изменённых файлов) в текстовый файл на Рабочий стол "_s};
    const QStringList unchanged{
        u"Список неизменённых файлов"_s, u" Показать список изменённых файлов "_s,
        u" Сохранить результат (список имён неизменённых файлов) в текстовый файл на Рабочий стол "_s};
    for (int mode : {0, 1, 2, 3, 5, 6})
        QTest::addRow("mode %d", mode) << mode << changed << unchanged;
    QTest::newRow("mode 4")
        << 4
        << QStringList{u"Текст найден в следующих файлах"_s,
                       u" Показать список файлов, в которых не был найден текст "_s,
                       u" Сохранить список имён файлов, в которых был найден искомый текст, "
                       u"в текстовый файл на Рабочий стол "_s}
        << QStringList{u"Текст не найден в следующих файлах"_s,
                       u" Показать список файлов, в которых был найден текст "_s,
                       u" Сохранить список имён файлов, в которых не был найден искомый текст, "
                       u"в текстовый файл на Рабочий стол "_s};
    QTest::newRow("mode 7")
        << 7
        << QStringList{u"Файлы, не содержащие <title>"_s, u" Показать список файлов, содержащих <title> "_s,
                       u" Сохранить список имён файлов, не содержащих <title>, в текстовый "
                       u"файл на Рабочий стол "_s}
        << QStringList{u"Файлы, содержащие <title>"_s, u" Показать список файлов, не содержащих <title> "_s,
                       u" Сохранить список имён файлов, содержащих <title>, в текстовый файл "
                       u"на Рабочий стол "_s};
}

// Before any run too, each press switches the lists, the heading and the two
// tooltips; the marks and the lists of the other modes stay as they are, and
// choosing the mode again brings back its main view.
void ResultsTest::outputModeButton() {
    QFETCH(int, mode);
    QFETCH(QStringList, mainTexts);
    QFETCH(QStringList, otherTexts);
    Fixture fx;
    Form1& f = fx.form;
    clickMode(f, mode);
    f.lists.file2[mode].setSelected(1, true);
    f.lists.file3[mode].setSelected(2, true);
    f.lists.file3[mode].setSelected(3, true);

    auto shown = [&f] {
        return QStringList{f.Label11->text(), f.Command4->toolTip(), f.Command5->toolTip()};
    };
    auto checkLists = [&](bool mainShown) {
        for (int m = 0; m < kRunModeCount; ++m) {
            QCOMPARE(f.File2[m]->isVisibleTo(&f), m == mode && mainShown);
            QCOMPARE(f.File3[m]->isVisibleTo(&f), m == mode && !mainShown);
        }
        QCOMPARE(selectedRows(f.lists.file2[mode]), QList<int>{1});
        QCOMPARE(selectedRows(f.lists.file3[mode]), (QList<int>{2, 3}));
    };

    QCOMPARE(f.Label11->text(), mainTexts[0]);
    fx.toggle(1);
    QCOMPARE(shown(), otherTexts);
    checkLists(false);
    fx.toggle(1);
    QCOMPARE(shown(), mainTexts);
    checkLists(true);
    fx.toggle(1);
    checkLists(false);

    // Another mode and back: the main view again.
    clickMode(f, mode == 4 ? 0 : 4);
    QVERIFY(!f.File3[mode]->isVisibleTo(&f));
    clickMode(f, mode);
    QCOMPARE(f.Label11->text(), mainTexts[0]);
    checkLists(true);
    fx.toggle(1);
    QCOMPARE(shown(), otherTexts);
    checkLists(false);
    QVERIFY(fx.services.messages.isEmpty());
}

void ResultsTest::reportOfTheShownList_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<QStringList>("lines");
    const QStringList changed{u"Список изменённых файлов"_s, u"about.htm"_s, u"index.htm"_s, u"главная.htm"_s};
    QTest::newRow("replace, changed files") << 0 << u"Index"_s << u"Главная"_s << 0 << changed;
    QTest::newRow("replace, unchanged files") << 0 << u"Index"_s << u"Главная"_s << 1
                                              << QStringList{u"Список неизменённых файлов"_s, u"plain.htm"_s};
    QTest::newRow("replace, shown twice") << 0 << u"Index"_s << u"Главная"_s << 2 << changed;
    QTest::newRow("find, found") << 4 << QString() << u"Index"_s << 0
                                 << QStringList{u"Текст найден в следующих файлах"_s, u"about.htm"_s,
                                                u"index.htm"_s, u"главная.htm"_s};
    QTest::newRow("find, not found") << 4 << QString() << u"Index"_s << 1
                                     << QStringList{u"Текст не найден в следующих файлах"_s, u"plain.htm"_s};
    QTest::newRow("site map, nothing marked")
        << 7 << QString() << QString() << 0 << QStringList{u"Файлы, не содержащие <title>"_s};
}

// The report holds the heading and the marked entries of the list on the
// screen, one per line with CR LF, in Windows-1251, on the Desktop under the
// name of the clock's reading; the message gives that name.
void ResultsTest::reportOfTheShownList() {
    QFETCH(int, mode);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    QFETCH(int, toggles);
    QFETCH(QStringList, lines);
    Fixture fx;
    Form1& f = fx.form;
    const QString desktop = fx.home.makeFolder(u"Desktop"_s);
    clickMode(f, mode);
    if (mode != 7)
        fx.run(text1, text2);
    fx.toggle(toggles);
    fx.services.messages.clear();
    fx.save();

    const QString path = desktop + kReportName;
    QCOMPARE(readBytes(path), reportBytes(lines));
    QCOMPARE(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList{kReportName});
    QCOMPARE(fx.services.messages.size(), 1);
    const Message& m = fx.services.messages[0];
    QCOMPARE(m.icon, MessageIcon::Information);
    QCOMPARE(m.title, u"  Сохранение файла"_s);
    QCOMPARE(m.text, u"Отчёт сохранён на Рабочем столе под именем  \r\n\r\n                  "_s + kReportName);
}

// Where there is no Desktop folder the report goes to the home folder; a
// second save within the same second replaces the first.
void ResultsTest::reportWithoutADesktopFolderGoesHome() {
    Fixture fx;
    fx.run(u"Index"_s, u"Главная"_s);
    fx.save();
    const QString path = fx.home.root() + kReportName;
    QVERIFY(readBytes(path).startsWith(cp1251::encode(u"Список изменённых файлов\r\n"_s)));
    fx.toggle(1);
    fx.save();
    QCOMPARE(readBytes(path), reportBytes({u"Список неизменённых файлов"_s, u"plain.htm"_s}));
    QCOMPARE(fx.services.messages.size(), 3);
    QCOMPARE(fx.services.messages[2].icon, MessageIcon::Information);
    // The message names the place where the report is, not a Desktop.
    QCOMPARE(fx.services.messages[2].text,
             u"Отчёт сохранён в домашней папке под именем  \r\n\r\n                  "_s + kReportName);
}

// The Desktop is the folder the desktop environment names (xdg-user-dir
// DESKTOP), also under a Russian name; where it names the home folder, or
// a folder that does not exist, the message says the home folder.
void ResultsTest::reportGoesToTheNamedDesktop_data() {
    QTest::addColumn<QString>("desktopDir");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("place");
    QTest::newRow("a Russian name") << u"$HOME/Рабочий стол"_s << true << u"Рабочий стол/"_s
                                    << u"на Рабочем столе"_s;
    QTest::newRow("the home folder itself") << u"$HOME/"_s << false << QString() << u"в домашней папке"_s;
    QTest::newRow("a folder that is not there")
        << u"$HOME/Стол"_s << false << QString() << u"в домашней папке"_s;
}

void ResultsTest::reportGoesToTheNamedDesktop() {
    QFETCH(QString, desktopDir);
    QFETCH(bool, made);
    QFETCH(QString, folder);
    QFETCH(QString, place);
    Fixture fx;
    fx.home.makeFolder(u".config"_s);
    writeBytes(fx.home.root() + u".config/user-dirs.dirs"_s,
               (u"XDG_DESKTOP_DIR=\""_s + desktopDir + u"\"\n"_s).toUtf8());
    if (made)
        fx.home.makeFolder(u"Рабочий стол"_s);
    fx.run(u"Index"_s, u"Главная"_s);
    fx.services.messages.clear();
    fx.save();
    QVERIFY(QFileInfo::exists(fx.home.root() + folder + kReportName));
    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(fx.services.messages[0].text,
             u"Отчёт сохранён "_s + place + u" под именем  \r\n\r\n                  "_s + kReportName);
}

// A report that cannot be written is an error naming the path and the
// reason, never the message that it was saved.
void ResultsTest::reportThatCannotBeWritten() {
    Fixture fx;
    const QString desktop = fx.home.makeFolder(u"Desktop"_s);
    // A folder holds the report's name: no file can be written there, for
    // any user.
    const QString path = desktop + kReportName;
    QVERIFY(QDir().mkdir(path));
    fx.run(u"Index"_s, u"Главная"_s);
    fx.services.messages.clear();
    fx.save();

    QCOMPARE(fx.services.messages.size(), 1);
    const Message& m = fx.services.messages[0];
    QCOMPARE(m.icon, MessageIcon::Error);
    QCOMPARE(m.title, u"  Сохранение файла"_s);
    QVERIFY2(m.text.contains(QDir::toNativeSeparators(path)), qPrintable(m.text));
    QVERIFY2(m.text.contains(u"Причина: "_s), qPrintable(m.text));
    QVERIFY(!m.text.contains(u"сохранён на Рабочем столе"_s));
    // Nothing was left behind, and the folder is as it was.
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{kReportName});
    QVERIFY(QDir(path).isEmpty());
    // The window goes on: the next save, once the way is free, works.
    QVERIFY(QDir().rmdir(path));
    fx.save();
    QCOMPARE(fx.services.messages.last().icon, MessageIcon::Information);
    QVERIFY(readBytes(path).startsWith(cp1251::encode(u"Список изменённых файлов\r\n"_s)));
}

QTEST_MAIN(ResultsTest)
#include "gui_results.moc"
