// The preview: a dry run changes nothing on disk, and plans exactly what the
// real run after it does, in every writing mode, in a folder, in a tree and
// into another output folder.

#include "../silentui.h"
#include "../testfiles.h"
#include "../treefixture.h"
#include "engine/maps/sitemapxml.h"
#include "engine/run/batchrun.h"
#include "engine/run/preview.h"
#include "engine/state/mainstate.h"
#include "engine/text/cp1251.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace verdaks;
using namespace Qt::StringLiterals;
using verdaks::test::readBytes;
using verdaks::test::SilentUi;
using verdaks::test::snapshot;
using verdaks::test::writeBytes;

namespace {

// The changes a real run made, as it tells them after each.
struct MadeRecorder : RunRecorder {
    // Changes in the order the real run reports them, each already joined into one byte array so
    // it can be set beside what the preview kept.
    QList<PreviewChange> made;
    // Asks the run for each change's encoding, so that the encoding of a real change can be
    // compared with the one the preview recorded.
    bool wantsEncoding() const override { return true; }
    void after(const PlannedChange& c) override {
        QByteArray bytes;
        // A change's bytes arrive as a list of pieces; joining them gives the same single array
        // that describe() hashes for both sides.
        for (QByteArrayView piece : c.bytes)
            bytes += piece;
        made.append({c.kind, c.entry, c.path, c.newPath, bytes, c.encoding});
    }
};

// The pages of a flat site: Windows-1251, UTF-8 and UTF-16 pages, one
// read-only, one empty, a name clash in case, links with capitals, a
// picture under a page's name, and what a write killed mid-way left (a run
// that writes removes it).
void makeFlatSite(const QString& folder) {
    QDir().mkpath(folder);
    writeBytes(folder + "a.htm", cp1251::encode(u"<p>Страница word</p>\r\nвторая строка\r\n"));
    writeBytes(folder + "B.HTM", "<A HREF=\"Index.HTM\">word</A>\r\n");
    writeBytes(folder + "Ro.htm", "read-only word\n");
    // Owner and group may only read, so a run cannot write this page; both the dry and the real
    // run must report the same outcome for it.
    QFile::setPermissions(folder + "Ro.htm", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    writeBytes(folder + "empty.htm", "");
    writeBytes(folder + "none.htm", "<title>Нет</title>nothing\r\n");
    writeBytes(folder + "utf.htm",
               QStringLiteral("<meta charset=\"utf-8\"><title>Юникод</title>\nword ёжик\n").toUtf8());
    const QString utf16 = QStringLiteral("<title>Шестнадцать</title>\r\n<A HREF=\"Index.HTM#Top\">word</A>");
    // FF FE mark followed by the string's UTF-16 code units exactly as they lie in memory.
    writeBytes(folder + "u16.htm",
               "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2));
    // Starts with the PNG signature bytes but still holds "word" and a link, so the run is tested
    // on content that is not text under an .htm name.
    writeBytes(folder + "pic.htm", QByteArrayLiteral("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR word <A HREF=X>"));
    // C.htm and c.htm differ only in case, so lower-casing file names has two files aiming at one
    // name.
    writeBytes(folder + "C.htm", "<title>C</title>word");
    writeBytes(folder + "c.htm", "<title>c</title>word");
    writeBytes(folder + ".verdaks-4194999-1", "left by a killed write");
}

// Mode to run and sitemap format; format is only read by the SiteMap rows.
struct Order {
    Mode mode;
    int16_t format = 0;
};

// One run over every page of source (with its tree when subfolders), into
// output; the changes a dry run planned or a real one made, and what the
// run said and marked.
struct Outcome {
    QList<PreviewChange> changes;
    QStringList messages;
    QStringList counted, others;
    RunEnd end = RunEnd::Summary;
    int failures = 0;
};

// Builds a fresh MainState from defaults under home on every call, so the dry and the real run
// start from the same settings. It lists source, selects every file in file1, presses the button
// with "word" and a second text, and runs the batch. The dry recorder or the MadeRecorder is
// chosen by dry, and the Outcome is read back from it, from the silent UI and from the mode's
// file2 and file3 lists.
Outcome runOnce(const QString& home, const QString& source, const QString& output, bool subfolders,
                Order order, bool dry) {
    MainState state;
    applyDefaults(state, home);
    state.currentMode = order.mode;
    state.sourceFolder = source;
    state.outputFolder = output;
    state.siteMapFormat = order.format;
    state.siteAddress = QStringLiteral("https://example.com/");
    state.subfolders = subfolders;
    FileListSet lists;
    // The lists get the same subfolders flag and output folder that state holds.
    lists.setScope({subfolders, output});
    lists.showFolder(source, QStringLiteral("*.htm?"));
    lists.file1.selectAll();
    SilentUi ui;
    PreviewRecorder planned;
    MadeRecorder made;
    RunOptions options;
    // Exactly one recorder is attached: the PreviewRecorder for a dry run, the MadeRecorder
    // otherwise.
    options.recorder = dry ? static_cast<RunRecorder*>(&planned) : &made;
    options.dryRun = dry;
    // Delete takes the second box's text.
    pressProcessButton(state, ui, QStringLiteral("word"),
                       order.mode == Mode::DeleteText ? QStringLiteral("word") : QStringLiteral("слово"));
    const RunResult result = runBatch(state, lists, ui, options);
    Outcome out;
    out.changes = dry ? planned.changes() : made.made;
    for (qsizetype i = 0; i < ui.messages.size(); ++i)
        out.messages << ui.titles[i] + u'\n' + ui.messages[i];
    out.counted = lists.file2[order.mode].selectedEntries();
    out.others = lists.file3[order.mode].selectedEntries();
    out.end = result.end;
    out.failures = int(result.failures.size());
    return out;
}

// Where path ends up after the folder renames that come after change i.
QString finalPath(QString path, const QList<PreviewChange>& changes, qsizetype i) {
    for (qsizetype j = i + 1; j < changes.size(); ++j) {
        const PreviewChange& c = changes[j];
        if (c.kind == PlannedChange::Kind::RenameFolder && (path == c.path || path.startsWith(c.path + u'/')))
            path = c.newPath + path.mid(c.path.size());
    }
    return path;
}

// Turns a change into one comparable line; bytes are reduced to their qHash, and a missing
// encoding gives an empty last field.
QString describe(const PreviewChange& c) {
    return QString::number(int(c.kind)) + u' ' + c.entry + u' ' + c.path + u' ' + c.newPath + u' ' +
           QString::number(qHash(c.bytes)) + u' ' +
           (c.encoding ? QString::number(int(*c.encoding)) : QString());
}

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Nine mode rows times subfolders on or off times output folder on or off gives 36 rows;
    // sitemap rows differ only by format.
    void previewEqualsTheRunAfterIt_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<bool>("outputFolder");
        const struct {
            const char* name;
            Mode mode;
            int16_t format;
        } modes[] = {{"replace", Mode::ReplaceText, 0},
                     {"insert at start", Mode::InsertAtStart, 0},
                     {"insert at end", Mode::InsertAtEnd, 0},
                     {"delete", Mode::DeleteText, 0},
                     {"lower-case names", Mode::LowercaseFileNames, 0},
                     {"lower-case links", Mode::LowercaseLinks, 0},
                     {"sitemap.html", Mode::SiteMap, 0},
                     {"urllist.txt", Mode::SiteMap, 1},
                     {"sitemap.xml", Mode::SiteMap, int16_t(sitemapxml::kFormat)}};
        for (const auto& m : modes)
            for (const bool subfolders : {false, true})
                for (const bool output : {false, true})
                    QTest::addRow("%s%s%s", m.name, subfolders ? ", subfolders" : "",
                                  output ? ", output folder" : "")
                        << int(m.mode) << int(m.format) << subfolders << output;
    }

    void previewEqualsTheRunAfterIt() {
        QFETCH(int, mode);
        QFETCH(int, format);
        QFETCH(bool, subfolders);
        QFETCH(bool, outputFolder);
        QTemporaryDir dir;
        const QString base = dir.path() + u'/';
        QString source;
        if (subfolders) {
            // The tree's root becomes the source; the flat site is added two levels down, under
            // Ru/Deep/.
            source = test::SiteTree::make(dir.path()).root;
            // A read-only page and a killed write's leftovers in the tree too.
            makeFlatSite(source + "Ru/Deep/");
        } else {
            source = base + "site/";
            makeFlatSite(source);
        }
        // Without an output folder the run writes into the source itself.
        const QString output = outputFolder ? base + "out/" : source;
        if (outputFolder)
            QDir().mkpath(output);
        const Order order{Mode(mode), int16_t(format)};
        // The snapshot covers all of base, home included, so the dry run may not write settings or
        // other files there either.
        const QMap<QString, QByteArray> before = snapshot(base);

        const Outcome planned = runOnce(base + "home/", source, output, subfolders, order, true);
        // Nothing changed: no byte, no permission, no name, no temporary file.
        QCOMPARE(snapshot(base), before);
        // Every row must plan at least one change, so the comparisons below are never between two
        // empty lists.
        QVERIFY(!planned.changes.isEmpty());

        // Same home, source, output and order; only dry differs.
        const Outcome made = runOnce(base + "home/", source, output, subfolders, order, false);
        QStringList plannedList, madeList;
        for (const PreviewChange& c : planned.changes)
            plannedList << describe(c);
        for (const PreviewChange& c : made.changes)
            madeList << describe(c);
        // Lists are compared in order, so the preview must plan changes in the same sequence the
        // real run makes them.
        QCOMPARE(plannedList, madeList);
        QCOMPARE(planned.messages, made.messages);
        // Lower-case names reads the lists again after a real run only.
        if (Mode(mode) != Mode::LowercaseFileNames) {
            QCOMPARE(planned.counted, made.counted);
            QCOMPARE(planned.others, made.others);
        }
        QCOMPARE(int(planned.end), int(made.end));
        QCOMPARE(planned.failures, made.failures);
        // And the disk holds what was planned (where later folder renames
        // took it).
        for (qsizetype i = 0; i < planned.changes.size(); ++i) {
            const PreviewChange& c = planned.changes[i];
            const QString path = finalPath(c.path, planned.changes, i);
            const QString newPath = finalPath(c.newPath, planned.changes, i);
            switch (c.kind) {
            // Written bytes must equal the planned bytes exactly, byte for byte.
            case PlannedChange::Kind::WriteFile: QCOMPARE(readBytes(path), c.bytes); break;
            case PlannedChange::Kind::MoveFile:
            case PlannedChange::Kind::RenameFolder:
                QVERIFY2(QFileInfo::exists(newPath), qPrintable(newPath));
                // The old path is checked as the change recorded it, without later renames
                // applied.
                QVERIFY2(!QFileInfo::exists(c.path), qPrintable(c.path));
                break;
            case PlannedChange::Kind::MakeFolder: QVERIFY2(QFileInfo(path).isDir(), qPrintable(path)); break;
            // Covers files the run deletes, such as the leftover of the killed write.
            case PlannedChange::Kind::RemoveFile: QVERIFY2(!QFileInfo::exists(path), qPrintable(path)); break;
            }
        }
    }

    // The texts a preview shows of a change.
    void changeLinesAndDiff() {
        // A change line shows the entry when one is given, otherwise the path relative to the
        // output folder. Folders get a trailing slash, moves show "old -> new", and a removal gets
        // a marker appended.
        RunOrder order;
        order.sourceFolder = "/site/";
        order.outputFolder = "/out/";
        using K = PlannedChange::Kind;
        QCOMPARE(preview::changeLine({K::WriteFile, "ru/a.htm", "/out/ru/a.htm", {}, {}, {}}, order),
                 "ru/a.htm");
        // The new side is the move target relative to the output folder, not the full path.
        QCOMPARE(preview::changeLine({K::MoveFile, "A.HTM", "/site/A.HTM", "/out/a.htm", {}, {}}, order),
                 "A.HTM -> a.htm");
        // A folder rename has no entry; both sides lose the "/out/" prefix and gain '/'.
        QCOMPARE(preview::changeLine({K::RenameFolder, {}, "/out/Ru", "/out/ru", {}, {}}, order),
                 "Ru/ -> ru/");
        QCOMPARE(preview::changeLine({K::MakeFolder, {}, "/out/ru/deep", {}, {}, {}}, order), "ru/deep/");
        QCOMPARE(preview::changeLine({K::WriteFile, {}, "/out/sitemap.html", {}, {}, {}}, order),
                 "sitemap.html");
        QCOMPARE(preview::changeLine({K::RemoveFile, {}, "/out/sitemap2.xml", {}, {}, {}}, order),
                 "sitemap2.xml (удаляется)");
    }

    // Past its budget a recorder keeps the changes without their bytes.
    void budgetOfKeptBytes() {
        // Budget of 10 bytes: the first change (8) fits. The second would bring the total to 16,
        // so its bytes are dropped and bytesKept stays false. The third (2) brings the total to
        // exactly 10 and is kept.
        PreviewRecorder recorder({.bytes = true, .keep = true, .budget = 10});
        QVERIFY(!recorder.begin(RunOrder{}));
        for (const char* text : {"12345678", "abcdefgh", "xy"}) {
            PlannedChange c;
            c.path = QString::fromLatin1(text);
            // Each change's bytes are split into two views, its first character and the rest, so
            // the recorder has to join pieces.
            c.bytes = {QByteArrayView(text).first(1), QByteArrayView(text).sliced(1)};
            QVERIFY(!recorder.before(c));
        }
        const QList<PreviewChange>& kept = recorder.changes();
        QCOMPARE(kept.size(), 3);
        QCOMPARE(kept[0].bytes, QByteArray("12345678"));
        QVERIFY(kept[0].bytesKept);
        QVERIFY(kept[1].bytes.isEmpty() && !kept[1].bytesKept);
        QCOMPARE(kept[2].bytes, QByteArray("xy"));
    }

    // A UTF-16 page's diff shows its lines as the run worked on them, and
    // says which UTF-16 it is.
    void diffOfAUtf16Page() {
        QTemporaryDir dir;
        const QString site = dir.path() + "/site/";
        QDir().mkpath(site);
        // Writes an FE FF mark, then the high byte and the low byte of each UTF-16 code unit.
        const auto utf16be = [](const QString& text) {
            QByteArray out("\xFE\xFF");
            for (QChar c : text)
                out += char(c.unicode() >> 8), out += char(c.unicode() & 0xFF);
            return out;
        };
        writeBytes(site + "u.htm", utf16be(u"<p>Привет</p>\r\n<p>мир</p>"_s));
        RunOrder order;
        order.sourceFolder = order.outputFolder = site;
        const PreviewChange page{
            PlannedChange::Kind::WriteFile,          "u.htm",           site + "u.htm", {},
            utf16be(u"<p>Пока</p>\r\n<p>мир</p>"_s), PageEncoding::Utf8};
        // The name must be utf-16be even though the change's encoding field says Utf8.
        QCOMPARE(preview::sides(page, order).encodingName, QByteArray("utf-16be"));
        // Lines are split on CRLF and shown in UTF-8 with plain \n endings. Only the first of the
        // two lines changed, so the hunk is -1,2 +1,2, and the missing final newline gets the
        // trailing marker.
        QCOMPARE(QString::fromUtf8(preview::unifiedDiff(page, order, false)),
                 QStringLiteral("--- a/u.htm\n+++ b/u.htm\n@@ -1,2 +1,2 @@\n-<p>Привет</p>\n+<p>Пока</p>\n"
                                " <p>мир</p>\n\\ No newline at end of file\n"));
    }

    // A Windows-1251 page's diff is UTF-8; a map that is new is compared
    // with nothing.
    void diffOfAPageAndOfANewMap() {
        QTemporaryDir dir;
        const QString site = dir.path() + "/site/";
        QDir().mkpath(site);
        writeBytes(site + "ru.htm", cp1251::encode(u"<p>Привет</p>\r\n"));
        RunOrder order;
        order.sourceFolder = order.outputFolder = site;
        const PreviewChange page{
            PlannedChange::Kind::WriteFile, "ru.htm", site + "ru.htm", {}, cp1251::encode(u"<p>Пока</p>"),
            PageEncoding::Windows1251};
        // The old side's line ends with CRLF and the new side's has none, so the marker follows
        // only the + line.
        QCOMPARE(QString::fromUtf8(preview::unifiedDiff(page, order, false)),
                 QStringLiteral("--- a/ru.htm\n+++ b/ru.htm\n@@ -1 +1 @@\n-<p>Привет</p>\n+<p>Пока</p>\n"
                                "\\ No newline at end of file\n"));
        // A change without an entry, for a file absent from disk, is compared with /dev/null,
        // giving the hunk -0,0 +1.
        const PreviewChange map{
            PlannedChange::Kind::WriteFile, {}, site + "urllist.txt", {}, "http://x/\r\n", {}};
        QCOMPARE(preview::unifiedDiff(map, order, false),
                 QByteArray("--- /dev/null\n+++ b/urllist.txt\n@@ -0,0 +1 @@\n+http://x/\n"));
        // A move has no contents to compare, so its diff is empty.
        QVERIFY(preview::unifiedDiff({PlannedChange::Kind::MoveFile, "A", site + "A", site + "a", {}, {}},
                                     order, false)
                    .isEmpty());
    }
};

// The tests run without a GUI application; SilentUi collects messages instead of showing them.
QTEST_GUILESS_MAIN(TestPreview)
#include "test_preview.moc"
