/*
 * Tests the settings record, one line of twelve comma-separated fields (six folders, the header
 * and footer texts, the site address, caseMode, siteMapFormat and the file mask) with optional
 * ticks after the mask. settingsRecord and defaultSettingsRecord build it, and parseSettings reads
 * it back into a MainState. readSettings and writeSettings do the same through the file at
 * settingsPath. Every test starts from defaults() and often presets fields to opposite or sentinel
 * values, so a check shows whether a field really came from the record or was left alone.
 */
#include "engine/state/mainstate.h"
#include "engine/state/settingsfile.h"
#include "engine/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace verdaks;

namespace {

// Builds a MainState through applyDefaults with the given root; the "C:\\" default is what puts
// six "C:\" folder fields in the expected layout below.
MainState defaults(const QString& root = QStringLiteral("C:\\")) {
    MainState s;
    applyDefaults(s, root);
    return s;
}

// Gives an empty array when the file cannot be opened, so a missing file never equals a non-empty
// record.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate matters when the new bytes are shorter than what the file held; a failed QVERIFY here
// returns from this helper only, not from the calling test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The defaults record byte for byte.
    void defaultsRecordLayout() {
        const MainState s = defaults();
        // Each folder is quoted with its backslash stored as is, the texts keep their CRLF line
        // ends inside the quotes, both numbers are 0, and the record ends in CRLF.
        const QByteArray expected =
            "\"C:\\\",\"C:\\\",\"C:\\\",\"C:\\\",\"C:\\\",\"C:\\\","
            "\"<html>\r\n<head>\r\n<title>\xCA\xE0\xF0\xF2\xE0 \xF1\xE0\xE9\xF2\xE0 "
            "\xC7\xE5\xF0\xE2\xE8\xEB\xFF</title>\r\n"
            "</head>\r\n<body>\r\n<h1>\xCA\xE0\xF0\xF2\xE0 \xF1\xE0\xE9\xF2\xE0 "
            "\xC7\xE5\xF0\xE2\xE8\xEB\xFF</h1>\r\n\","
            "\"</body>\r\n</html>\r\n\",\"http://www.example.com/\",0,0,\"*.htm, *.html\"\r\n";
        QCOMPARE(defaultSettingsRecord(s), expected);
    }

    void negativeNumbersAndCurrentValues() {
        MainState s = defaults();
        s.sourceFolder = QStringLiteral("/srv/сайт/");
        // A negative value must come out with its sign, as "-5".
        s.caseMode = -5;
        s.siteMapFormat = 1;
        s.fileMask = QStringLiteral("*.*");
        // An empty address is still written as a quoted empty field, "".
        s.siteAddress.clear();
        // settingsRecord writes the current values, unlike defaultSettingsRecord.
        const QByteArray rec = settingsRecord(s);
        QVERIFY(rec.startsWith("\"/srv/\xF1\xE0\xE9\xF2/\","));
        // The tail is the empty address, caseMode, siteMapFormat and the mask, in that order.
        QVERIFY(rec.endsWith(",\"\",-5,1,\"*.*\"\r\n"));
    }

    // Whatever the writer stores, the reader gives back, inner quotes included.
    void roundTrip_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("address");
        // Rows cover line ends, empty text, commas and quote marks inside both texts, none of
        // which may split or end a field on reading.
        QTest::newRow("three lines") << "a\r\nb\r\nc\r\n"
                                     << "http://www.example.org/";
        QTest::newRow("empty address") << "x"
                                       << "";
        QTest::newRow("commas") << "a,b,,c"
                                << "http://a,b/";
        QTest::newRow("inner quote") << "<a href=\"x\">\r\n"
                                     << "\"quoted\"";
        QTest::newRow("only quotes") << "\"\"\""
                                     << "\"";
    }
    void roundTrip() {
        QFETCH(QString, header);
        QFETCH(QString, address);
        MainState s = defaults();
        s.sourceFolder = QStringLiteral("/a/");
        s.outputFolder = QStringLiteral("/b/");
        s.recentFolders = {QStringLiteral("/1/"), QStringLiteral("/2/"), QStringLiteral("/3/"),
                           QStringLiteral("/4/")};
        // Only slot 7 of the per-mode texts is checked against the record's header and footer
        // fields.
        s.firstTextByMode[7] = header;
        s.secondTextByMode[7] = QStringLiteral("\r\n");
        s.siteAddress = address;
        s.caseMode = 4;
        s.siteMapFormat = 1;
        s.fileMask = QStringLiteral("*.htm, *.html");
        // Defaults on another root make any folder the parser skipped differ from s, so each match
        // proves the field was read.
        MainState r = defaults(QStringLiteral("/other/"));
        QCOMPARE(parseSettings(settingsRecord(s), r), SettingsReadResult::Done);
        QCOMPARE(r.sourceFolder, s.sourceFolder);
        QCOMPARE(r.outputFolder, s.outputFolder);
        QCOMPARE(r.recentFolders, s.recentFolders);
        QCOMPARE(r.firstTextByMode[7], header);
        QCOMPARE(r.secondTextByMode[7], s.secondTextByMode[7]);
        QCOMPARE(r.siteAddress, address);
        // The numeric fields are 16-bit, so the comparison uses int16_t.
        QCOMPARE(r.caseMode, int16_t(4));
        QCOMPARE(r.siteMapFormat, int16_t(1));
        QCOMPARE(r.fileMask, s.fileMask);
    }

    // Every format the window offers is stored as its number and read back;
    // a record of today's programs (format 0 or 1) reads as before.
    void siteMapFormats() {
        for (const int16_t format : {int16_t(0), int16_t(1), int16_t(2)}) {
            MainState s = defaults();
            s.siteMapFormat = format;
            const QByteArray rec = settingsRecord(s);
            // The format is the field just before the mask; with format 2 the record ends
            // ",2,\"*.htm, *.html\"\r\n".
            QVERIFY(rec.endsWith(QByteArray("," + QByteArray::number(format) + ",\"*.htm, *.html\"\r\n")));
            MainState r = defaults(QStringLiteral("/other/"));
            // 7 is not among the written formats, so a skipped field would fail the comparison.
            r.siteMapFormat = 7;
            QCOMPARE(parseSettings(rec, r), SettingsReadResult::Done);
            QCOMPARE(r.siteMapFormat, format);
        }
    }

    // The tick for subfolders: ",1" after the mask only when ticked, so an
    // unticked record is today's byte for byte, and an older reader (which
    // stops at the comma after the mask) reads a ticked one in full. Files
    // without the field, with another line after the record or with a field
    // that is not a number read as unticked.
    void subfoldersTick_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("older file") << QByteArray("\"*.*\"\r\n") << false;
        QTest::newRow("ticked") << QByteArray("\"*.*\",1\r\n") << true;
        QTest::newRow("ticked, no line end") << QByteArray("\"*.*\",1") << true;
        QTest::newRow("zero") << QByteArray("\"*.*\",0\r\n") << false;
        QTest::newRow("not a number") << QByteArray("\"*.*\",yes\r\n") << false;
        // Unlike caseMode, an out-of-range tick does not fail the read; it only reads as unticked.
        QTest::newRow("out of range") << QByteArray("\"*.*\",99999999\r\n") << false;
        // A value on the following line is outside the record and is not taken as the tick.
        QTest::newRow("next line") << QByteArray("\"*.*\"\r\n1\r\n") << false;
        QTest::newRow("empty field") << QByteArray("\"*.*\",\r\n") << false;
    }
    void subfoldersTick() {
        QFETCH(QByteArray, tail);
        QFETCH(bool, ticked);
        MainState r = defaults();
        // Preset to the opposite of the expected value, so the check proves the parser set it.
        r.subfolders = !ticked;
        // Nine texts, then caseMode 2 and siteMapFormat 1; each row's tail supplies the mask and
        // whatever follows it.
        const QByteArray head = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"h\",\"f\",\"s\",2,1,";
        QCOMPARE(parseSettings(head + tail, r), SettingsReadResult::Done);
        QCOMPARE(r.subfolders, ticked);
        QCOMPARE(r.fileMask, QStringLiteral("*.*"));
        QCOMPARE(r.siteMapFormat, int16_t(1));
        MainState s = defaults();
        // Unticked, the record ends at the mask, the same as a record with no tick field.
        QVERIFY(settingsRecord(s).endsWith(",\"*.htm, *.html\"\r\n"));
        s.subfolders = true;
        QVERIFY(settingsRecord(s).endsWith(",\"*.htm, *.html\",1\r\n"));
        MainState back = defaults();
        QCOMPARE(parseSettings(settingsRecord(s), back), SettingsReadResult::Done);
        QVERIFY(back.subfolders);
    }

    // The ticks of the match rule follow the subfolders' tick, each 1 or 0,
    // written up to the last one ticked: unticked, the record is today's;
    // a build that knows only the subfolders reads its own tick and stops.
    void matchRuleTicks_data() {
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("none") << false << false << false << QByteArray("\"*.*\"\r\n");
        QTest::newRow("subfolders") << true << false << false << QByteArray("\"*.*\",1\r\n");
        QTest::newRow("case") << false << true << false << QByteArray("\"*.*\",0,1\r\n");
        QTest::newRow("regex") << false << false << true << QByteArray("\"*.*\",0,0,1\r\n");
        QTest::newRow("all") << true << true << true << QByteArray("\"*.*\",1,1,1\r\n");
        QTest::newRow("subfolders, regex") << true << false << true << QByteArray("\"*.*\",1,0,1\r\n");
    }
    void matchRuleTicks() {
        QFETCH(bool, subfolders);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, regex);
        QFETCH(QByteArray, tail);
        MainState s = defaults();
        s.fileMask = QStringLiteral("*.*");
        s.subfolders = subfolders;
        // The aggregate order is ignoreCase first, then regex.
        s.matchRule = {ignoreCase, regex};
        const QByteArray rec = settingsRecord(s);
        // On failure, the record is printed with the message.
        QVERIFY2(rec.endsWith(QByteArray("," + tail)), rec.constData());
        MainState back = defaults();
        // Every tick starts inverted, so each one must come from the record.
        back.subfolders = !subfolders;
        back.matchRule = {!ignoreCase, !regex};
        QCOMPARE(parseSettings(rec, back), SettingsReadResult::Done);
        QCOMPARE(back.subfolders, subfolders);
        QCOMPARE(back.matchRule.ignoreCase, ignoreCase);
        QCOMPARE(back.matchRule.regex, regex);
        // The record less the new ticks is what the build before them wrote
        // and reads: the twelve fields and the subfolders' tick alone.
        MainState older = s;
        older.matchRule = {};
        const QByteArray olderRecord = settingsRecord(older);
        // chopped(2) drops the older record's CRLF; for "subfolders, regex" the older record ends
        // "\"*.*\",1", which must prefix "\"*.*\",1,0,1\r\n".
        QVERIFY(rec.startsWith(olderRecord.chopped(2)));
        // That build read the thirteenth field as its tick, whatever follows.
        const qsizetype mask = rec.indexOf("\"*.*\"") + 5;
        const QByteArray after = rec.mid(mask);
        // The thirteenth field starts with ",1" only when subfolders is ticked; unticked it is
        // ",0" or the line end.
        QCOMPARE(after.startsWith(",1"), subfolders);
    }

    // Files of older builds read as unticked; odd fields read as unticked.
    void matchRuleTicksOfOtherFiles_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("regex");
        QTest::newRow("oldest") << QByteArray("\"*.*\"\r\n") << false << false;
        QTest::newRow("subfolders only") << QByteArray("\"*.*\",1\r\n") << false << false;
        // ",0,1": subfolders off and ignoreCase on, read without a final line end.
        QTest::newRow("case, no line end") << QByteArray("\"*.*\",0,1") << true << false;
        // An unreadable tick counts as unticked on its own; the regex tick after it is still read
        // as 1.
        QTest::newRow("not a number") << QByteArray("\"*.*\",1,x,1\r\n") << false << true;
        QTest::newRow("next line") << QByteArray("\"*.*\",1\r\n1,1\r\n") << false << false;
        // Fields past the known ticks are ignored and do not disturb the ones before them.
        QTest::newRow("more fields") << QByteArray("\"*.*\",0,1,1,1,1\r\n") << true << true;
    }
    void matchRuleTicksOfOtherFiles() {
        QFETCH(QByteArray, tail);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, regex);
        MainState r = defaults();
        r.matchRule = {!ignoreCase, !regex};
        const QByteArray head = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"h\",\"f\",\"s\",2,1,";
        QCOMPARE(parseSettings(head + tail, r), SettingsReadResult::Done);
        QCOMPARE(r.matchRule.ignoreCase, ignoreCase);
        QCOMPARE(r.matchRule.regex, regex);
        QCOMPARE(r.fileMask, QStringLiteral("*.*"));
    }

    // A folder named with letters outside Windows-1251 comes back exactly,
    // through a UTF-8 record with a byte order mark; the same record with
    // those letters gone is today's Windows-1251 again.
    void foldersOutsideTheCodePage() {
        QTemporaryDir dir;
        MainState s = defaults();
        // The record goes to a file in the temporary folder, so writeSettings and readSettings
        // touch nothing else.
        s.settingsPath = dir.filePath(QStringLiteral("merovil.log"));
        s.sourceFolder = QStringLiteral("/srv/café/");
        s.outputFolder = QStringLiteral("/srv/zh_中文/");
        s.recentFolders = {s.sourceFolder, QStringLiteral("/srv/сайт/"), QStringLiteral("/srv/😀/"),
                           QStringLiteral("/")};
        s.siteAddress = QStringLiteral("http://пример.рф/\"q\"");
        // writeSettings returns an error value that is false on success.
        QVERIFY(!writeSettings(s));
        const QByteArray bytes = readAll(s.settingsPath);
        // The file starts with the UTF-8 byte order mark, followed by the first folder encoded in
        // UTF-8.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"/srv/caf\xC3\xA9/\","));
        MainState r = defaults(QStringLiteral("/other/"));
        r.settingsPath = s.settingsPath;
        // readSettings must notice the byte order mark and decode the whole record as UTF-8,
        // quoted address included.
        QCOMPARE(readSettings(r), SettingsReadResult::Done);
        QCOMPARE(r.sourceFolder, s.sourceFolder);
        QCOMPARE(r.outputFolder, s.outputFolder);
        QCOMPARE(r.recentFolders, s.recentFolders);
        QCOMPARE(r.siteAddress, s.siteAddress);
        QCOMPARE(r.firstTextByMode[7], s.firstTextByMode[7]);
        QCOMPARE(r.fileMask, s.fileMask);
        // Once every folder and the address fit the code page again, the record falls back to one
        // byte per letter, with no byte order mark.
        s.sourceFolder = s.outputFolder = QStringLiteral("/srv/сайт/");
        s.recentFolders = {s.sourceFolder, QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")};
        s.siteAddress = QStringLiteral("x");
        QVERIFY(settingsRecord(s).startsWith("\"/srv/\xF1\xE0\xE9\xF2/\","));
    }

    void damagedRecords_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("caseMode");
        // Nine quoted texts, so the next number is field 10, caseMode.
        const QByteArray head = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"h\",\"f\",\"s\",";
        // Incomplete, yet caseMode already holds 3: fields read before the stop keep their new
        // values.
        QTest::newRow("ends after field 11") << head + "3,1" << int(SettingsReadResult::RecordIncomplete) << 3;
        QTest::newRow("ends after field 11 comma")
            << head + "3,1," << int(SettingsReadResult::RecordIncomplete) << 3;
        QTest::newRow("unclosed text") << head + "3,1,\"*.*" << int(SettingsReadResult::RecordIncomplete) << 3;
        // Letters in a number field read as 0 and do not fail the record.
        QTest::newRow("letters as number") << head + "abc,1,\"*.*\"\r\n"
                                           << int(SettingsReadResult::Done) << 0;
        // 40000 does not fit in 16 bits: the read fails and caseMode keeps the preset -1.
        QTest::newRow("beyond 16 bits") << head + "40000,1,\"*.*\"\r\n"
                                        << int(SettingsReadResult::OtherFailure) << -1;
        QTest::newRow("very long number") << head + "99999999999999999999,1,\"*.*\"\r\n"
                                          << int(SettingsReadResult::OtherFailure) << -1;
        // A record without its final CRLF still reads in full.
        QTest::newRow("no final line end") << head + "2,0,\"*.*\"" << int(SettingsReadResult::Done) << 2;
        QTest::newRow("trailing garbage ignored")
            << head + "2,0,\"*.*\"\r\nxyz" << int(SettingsReadResult::Done) << 2;
        QTest::newRow("empty file") << QByteArray() << int(SettingsReadResult::RecordIncomplete) << -1;
        // Blanks around fields are dropped and unquoted texts are accepted, so " 5 " reads as 5.
        QTest::newRow("blanks and unquoted")
            << QByteArray(" a , b,c,d,e,f,h,f,s, 5 ,1,*.*\r\n") << int(SettingsReadResult::Done) << 5;
    }
    void damagedRecords() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, caseMode);
        MainState s = defaults();
        // -1 marks a caseMode the parser never reached.
        s.caseMode = -1;
        QCOMPARE(int(parseSettings(bytes, s)), result);
        QCOMPARE(int(s.caseMode), caseMode);
    }

    // Fields before the failure hold their new values, the others keep theirs.
    void partialReadKeepsWhatCame() {
        MainState s = defaults();
        s.fileMask = QStringLiteral("kept");
        // Only source, output and the first recent folder arrive before the record ends.
        QCOMPARE(parseSettings("\"/x/\",\"/y/\",\"/r0/\"", s), SettingsReadResult::RecordIncomplete);
        QCOMPARE(s.sourceFolder, QStringLiteral("/x/"));
        QCOMPARE(s.recentFolders[0], QStringLiteral("/r0/"));
        // The recent folder slot the record never reached comes back empty, while the mask below
        // keeps its preset value.
        QCOMPARE(s.recentFolders[1], QString());
        QCOMPARE(s.fileMask, QStringLiteral("kept"));
    }

    // No prefix of a good record and no corruption of it crashes or hangs.
    void everyTruncationAndCorruptionIsHandled() {
        MainState s = defaults();
        s.firstTextByMode[7] = QStringLiteral("a \"b\" c");
        const QByteArray rec = settingsRecord(s);
        // Every length from 0 up to one short of the whole record; with no file involved, neither
        // file-level result may appear.
        for (qsizetype n = 0; n < rec.size(); ++n) {
            MainState r = defaults();
            const auto res = parseSettings(rec.left(n), r);
            QVERIFY2(res != SettingsReadResult::FileNotFound && res != SettingsReadResult::PathNotFound,
                     qPrintable(QString::number(n)));
        }
        for (qsizetype n = 0; n < rec.size(); ++n) {
            // Each byte in turn becomes a quote, a comma, a CR or a NUL; the result is not
            // checked, only that the parse returns.
            for (char c : {'"', ',', '\r', '\0'}) {
                QByteArray bad = rec;
                bad[n] = c;
                MainState r = defaults();
                parseSettings(bad, r);
            }
        }
    }

    void fileResults() {
        QTemporaryDir dir;
        // The settings file lies under the temporary folder, which starts empty, so the first read
        // finds no file.
        MainState s = defaults(dir.path() + QLatin1Char('/'));
        QCOMPARE(readSettings(s), SettingsReadResult::FileNotFound);
        QVERIFY(!writeDefaultSettings(s));
        QCOMPARE(readAll(s.settingsPath), defaultSettingsRecord(s));
        s.siteAddress = QStringLiteral("changed");
        // Reading the default record back replaces the changed address and sets the source to
        // systemRoot, the folder the defaults write.
        QCOMPARE(readSettings(s), SettingsReadResult::Done);
        QCOMPARE(s.siteAddress, defaultSiteAddress());
        QCOMPARE(s.sourceFolder, s.systemRoot);

        MainState missing = defaults(dir.path() + QStringLiteral("/no/such/folder/"));
        // A settings path in a folder that does not exist reads as PathNotFound, not FileNotFound.
        QCOMPARE(readSettings(missing), SettingsReadResult::PathNotFound);
        QVERIFY(writeSettings(missing));  // an error value, not a crash

        MainState folderInstead = defaults(dir.path() + QLatin1Char('/'));
        // Removes the file that writeDefaultSettings made above and puts a folder of the same name
        // in its place.
        QVERIFY(QFile::remove(folderInstead.settingsPath));
        QVERIFY(QDir().mkpath(folderInstead.settingsPath));
        // A folder where the file should be gives OtherFailure on reading, and writing returns an
        // error.
        QCOMPARE(readSettings(folderInstead), SettingsReadResult::OtherFailure);
        QVERIFY(writeSettings(folderInstead));
    }

    void writeReplacesWholeFile() {
        QTemporaryDir dir;
        MainState s = defaults(dir.path() + QLatin1Char('/'));
        // 5000 bytes is longer than any record here, so leftover tail bytes would show if the
        // write did not replace the whole file.
        writeBytes(s.settingsPath, QByteArray(5000, 'x'));
        QVERIFY(!writeSettings(s));
        QCOMPARE(readAll(s.settingsPath), settingsRecord(s));
        // Exactly one file, hidden ones included: the write leaves no temporary or spare file
        // beside the settings.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
};

// No application object is created; these tests need only the file system.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
