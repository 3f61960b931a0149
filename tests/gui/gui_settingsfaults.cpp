// The window starting on a damaged or unwritable settings file: whatever
// the file holds (nothing, a record cut off anywhere, random bytes, an inner
// quote of the older layout), start-up ends, says what happened when it
// cannot use the file, and leaves the file either as it was or as a record
// that reads back whole. Permission cases run as "nobody" when the tests run
// as root.

#include "guitest.h"

#include "../faults/faulttree.h"

#include "app/controls.h"
#include "app/form1.h"
#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/state/settingsfile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

const QString kDamaged = u"  Ошибка чтения настроек"_s;
const QString kNotSaved = u"  Ошибка сохранения настроек"_s;
const QString kPathNotFound = u"  Оповещение системы безопасности Windows"_s;
const QString kFolderUnreadable = u" Ошибка чтения папки"_s;

// A whole record naming folders that exist below home, with commas, line
// ends and quotes in its texts.
QByteArray wholeRecord(const TempHome& home) {
    const QString site = home.makeFolder(u"сайт, \"новый\""_s, {u"a.htm"_s});
    const QString out = home.makeFolder(u"out"_s);
    return recordBytes({site, out, site, out, u"A/"_s, u"B/"_s, u"<html>\r\n<title>Карта</title>\r\n"_s,
                        u"</html>\r\n"_s, u"http://www.example.org/"_s},
                       u"2"_s, u"1"_s, u"*.*"_s);
}

QStringList titlesOf(const FakeServices& s) {
    QStringList titles;
    for (const Message& m : s.messages)
        titles << m.title;
    return titles;
}

}  // namespace

class SettingsFaultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ::umask(022); }
    void cleanup() { fileio::setFaultHook({}); }

    void anyBytes_data();
    void anyBytes();
    void olderRecordWithInnerQuote();
    void unwritable_data();
    void unwritable();
};

// The file's bytes decide one of three outcomes, each checked in full:
// a record that reads whole is used and left alone (unless a value in it
// cannot be used, which is said); a record cut short is replaced by the
// defaults silently, as on a first start; anything else is told as damage,
// start-up stops and the file stays for the user to look at.
void SettingsFaultsTest::anyBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("cut");  // -1: the bytes as given; else the whole record cut there
    QTest::newRow("empty file") << QByteArray() << -1;
    QTest::newRow("one blank line") << QByteArray("\r\n") << -1;
    QTest::newRow("NUL bytes") << QByteArray(300, '\0') << -1;
    QTest::newRow("a long line without quotes") << QByteArray(4 * 1024 * 1024, 'a') << -1;
    QTest::newRow("a quote that never closes") << QByteArray("\"") + QByteArray(100000, 'x') << -1;
    // Beyond the limit of a settings file: damaged, however it would read.
    QTest::newRow("a quote that never closes, beyond the limit")
        << QByteArray("\"") + QByteArray(kSettingsFileLimit, 'x') << -1;
    QTest::newRow("a number beyond 16 bits")
        << QByteArray("\"/\",\"/\",\"/\",\"/\",\"/\",\"/\",\"\",\"\",\"\",70000,0,\"*.*\"\r\n") << -1;
    QTest::newRow("a folder that is not there")
        << QByteArray("\"/nowhere/\",\"/\",\"/\",\"/\",\"/\",\"/\",\"\",\"\",\"\",0,0,\"*.*\"\r\n") << -1;
    QTest::newRow("the whole record") << QByteArray() << 100000;
    for (int cut = 0; cut < 400; cut += 3)
        QTest::newRow(qPrintable(u"cut at %1"_s.arg(cut))) << QByteArray() << cut;
    QRandomGenerator rng(1213);
    const QByteArray likely = "\",\r\n -0123456789a/\x98\xff";
    for (int round = 0; round < 120; ++round) {
        QByteArray bytes;
        const int n = int(rng.bounded(300));
        for (int i = 0; i < n; ++i)
            bytes += rng.bounded(2) ? likely[rng.bounded(int(likely.size()))] : char(rng.bounded(256));
        QTest::newRow(qPrintable(u"random %1"_s.arg(round))) << bytes << -1;
    }
}

void SettingsFaultsTest::anyBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, cut);
    TempHome home;
    if (cut >= 0)
        bytes = wholeRecord(home).left(cut);
    writeBytes(home.settingsFile(), bytes);
    MainState parsed;
    applyDefaults(parsed, home.root());
    const SettingsReadResult kind = parseSettings(bytes, parsed);

    FakeServices services;
    Form1 form(services);
    form.load();  // returning at all is the first check
    const QStringList titles = titlesOf(services);
    const QByteArray after = readBytes(home.settingsFile());
    const QString path = QDir::cleanPath(home.settingsFile());

    switch (kind) {
    case SettingsReadResult::OtherFailure:
        QCOMPARE(titles, QStringList{kDamaged});
        QVERIFY(services.messages[0].text.contains(path));
        QCOMPARE(after, bytes);
        QCOMPARE(form.Label2->text(), u"C:"_s);  // stopped before anything was shown
        break;
    case SettingsReadResult::RecordIncomplete:
    case SettingsReadResult::FileNotFound: {
        QCOMPARE(titles, QStringList{});
        MainState expected;
        applyDefaults(expected, home.root());
        expected.firstTextByMode[7] = parsed.firstTextByMode[7];
        expected.secondTextByMode[7] = parsed.secondTextByMode[7];
        QCOMPARE(after, defaultSettingsRecord(expected));
        QCOMPARE(form.Label2->text(), home.root());
        QCOMPARE(form.lists.file1.folder(), home.root());
        break;
    }
    case SettingsReadResult::Done:
        if (titles.isEmpty()) {
            // Used as it is.
            QCOMPARE(after, bytes);
            QCOMPARE(form.Label2->text(), parsed.sourceFolder);
            QCOMPARE(form.lists.file1.folder(), parsed.sourceFolder);
            QCOMPARE(form.Text5->text(), parsed.siteAddress);
        } else if (titles == QStringList{kPathNotFound}) {
            // The source folder is gone: the defaults take its place.
            MainState expected;
            applyDefaults(expected, home.root());
            expected.firstTextByMode[7] = parsed.firstTextByMode[7];
            expected.secondTextByMode[7] = parsed.secondTextByMode[7];
            QCOMPARE(after, defaultSettingsRecord(expected));
            QCOMPARE(form.lists.file1.folder(), home.root());
        } else {
            // A value without a control, or a source that cannot be listed:
            // one message, and the file stays as it was.
            QVERIFY2(titles == QStringList{kDamaged} || titles == QStringList{kFolderUnreadable},
                     qPrintable(titles.join(u" | "_s)));
            QCOMPARE(after, bytes);
        }
        break;
    case SettingsReadResult::PathNotFound: QFAIL("the home folder exists");
    }
    QCOMPARE(fileio::removeStaleTemporaries(home.path()), 0);

    // Whatever the first start left, a second one starts the same way
    // without writing anything.
    const QByteArray left = readBytes(home.settingsFile());
    FakeServices again;
    Form1 second(again);
    second.load();
    QCOMPARE(readBytes(home.settingsFile()), left);
    // A file left as it was tells the same again; a rewritten one is quiet.
    QCOMPARE(titlesOf(again), after == bytes ? titles : QStringList{});
}

// A record of the older layout whose text held one inner quote is read out
// of step from there on: start-up still ends, with at most one message, and
// leaves the file as it was or as a record that reads whole.
void SettingsFaultsTest::olderRecordWithInnerQuote() {
    TempHome home;
    const QString site = home.makeFolder(u"a\"b"_s, {u"p.htm"_s});
    const QByteArray older =
        "\"" + site.toUtf8() + "\",\"" + home.root().toUtf8() +
        "\",\"1\",\"2\",\"3\",\"4\",\"<h>\",\"<f>\",\"http://www.example.org/\",0,0,\"*.*\"\r\n";
    writeBytes(home.settingsFile(), older);
    FakeServices services;
    Form1 form(services);
    form.load();
    const QStringList titles = titlesOf(services);
    QVERIFY2(titles.size() <= 1, qPrintable(titles.join(u" | "_s)));
    const QByteArray after = readBytes(home.settingsFile());
    MainState reread;
    QVERIFY(after == older || parseSettings(after, reread) == SettingsReadResult::Done);

    // The same folder remembered by this version comes back whole.
    TempHome next;
    const QString quoted = next.makeFolder(u"a\"b"_s, {u"p.htm"_s});
    FakeServices first;
    Form1 one(first);
    one.load();
    one.state.sourceFolder = quoted;
    QVERIFY(!writeSettings(one.state));
    FakeServices second;
    Form1 two(second);
    two.load();
    QCOMPARE(titlesOf(second), QStringList{});
    QCOMPARE(two.Label2->text(), quoted);
    QCOMPARE(two.lists.file1.entries(), QStringList{u"p.htm"_s});
}

// A settings file the user may not read, or a home folder in which the
// defaults cannot be written: one message naming the file and the reason,
// the window opens, and nothing on disk changes.
void SettingsFaultsTest::unwritable_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("title");
    QTest::newRow("file unreadable for the user") << u"unreadable"_s << kDamaged;
    QTest::newRow("cut-off file in a read-only home") << u"read-only home"_s << kNotSaved;
    QTest::newRow("no file in a read-only home") << u"read-only home, no file"_s << kNotSaved;
    QTest::newRow("cut-off file, the disk is full") << u"full disk"_s << kNotSaved;
}

void SettingsFaultsTest::unwritable() {
    QFETCH(QString, setup);
    QFETCH(QString, title);
    TempHome home;
    ::chmod(faults::native(home.path()).constData(), 0755);
    const QByteArray cut = wholeRecord(home).left(40);
    if (setup != u"read-only home, no file")
        writeBytes(home.settingsFile(), cut);
    if (setup == u"unreadable") {
        ::chmod(faults::native(home.settingsFile()).constData(), 0);
        faults::giveToTestUser(home.settingsFile());
    } else if (setup.startsWith(u"read-only home")) {
        faults::giveToTestUser(home.path());
        if (QFileInfo::exists(home.settingsFile()))
            faults::giveToTestUser(home.settingsFile());
        ::chmod(faults::native(home.path()).constData(), 0555);
    } else if (setup == u"full disk") {
        fileio::setFaultHook(
            [](const char* op, const QString&) { return qstrcmp(op, "write") == 0 ? ENOSPC : 0; });
    }
    const faults::Tree before = faults::snapshot(home.path());
    FakeServices services;
    Form1 form(services);
    {
        std::optional<faults::Unprivileged> user;
        if (setup != u"full disk")
            user.emplace();
        form.load();
    }
    ::chmod(faults::native(home.path()).constData(), 0755);
    QCOMPARE(titlesOf(services), QStringList{title});
    QVERIFY(services.messages[0].text.contains(QDir::cleanPath(home.settingsFile())) ||
            services.messages[0].text.contains(home.settingsFile()));
    VERIFY_TREE(before, faults::snapshot(home.path()));
    if (title == kNotSaved) {
        // The window goes on with the defaults.
        QCOMPARE(form.Label2->text(), home.root());
        QCOMPARE(form.lists.file1.folder(), home.root());
        QCOMPARE(form.Combo1->currentText(), u"*.htm, *.html"_s);
    }
}

QTEST_MAIN(SettingsFaultsTest)
#include "gui_settingsfaults.moc"
