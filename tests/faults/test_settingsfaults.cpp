// A damaged or unwritable settings file: the reader never crashes or loops
// on any bytes (empty, truncated anywhere, random, inner quotes), keeps the
// fields it read whole, and says how it failed; a write that cannot be done
// returns an error and leaves the old file exactly as it was.

#include "faulttree.h"

#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/state/mainstate.h"
#include "engine/state/settingsfile.h"
#include "engine/text/cp1251.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace verdaks;
using namespace Qt::StringLiterals;

namespace {

constexpr int kFields = 12;

// The twelve fields of a record as texts, the integers in decimal.
QStringList fieldsOf(const MainState& s) {
    return {s.sourceFolder,
            s.outputFolder,
            s.recentFolders[0],
            s.recentFolders[1],
            s.recentFolders[2],
            s.recentFolders[3],
            s.firstTextByMode[7],
            s.secondTextByMode[7],
            s.siteAddress,
            QString::number(s.caseMode),
            QString::number(s.siteMapFormat),
            s.fileMask};
}

bool isInteger(int field) { return field == 9 || field == 10; }

// Values that use everything a text may hold: commas, line ends, quotes,
// Cyrillic, the empty text.
MainState richState() {
    MainState s;
    applyDefaults(s, u"/home/ann/"_s);
    s.sourceFolder = u"/srv/сайт, \"новый\"/"_s;
    s.outputFolder = QString();
    s.recentFolders = {u"/a/"_s, u"b\r\nc"_s, u"\""_s, u"x\"\""_s};
    s.firstTextByMode[7] = u"<html>\r\n<title>Карта</title>\r\n"_s;
    s.secondTextByMode[7] = u"</html>\r\n"_s;
    s.siteAddress = u"http://www.example.com/"_s;
    s.caseMode = 2;
    s.siteMapFormat = 1;
    s.fileMask = u"*.htm, *.html"_s;
    return s;
}

// Values none of which a record above holds.
MainState oldState() {
    MainState s;
    applyDefaults(s, u"/old/"_s);
    s.sourceFolder = s.outputFolder = s.siteAddress = s.fileMask = u"OLD"_s;
    s.recentFolders = {u"OLD"_s, u"OLD"_s, u"OLD"_s, u"OLD"_s};
    s.firstTextByMode[7] = s.secondTextByMode[7] = u"OLD"_s;
    s.caseMode = 5;
    s.siteMapFormat = 7;
    return s;
}

struct Field {
    qsizetype start;  // first byte of the field
    qsizetype end;    // just after its closing quote or last digit
};

// The record written by hand, with where each field lies.
QByteArray recordByHand(const MainState& s, QList<Field>& fields) {
    QByteArray out;
    const QStringList values = fieldsOf(s);
    for (int f = 0; f < kFields; ++f) {
        if (f > 0)
            out += ',';
        const qsizetype start = out.size();
        if (isInteger(f)) {
            out += values[f].toLatin1();
        } else {
            QByteArray text = cp1251::encode(values[f]);
            text.replace("\"", "\"\"");
            out += '"' + text + '"';
        }
        fields.append({start, out.size()});
    }
    out += "\r\n";
    return out;
}

bool sameRecord(const MainState& a, const MainState& b) { return fieldsOf(a) == fieldsOf(b); }

}  // namespace

class TestSettingsFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::umask(022); }
    void cleanup() { fileio::setFaultHook({}); }

    void writerDoublesInnerQuotes();
    void truncatedAnywhere_data();
    void truncatedAnywhere();
    void randomBytes();
    void olderRecordWithInnerQuote();
    void readFailures_data();
    void readFailures();
    void writeFailures_data();
    void writeFailures();
    void notARegularFile_data();
    void notARegularFile();
};

// A quote inside a text is written doubled and read back as one quote, so
// every text survives the round trip.
void TestSettingsFaults::writerDoublesInnerQuotes() {
    MainState s;
    applyDefaults(s, u"/home/ann/"_s);
    s.siteAddress = u"say \"hi\""_s;
    const QByteArray record = settingsRecord(s);
    QVERIFY2(record.contains(",\"say \"\"hi\"\"\","), record.constData());
    const MainState rich = richState();
    QList<Field> ignored;
    QCOMPARE(settingsRecord(rich), recordByHand(rich, ignored));
    MainState back = oldState();
    QCOMPARE(parseSettings(settingsRecord(rich), back), SettingsReadResult::Done);
    QCOMPARE(fieldsOf(back), fieldsOf(rich));
}

// Cut after any number of bytes, the record reads as incomplete until the
// last field is whole; each field read whole before the cut holds its new
// value, each field after it keeps its old one.
void TestSettingsFaults::truncatedAnywhere_data() {
    QTest::addColumn<bool>("rich");
    QTest::newRow("defaults record") << false;
    QTest::newRow("commas, line ends, quotes") << true;
}

void TestSettingsFaults::truncatedAnywhere() {
    QFETCH(bool, rich);
    MainState written;
    applyDefaults(written, u"/home/ann/"_s);
    if (rich)
        written = richState();
    QList<Field> fields;
    const QByteArray record = recordByHand(written, fields);
    QCOMPARE(settingsRecord(written), record);
    const QStringList newValues = fieldsOf(written);
    const QStringList oldValues = fieldsOf(oldState());
    for (qsizetype cut = 0; cut <= record.size(); ++cut) {
        MainState s = oldState();
        const SettingsReadResult result = parseSettings(record.left(cut), s);
        const auto expected = cut >= fields.last().end ? SettingsReadResult::Done
                                                       : SettingsReadResult::RecordIncomplete;
        QVERIFY2(result == expected, qPrintable(u"cut at %1"_s.arg(cut)));
        const QStringList read = fieldsOf(s);
        for (int f = 0; f < kFields; ++f) {
            const QString where = u"cut at %1, field %2"_s.arg(cut).arg(f + 1);
            if (cut >= fields[f].end)
                QVERIFY2(read[f] == newValues[f], qPrintable(where));
            else if (cut <= fields[f].start || (!isInteger(f) && !newValues[f].contains(u'"')))
                QVERIFY2(read[f] == oldValues[f], qPrintable(where));
        }
    }
}

// Random bytes, and valid records with bytes changed, inserted or removed:
// the reader always returns, and whatever it accepts whole the writer
// writes back into a record that reads as the same values.
void TestSettingsFaults::randomBytes() {
    QRandomGenerator rng(20261213);
    const QByteArray valid = settingsRecord(richState());
    const QByteArray likely = "\",\r\n -0123456789a\x98\xff";
    int done = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray bytes;
        if (round % 2 == 0) {
            const int n = int(rng.bounded(400));
            for (int i = 0; i < n; ++i)
                bytes += rng.bounded(2) ? likely[rng.bounded(int(likely.size()))] : char(rng.bounded(256));
        } else {
            bytes = valid;
            for (int edits = 1 + int(rng.bounded(4)); edits > 0; --edits) {
                const int at = int(rng.bounded(int(bytes.size()) + 1));
                const char c = likely[rng.bounded(int(likely.size()))];
                switch (rng.bounded(3)) {
                case 0:
                    if (at < bytes.size())
                        bytes[at] = c;
                    break;
                case 1: bytes.insert(at, c); break;
                default: bytes.remove(at, 1); break;
                }
            }
        }
        MainState s = oldState();
        if (parseSettings(bytes, s) != SettingsReadResult::Done)
            continue;
        ++done;
        MainState again = oldState();
        QVERIFY2(parseSettings(settingsRecord(s), again) == SettingsReadResult::Done,
                 bytes.toPercentEncoding().constData());
        QVERIFY2(sameRecord(s, again), bytes.toPercentEncoding().constData());
    }
    QVERIFY2(done > 100, "the mutations should leave many records whole");
}

// A record of the older layout, whose text held a single inner quote: the
// fields from there on are read out of step, but reading ends with a result
// and the fields before it are right.
void TestSettingsFaults::olderRecordWithInnerQuote() {
    const QByteArray record =
        "\"/srv/a\"b/\",\"/out/\",\"1\",\"2\",\"3\",\"4\",\"h\",\"f\",\"s\",0,1,\"*.*\"\r\n";
    MainState s = oldState();
    const SettingsReadResult result = parseSettings(record, s);
    QVERIFY(result == SettingsReadResult::Done || result == SettingsReadResult::RecordIncomplete ||
            result == SettingsReadResult::OtherFailure);
    QCOMPARE(s.sourceFolder, u"/srv/a"_s);
}

void TestSettingsFaults::readFailures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<SettingsReadResult>("expected");
    QTest::newRow("no file") << u"none"_s << SettingsReadResult::FileNotFound;
    QTest::newRow("no folder") << u"no folder"_s << SettingsReadResult::PathNotFound;
    QTest::newRow("empty file") << u"empty"_s << SettingsReadResult::RecordIncomplete;
    QTest::newRow("a folder in its place") << u"folder"_s << SettingsReadResult::OtherFailure;
    QTest::newRow("read fails") << u"read fails"_s << SettingsReadResult::OtherFailure;
    QTest::newRow("unreadable for the user") << u"unreadable"_s << SettingsReadResult::OtherFailure;
    QTest::newRow("number out of range") << u"range"_s << SettingsReadResult::OtherFailure;
    // A record is a few kilobytes: a file beyond the limit is damaged,
    // whatever it holds, and only the limit's worth of it is read.
    QTest::newRow("a record padded up to the limit") << u"at the limit"_s << SettingsReadResult::Done;
    QTest::newRow("a record padded one byte beyond")
        << u"beyond the limit"_s << SettingsReadResult::OtherFailure;
    QTest::newRow("an endless quoted field") << u"endless"_s << SettingsReadResult::OtherFailure;
}

void TestSettingsFaults::readFailures() {
    QFETCH(QString, setup);
    QFETCH(SettingsReadResult, expected);
    QTemporaryDir dir;
    ::chmod(faults::native(dir.path()).constData(), 0755);
    MainState s;
    applyDefaults(s, dir.path() + u'/');
    const QString path = s.settingsPath;
    if (setup == u"no folder") {
        s.settingsPath = dir.path() + u"/missing/merovil.log"_s;
    } else if (setup == u"empty") {
        faults::writeFile(path, {});
    } else if (setup == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == u"read fails") {
        faults::writeFile(path, settingsRecord(s));
        fileio::setFaultHook([](const char* op, const QString&) { return qstrcmp(op, "read") == 0 ? EIO : 0; });
    } else if (setup == u"unreadable") {
        faults::writeFile(path, settingsRecord(s), 0);
        faults::giveToTestUser(path);
    } else if (setup == u"range") {
        QByteArray record = settingsRecord(s);
        record.replace(",0,0,", ",40000,0,");
        faults::writeFile(path, record);
    } else if (setup == u"at the limit" || setup == u"beyond the limit") {
        QByteArray record = settingsRecord(s);
        const qsizetype size = kSettingsFileLimit + (setup == u"beyond the limit" ? 1 : 0);
        record += QByteArray(size - record.size(), ' ');
        faults::writeFile(path, record);
    } else if (setup == u"endless") {
        // A quote opened and never closed, 64 MiB of it (a sparse file).
        faults::writeFile(path, "\"");
        QFile file(path);
        QVERIFY(file.resize(64 << 20));
    }
    const faults::Tree before = faults::snapshot(dir.path());
    std::optional<faults::Unprivileged> user;
    if (setup == u"unreadable")
        user.emplace();
    QCOMPARE(readSettings(s), expected);
    user.reset();
    VERIFY_TREE(before, faults::snapshot(dir.path()));
}

// Every way a write can fail leaves the old file exactly as it was and no
// temporary file, and returns the reason.
void TestSettingsFaults::writeFailures_data() {
    QTest::addColumn<QString>("fault");
    for (const char* fault : {"no folder", "a folder in its place", "write fails", "rename fails",
                              "read-only folder", "read-only file", "full disk"})
        QTest::newRow(fault) << QString::fromLatin1(fault);
}

void TestSettingsFaults::writeFailures() {
    QFETCH(QString, fault);
    QTemporaryDir dir;
    ::chmod(faults::native(dir.path()).constData(), 0755);
    QString folder = dir.path() + u"/root"_s;
    QVERIFY(QDir().mkdir(folder));
    std::unique_ptr<faults::Tmpfs> disk;
    if (fault == u"full disk") {
        disk = std::make_unique<faults::Tmpfs>(folder, 64);
        if (!disk->mounted())
            QSKIP(qPrintable(u"a tmpfs cannot be mounted here (%1); the other rows cover the write faults"_s.arg(
                disk->why())));
    }
    MainState s;
    applyDefaults(s, folder + u'/');
    const QByteArray old = "\"old\",\"record\"\r\n";
    if (fault == u"no folder")
        s.settingsPath = folder + u"/missing/merovil.log"_s;
    else if (fault == u"a folder in its place")
        QVERIFY(QDir().mkdir(s.settingsPath));
    else
        faults::writeFile(s.settingsPath, old);
    if (fault == u"write fails")
        fileio::setFaultHook(
            [](const char* op, const QString&) { return qstrcmp(op, "write") == 0 ? ENOSPC : 0; });
    else if (fault == u"rename fails")
        fileio::setFaultHook(
            [](const char* op, const QString&) { return qstrcmp(op, "rename") == 0 ? EIO : 0; });
    else if (fault == u"read-only folder") {
        faults::giveToTestUser(s.settingsPath);
        faults::giveToTestUser(folder);
        QCOMPARE(::chmod(faults::native(folder).constData(), 0555), 0);
    } else if (fault == u"read-only file") {
        faults::giveToTestUser(folder);
        faults::giveToTestUser(s.settingsPath);
        QCOMPARE(::chmod(faults::native(s.settingsPath).constData(), 0444), 0);
    } else if (fault == u"full disk") {
        QVERIFY(faults::Tmpfs::fill(folder, 0));
    }
    const faults::Tree before = faults::snapshot(dir.path());
    std::optional<faults::Unprivileged> user;
    if (fault.startsWith(u"read-only"))
        user.emplace();
    s.siteAddress = u"http://new.example.com/"_s;
    const fileio::Error e = writeSettings(s);
    const fileio::Error d = writeDefaultSettings(s);
    user.reset();
    QVERIFY2(e.code != 0, "the write was reported as done");
    QVERIFY2(d.code != 0, "the write of the defaults was reported as done");
    QVERIFY(!e.reason.isEmpty());
    VERIFY_TREE(before, faults::snapshot(dir.path()));
    ::chmod(faults::native(folder).constData(), 0755);
}

// A settings file kept as a link (into a dotfiles folder) stays a link and
// its target gets the record; a device or FIFO there is never replaced by a
// file: a device takes the record as a stream, a FIFO nobody reads refuses
// it, and reading never waits on either.
void TestSettingsFaults::notARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("written");
    QTest::newRow("a link into another folder") << u"link"_s << true;
    QTest::newRow("a null device") << u"device"_s << true;
    QTest::newRow("a link to a null device") << u"link to device"_s << true;
    QTest::newRow("a FIFO nobody reads") << u"fifo"_s << false;
}

void TestSettingsFaults::notARegularFile() {
    QFETCH(QString, kind);
    QFETCH(bool, written);
    QTemporaryDir dir;
    MainState s;
    applyDefaults(s, dir.path() + u'/');
    const QByteArray path = faults::native(s.settingsPath);
    const QString other = dir.path() + u"/dotfiles"_s;
    QVERIFY(QDir().mkdir(other));
    const QString target = other + u"/merovil.log"_s;
    const QByteArray targetPath = faults::native(target);
    if (kind == u"link") {
        faults::writeFile(target, "\"old\"\r\n");
        QVERIFY(QFile::link(target, s.settingsPath));
    } else if (kind.contains(u"device")) {
        if (::mknod((kind == u"device" ? path : targetPath).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("making a device node needs root");
        if (kind != u"device")
            QVERIFY(QFile::link(target, s.settingsPath));
    } else {
#ifdef VERDAKS_FILEIO_QT
        QSKIP("the portable file operations are for Windows, which has no FIFOs");
#endif
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    }
    MainState read = s;
    QCOMPARE(readSettings(read),
             kind == u"link" ? SettingsReadResult::RecordIncomplete : SettingsReadResult::OtherFailure);
    const fileio::Error e = writeSettings(s);
    QVERIFY2(bool(e) != written, qPrintable(e.reason));
    struct stat st;
    QCOMPARE(::lstat(path.constData(), &st), 0);
    if (kind == u"device")
        QVERIFY(S_ISCHR(st.st_mode));
    else if (kind == u"fifo")
        QVERIFY(S_ISFIFO(st.st_mode));
    else
        QVERIFY(S_ISLNK(st.st_mode));
    if (kind == u"link")
        QCOMPARE(faults::readAll(target), settingsRecord(s));
    if (kind == u"link to device") {
        QCOMPARE(::lstat(targetPath.constData(), &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
    }
}

QTEST_GUILESS_MAIN(TestSettingsFaults)
#include "test_settingsfaults.moc"
