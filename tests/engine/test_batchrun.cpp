/*
 * Drives whole batch runs through runBatch over temporary folders and checks, byte by byte, what
 * each mode leaves on disk, in the per-mode result lists and in the messages shown. Each test
 * builds a folder (Fixture, SiteTree or Cp1251Tree) and points a MainState and a FileListSet at
 * it. It records the press with pressProcessButton, then calls runBatch. Recorder stands in for
 * the window and keeps every progress step and message as text, so whole sequences and summaries
 * are compared exactly. Modes are used as plain ints, with file2[m] and file3[m] read as mode m's
 * two result lists. The fault hook and the sitemap limits are reset right after the run they
 * serve.
 */
#include "../testfiles.h"
#include "../treefixture.h"
#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/files/filename.h"
#include "engine/maps/sitemapxml.h"
#include "engine/run/batchrun.h"
#include "engine/run/preview.h"
#include "engine/state/mainstate.h"
#include "engine/text/cp1251.h"
#include "engine/text/textkind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace verdaks;

namespace {

// Stands in for the window. Every RunUi call becomes one string in events, so a test can compare
// the whole order of progress, messages and closing. Each message is also kept whole, with its
// icon and title.
struct Recorder : RunUi {
    QStringList events;
    struct Message {
        MessageIcon icon;
        QString title, text;
    };
    QList<Message> messages;
    void showProgress() override { events << QStringLiteral("show"); }
    // One entry per step, as d/t/r. For three selected files the run gives 1/3/2, 2/3/1, 3/3/0:
    // the first number climbs to the second while the third falls to zero.
    void updateProgress(int d, int t, int r) override {
        events << QStringLiteral("%1/%2/%3").arg(d).arg(t).arg(r);
    }
    void closeProgress() override { events << QStringLiteral("close"); }
    void showMessage(MessageIcon icon, const QString& title, const QString& text) override {
        events << QStringLiteral("message");
        messages.append({icon, title, text});
    }
    int stopAt = -1;  // the question (from 0) that is answered "stop"
    int asked = 0;
    // Counts every question. With stopAt = 2 the answers are go on, go on, then stop at the third
    // call. The default -1 matches no call a test makes, since asked starts at 0 and only grows.
    bool stopRequested() override { return asked++ == stopAt; }
};

using verdaks::test::readBytes;
using verdaks::test::writeBytes;

// Plain files only, sorted by name, with hidden ones included so that any leftover file would
// show. Folders do not appear, such as the b.htm folder made in unreadableAndUnwritableFiles.
QStringList allNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// One folder of pages, the state and the seventeen lists pointed at it.
struct Fixture {
    // Removed with its contents when the fixture goes, so each test starts from its own empty
    // folder.
    QTemporaryDir dir;
    // The temporary folder with a trailing slash, so that tests can build paths as folder + name.
    QString folder;
    MainState state;
    FileListSet lists;
    Recorder ui;

    // The files are written before File1 is pointed at the folder, so the first listing sees them.
    // Source and output are the same folder, which makes every run in place unless a test moves
    // outputFolder.
    Fixture(std::initializer_list<std::pair<QString, QByteArray>> files) {
        folder = dir.path() + QLatin1Char('/');
        for (const auto& [name, bytes] : files)
            writeBytes(folder + name, bytes);
        applyDefaults(state, dir.path() + QStringLiteral("/root/"));
        state.sourceFolder = state.outputFolder = folder;
        lists.file1.setFolder(folder);
        // The result lists of every mode follow the same folder, so their marks can be read by
        // name after a run.
        lists.pointResultListsAt(folder);
    }
    // Adds marks on top of those already in File1; callers clear the selection first to start
    // over. A name that File1 does not list fails the test, with that name as the message.
    void select(const QStringList& names) {
        for (const QString& n : names) {
            const int i = lists.file1.indexOf(n);
            QVERIFY2(i >= 0, qPrintable(n));
            lists.file1.setSelected(i, true);
        }
    }
    // The mode is set before the press, so pressProcessButton files the two texts under that mode.
    // runBatch then runs over the state and the lists as they are.
    RunResult run(int mode, const QString& text1, const QString& text2) {
        state.currentMode = Mode(mode);
        pressProcessButton(state, ui, text1, text2);
        return runBatch(state, lists, ui);
    }
    // The names the list holds marked, in the list's order.
    QStringList marked(const FileList& l) const { return l.selectedEntries(); }
};

}  // namespace

class TestBatchRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The run does what the press asked for: mode, folders, site-map options
    // and selection as they were then, whatever the state and File1 say now.
    void runIsThePressedOrder() {
        // Both pages hold the searched text. A copy of a.htm sits in another folder, so a run that
        // followed the changed folders would have something to find or delete there.
        Fixture f({{"a.htm", "find me"}, {"b.htm", "find me too"}});
        QTemporaryDir other;
        const QString elsewhere = other.path() + QLatin1Char('/');
        writeBytes(elsewhere + "a.htm", "find me");
        f.select({"a.htm"});
        f.state.currentMode = Mode::FindText;
        // A find of "find". orderOfPress then takes its own copy of the mode, the folders, the
        // format and the selection.
        pressProcessButton(f.state, f.ui, QString(), QStringLiteral("find"));
        const RunOrder order = orderOfPress(f.state, f.lists);
        // Meanwhile: another mode, other folders, another selection.
        f.state.currentMode = Mode::DeleteText;
        f.state.sourceFolder = f.state.outputFolder = elsewhere;
        f.state.siteMapFormat = 1;
        f.lists.file1.clearSelection();
        f.select({"b.htm"});
        // Run with the saved order. Only the first folder is searched and nothing is deleted
        // anywhere. File1's marks come back to a.htm although b.htm was marked since. Find's list
        // (file2[4]) holds a.htm, and delete's list (file3[3]) stays empty.
        const RunResult r = runBatch(f.state, f.lists, f.ui, order);
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(f.ui.messages[0].text.contains(QStringLiteral("текст найден в -  1")));
        QCOMPARE(readBytes(f.folder + "a.htm"), QByteArray("find me"));
        QCOMPARE(readBytes(f.folder + "b.htm"), QByteArray("find me too"));
        QCOMPARE(readBytes(elsewhere + "a.htm"), QByteArray("find me"));
        QCOMPARE(f.marked(f.lists.file1), QStringList{"a.htm"});
        QCOMPARE(f.marked(f.lists.file2[4]), QStringList{"a.htm"});
        QCOMPARE(f.marked(f.lists.file2[3]), QStringList{});
    }

    // Under "*.*" the mask takes pictures too: the modes that rewrite a
    // file's text leave every file that is no text as it is (a known
    // format's signature, a NUL near the start, UTF-16 that cannot be written
    // back) and name it in a block of the summary, a dry run alike; a find
    // still searches it.
    void filesThatAreNoText_data() {
        // The five modes that rewrite text, plus find (4), each once for real and once as a dry
        // run: twelve rows.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dry");
        for (const int mode : {0, 1, 2, 3, 4, 6})
            for (const bool dry : {false, true})
                QTest::addRow("mode %d%s", mode, dry ? ", dry run" : "") << mode << dry;
    }
    void filesThatAreNoText() {
        QFETCH(int, mode);
        QFETCH(bool, dry);
        // The pictures hold the text and a link, and CRs a rewrite would mend.
        const QByteArray text = "word <A HREF=\"Pic.PNG\">\r";
        // A PNG signature, then the shared text and two more bytes. The summary names it as a PNG
        // picture, by its signature, although it also holds NUL bytes.
        const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR") + text + "\xC8\x01";
        const QByteArray jpg =
            "\xFF\xD8\xFF\xE1"
            "Exif " +
            text + "\xD9";  // no NUL: by its signature
        // Starts with BM6, and its NUL comes after only about a hundred bytes. The summary names
        // it as a binary file with a NUL near the start, not as a picture.
        const QByteArray bin = "BM6" + text + QByteArray(100, 'x') + QByteArray(1, '\0') + text;
        const QByteArray broken16 = QByteArrayLiteral("\xFF\xFEw\0o\0\0\xD8r\0d\0");  // a lone surrogate
        Fixture f({{"page.htm", text},
                   {"Logo.PNG", png},
                   {"photo.jpg", jpg},
                   {"data.bin", bin},
                   {"broken16.htm", broken16}});
        // Relisted with the "*.*" mask so that File1 holds the pictures and data.bin as well.
        // select below fails for any name that File1 does not hold.
        f.lists.showFolder(f.folder, "*.*");
        f.select({"broken16.htm", "data.bin", "Logo.PNG", "page.htm", "photo.jpg"});
        f.state.currentMode = Mode(mode);
        // "word" in both boxes. For replace the text stays the same, so page.htm differs
        // afterwards only because its lone CR is rewritten. The other rewriting modes change it in
        // any case.
        pressProcessButton(f.state, f.ui, "word", "word");
        // Collects each change the run would write. A dry run still fills it, so the list of
        // written names below is the same with and without dryRun.
        PreviewRecorder planned;
        RunOptions options;
        options.recorder = &planned;
        options.dryRun = dry;
        const RunResult r = runBatch(f.state, f.lists, f.ui, options);
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(r.failures.isEmpty());
        QCOMPARE(readBytes(f.folder + "Logo.PNG"), png);
        QCOMPARE(readBytes(f.folder + "photo.jpg"), jpg);
        QCOMPARE(readBytes(f.folder + "data.bin"), bin);
        QCOMPARE(readBytes(f.folder + "broken16.htm"), broken16);
        // page.htm differs after every real run of a rewriting mode, and never after a find or a
        // dry run.
        QCOMPARE(readBytes(f.folder + "page.htm") != text, mode != 4 && !dry);
        QStringList written;
        for (const PreviewChange& c : planned.changes())
            written << c.entry;
        // Only page.htm is planned. None of the four files that are no text reaches the recorder,
        // and a find plans nothing.
        QCOMPARE(written, mode == 4 ? QStringList() : QStringList{"page.htm"});
        const QString summary = f.ui.messages[0].text;
        if (mode == 4) {
            // Found in the page and in the three files that hold it as bytes.
            QVERIFY2(summary.contains(QStringLiteral("текст найден в -  4")), qPrintable(summary));
            QVERIFY(!summary.contains(QStringLiteral("Не текстовые")));
            return;
        }
        // One changed and four not processed: the files that are no text count as not processed.
        // The block after the counts gives one line per file, with its reason.
        QVERIFY2(summary.contains(QStringLiteral("изменено файлов -  1\r\nне обработано -  4\r\n")),
                 qPrintable(summary));
        QVERIFY2(
            summary.endsWith(QStringLiteral(
                "\r\n\r\nНе текстовые файлы - 4. Эти файлы не изменены:\r\n\r\n"
                "\"broken16.htm\" - текст UTF-16 с ошибкой (нечётное число байтов или одиночный суррогат)\r\n"
                "\"data.bin\" - двоичный файл: в начале есть нулевой байт\r\n"
                "\"Logo.PNG\" - рисунок PNG\r\n"
                "\"photo.jpg\" - рисунок JPEG")),
            qPrintable(summary));
    }

    // A File1 that lists other files than at the press stops the run before
    // anything is read or written.
    void listChangedSinceThePress() {
        // The order is taken while a.htm is the only file. 0.htm then appears and File1 is reread,
        // so File1 lists two files where the order saw one, even with a.htm marked again.
        Fixture f({{"a.htm", "text"}});
        f.select({"a.htm"});
        f.state.currentMode = Mode::DeleteText;
        pressProcessButton(f.state, f.ui, QString(), QStringLiteral("text"));
        const RunOrder order = orderOfPress(f.state, f.lists);
        writeBytes(f.folder + "0.htm", "text");
        f.lists.file1.reread();
        f.select({"a.htm"});
        const RunResult r = runBatch(f.state, f.lists, f.ui, order);
        // The run ends with ListOutOfDate before either file is touched, and the progress window
        // is still closed last.
        QCOMPARE(r.end, RunEnd::ListOutOfDate);
        QCOMPARE(readBytes(f.folder + "a.htm"), QByteArray("text"));
        QCOMPARE(readBytes(f.folder + "0.htm"), QByteArray("text"));
        QCOMPARE(f.ui.events.last(), QStringLiteral("close"));
    }

    // Three selected, two changed: the warning summary, marks, and exactly the
    // changed files written by the reading and writing rules.
    void replaceRun() {
        // a.htm ends with CR LF, b.htm uses lone CRs, c.htm lacks the text, and d.htm has it but
        // is not selected.
        Fixture f({{"a.htm", "first\r\nsecond Index\r\n"},
                   {"b.htm", "one\rIndex\rthree"},
                   {"c.htm", "line\r\nnothing here\r\n"},
                   {"d.htm", "not selected Index"}});
        const QByteArray cBefore = readBytes(f.folder + "c.htm");
        f.select({"a.htm", "b.htm", "c.htm"});
        const RunResult r = f.run(0, QStringLiteral("Index"), QStringLiteral("Главная"));
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(r.failures.isEmpty());
        // The final CR LF of a.htm is gone after the write. The seven letters of the replacement
        // arrive as seven single bytes, not as UTF-8.
        QCOMPARE(readBytes(f.folder + "a.htm"), QByteArray("first\r\nsecond \xC3\xEB\xE0\xE2\xED\xE0\xFF"));
        // Each lone CR of b.htm becomes CR LF. b.htm ended without a line break, so none is added.
        QCOMPARE(readBytes(f.folder + "b.htm"), QByteArray("one\r\n\xC3\xEB\xE0\xE2\xED\xE0\xFF\r\nthree"));
        // c.htm had nothing to replace and is not rewritten: its bytes are exactly as before.
        QCOMPARE(readBytes(f.folder + "c.htm"), cBefore);
        QCOMPARE(readBytes(f.folder + "d.htm"), QByteArray("not selected Index"));
        // One progress step per selected file, then the summary, then close.
        QCOMPARE(f.ui.events, (QStringList{"show", "1/3/2", "2/3/1", "3/3/0", "message", "close"}));
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Warning);
        // The title and the text are compared with their padding spaces and CR LF breaks,
        // character for character.
        QCOMPARE(f.ui.messages[0].title,
                 QStringLiteral("        Результат обработки                          "));
        QCOMPARE(f.ui.messages[0].text,
                 QStringLiteral(
                     "Всего файлов в папке -  4\r\nиз них выбрано -  3\r\nизменено файлов -  2\r\n"
                     "не обработано -  1\r\n\r\nПофайловый отчёт можно \r\nпросмотреть в правом окне \r\n"
                     "программы"));
        // The changed files go to file2[0] and the selected but unchanged one to file3[0]. d.htm,
        // not selected, is in neither.
        QCOMPARE(f.marked(f.lists.file2[0]), (QStringList{"a.htm", "b.htm"}));
        QCOMPARE(f.marked(f.lists.file3[0]), (QStringList{"c.htm"}));
        QCOMPARE(f.state.changedCount, 2);
        QCOMPARE(allNames(f.folder).size(), 4);  // no temporary file left
    }

    void summaries_data() {
        // The exact summaries for a full and a partial result. The insert rows have one space
        // after the first dash and find has two, and the comparison keeps that difference.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        const QString allChanged = QStringLiteral(
            "Всего файлов в папке - 2\r\nиз них выбрано -  2\r\nизменено файлов -  2\r\n\r\n"
            "Во всех выбранных файлах\r\nбыли проведены изменения");
        // Inserting always changes a file, so both count as changed and the icon is Information.
        QTest::newRow("insert at start") << 1 << "X" << int(MessageIcon::Information) << allChanged;
        QTest::newRow("insert at end") << 2 << "X" << int(MessageIcon::Information) << allChanged;
        // "o" is in both "one" and "two": the text is found in every selected file, the icon is
        // Information, and there is no pointer to the per-file report.
        QTest::newRow("find all") << 4 << "o" << int(MessageIcon::Information)
                                  << QStringLiteral(
                                         "Всего файлов в папке -  2\r\nиз них выбрано -  2\r\n"
                                         "текст найден в -  2\r\n\r\nВо всех выбранных файлах\r\n"
                                         "был найден указанный текст");
        // "two" is only in 2.htm: found in 1 and not found in 1. So the icon is Warning and the
        // text ends with the pointer to the per-file report.
        QTest::newRow("find some")
            << 4 << "two" << int(MessageIcon::Warning)
            << QStringLiteral(
                   "Всего файлов в папке -  2\r\nиз них выбрано -  2\r\n"
                   "текст найден в -  1\r\nтекст не найден в -  1\r\n\r\n"
                   "Пофайловый отчёт можно \r\nпросмотреть в правом окне \r\nпрограммы");
    }
    void summaries() {
        QFETCH(int, mode);
        QFETCH(QString, text2);
        QFETCH(int, icon);
        QFETCH(QString, text);
        Fixture f({{"1.htm", "one"}, {"2.htm", "two"}});
        f.select({"1.htm", "2.htm"});
        // The first box is empty in every row; these modes read only the second one.
        f.run(mode, QString(), text2);
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(int(f.ui.messages[0].icon), icon);
        QCOMPARE(f.ui.messages[0].text, text);
    }

    // A caller whose marks go elsewhere (the preview) asks for the summary
    // without the pointer to the result list; the rest is as ever.
    void summaryWithoutReportHint_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        // The same counts as a partial run, but the text ends after the last count, with no
        // pointer lines.
        QTest::newRow("find some") << 4
                                   << QStringLiteral(
                                          "Всего файлов в папке -  2\r\nиз них выбрано -  2\r\n"
                                          "текст найден в -  1\r\nтекст не найден в -  1");
        QTest::newRow("delete some") << 3
                                     << QStringLiteral(
                                            "Всего файлов в папке -  2\r\nиз них выбрано -  2\r\n"
                                            "изменено файлов -  1\r\nне обработано -  1");
    }
    void summaryWithoutReportHint() {
        QFETCH(int, mode);
        QFETCH(QString, text);
        Fixture f({{"1.htm", "one"}, {"2.htm", "two"}});
        f.select({"1.htm", "2.htm"});
        f.state.currentMode = Mode(mode);
        pressProcessButton(f.state, f.ui, QString(), QStringLiteral("two"));
        RunOptions options;
        // The only difference from a normal run. The icon stays Warning, since one file of the two
        // was neither changed nor found.
        options.reportHint = false;
        QCOMPARE(runBatch(f.state, f.lists, f.ui, options).end, RunEnd::Summary);
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(int(f.ui.messages[0].icon), int(MessageIcon::Warning));
        QCOMPARE(f.ui.messages[0].text, text);
    }

    void insertAndDelete() {
        // x.htm ends with CR LF and e.htm is nothing but one, so both show what happens to a final
        // line break. d.htm holds the text to delete spread over a line break.
        Fixture f({{"x.htm", "x\r\ny\r\n"}, {"e.htm", "\r\n"}, {"d.htm", "a-DEL\r\n-DELb"}});
        f.select({"x.htm", "e.htm"});
        // Insert at end drops the final CR LF before END is added: x\r\ny\r\n becomes x\r\nyEND,
        // and e.htm becomes just END.
        f.run(2, QString(), QStringLiteral("END"));
        QCOMPARE(readBytes(f.folder + "x.htm"), QByteArray("x\r\nyEND"));
        QCOMPARE(readBytes(f.folder + "e.htm"), QByteArray("END"));
        f.lists.file1.clearSelection();
        f.select({"x.htm", "e.htm"});
        // Insert at start, over what the first run wrote. The inserted text keeps its own CR LF
        // and the rest stays as the first run left it.
        f.run(1, QString(), QStringLiteral("<!-- top -->\r\n"));
        QCOMPARE(readBytes(f.folder + "x.htm"), QByteArray("<!-- top -->\r\nx\r\nyEND"));
        QCOMPARE(readBytes(f.folder + "e.htm"), QByteArray("<!-- top -->\r\nEND"));
        f.lists.file1.clearSelection();
        f.select({"d.htm"});
        // Delete reads only the second box, so "ignored" plays no part. The deleted text takes its
        // CR LF with it, which leaves ab.
        f.run(3, QStringLiteral("ignored"), QStringLiteral("-DEL\r\n-DEL"));
        QCOMPARE(readBytes(f.folder + "d.htm"), QByteArray("ab"));
    }

    // The checks stop the run before anything is read or written.
    void checks() {
        // file2[3] is marked before the run, to show which check clears delete's list and which
        // leaves it alone.
        Fixture f({{"a.htm", "text"}});
        f.lists.file2[3].setSelected(0, true);
        f.select({"a.htm"});
        RunResult r = f.run(3, QStringLiteral("text"), QString());  // mode 3 uses the second box only
        // An empty second box gives NoText and an Error message; the earlier mark in delete's list
        // survives.
        QCOMPARE(r.end, RunEnd::NoText);
        QCOMPARE(f.ui.messages.last().title, QStringLiteral("           Ошибка обработки"));
        QCOMPARE(f.ui.messages.last().text, QStringLiteral("Вы не ввели текст       "));
        QCOMPARE(f.ui.messages.last().icon, MessageIcon::Error);
        QCOMPARE(f.lists.file2[3].selectedCount(), 1);  // untouched after an empty text
        QCOMPARE(f.ui.events.last(), QStringLiteral("close"));

        // With no file selected the run ends with NoSelection. By then delete's list has lost its
        // mark, unlike after the empty text, and a.htm is never read or written.
        f.lists.file1.clearSelection();
        r = f.run(3, QString(), QStringLiteral("text"));
        QCOMPARE(r.end, RunEnd::NoSelection);
        // The two errors use the same words but different padding, and each title is compared
        // exactly.
        QCOMPARE(f.ui.messages.last().title,
                 QStringLiteral("                      Ошибка обработки            "));
        QCOMPARE(f.ui.messages.last().text, QStringLiteral("Не выбран ни один из файлов"));
        QCOMPARE(f.lists.file2[3].selectedCount(), 0);
        QCOMPARE(readBytes(f.folder + "a.htm"), QByteArray("text"));
    }

    // An empty file is skipped; earlier marks of unselected files stay in
    // File3; other modes' lists keep their marks.
    void emptyFileAndEarlierMarks() {
        // File1 lists a.htm, empty.htm, z.htm in that order, so index 2 below is z.htm and index 1
        // is empty.htm.
        Fixture f({{"a.htm", "abc"}, {"empty.htm", ""}, {"z.htm", "abc"}});
        f.lists.file3[0].setSelected(2, true);  // left by an earlier run
        f.lists.file2[4].setSelected(1, true);
        f.select({"a.htm", "empty.htm"});
        // Replace b with B over a.htm and the empty file. a.htm changes. empty.htm is skipped
        // unwritten and joins z.htm, whose mark came from before, in file3[0]. Find's list keeps
        // its empty.htm mark.
        f.run(0, QStringLiteral("b"), QStringLiteral("B"));
        QCOMPARE(readBytes(f.folder + "empty.htm"), QByteArray());
        QCOMPARE(f.marked(f.lists.file2[0]), (QStringList{"a.htm"}));
        QCOMPARE(f.marked(f.lists.file3[0]), (QStringList{"empty.htm", "z.htm"}));
        QCOMPARE(f.marked(f.lists.file2[4]), (QStringList{"empty.htm"}));
        QVERIFY(f.ui.messages[0].text.contains(QStringLiteral("не обработано -  1")));
    }

    void readOnlyOutputIsClearedEvenWhenFinding() {
        // The file is made read-only for owner and group; a find writes nothing.
        Fixture f({{"ro.htm", "abc"}});
        const QString path = f.folder + "ro.htm";
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        f.select({"ro.htm"});
        f.run(4, QString(), QStringLiteral("zzz"));
        // After the run the owner may write the file again. QFile reports ReadUser and WriteUser
        // for the current user's rights, so both appear beside the owner bits for a file the test
        // owns.
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                               QFileDevice::ReadGroup);
    }

    void unreadableAndUnwritableFiles() {
        // Three ways to fail: a.htm is deleted after the selection, b.htm becomes a folder under
        // the same name, and c.htm's write is made to fail through the fault hook.
        Fixture f({{"a.htm", "x"}, {"b.htm", "x"}, {"c.htm", "x"}});
        f.select({"a.htm", "b.htm", "c.htm"});
        QVERIFY(QFile::remove(f.folder + "a.htm"));
        QVERIFY(QFile::remove(f.folder + "b.htm"));
        QVERIFY(QDir(f.folder).mkdir("b.htm"));
        // The hook returns an errno for an operation on a path, or 0 for no fault, so only the
        // write of c.htm fails, with ENOSPC.
        fileio::setFaultHook([](const char* op, const QString& path) {
            return QByteArray(op) == "write" && path.endsWith(u"c.htm") ? ENOSPC : 0;
        });
        const RunResult r = f.run(0, QStringLiteral("x"), QStringLiteral("y"));
        // Cleared right after the run and before any check, so a failing check cannot leave the
        // hook in place for later tests.
        fileio::setFaultHook({});
        QCOMPARE(r.end, RunEnd::Summary);
        QCOMPARE(r.failures.size(), 3);
        QCOMPARE(readBytes(f.folder + "c.htm"), QByteArray("x"));
        QCOMPARE(f.state.changedCount, 0);
        // Two messages: the ordinary summary first, then one Error naming every failed file with
        // its reason, the full disk for c.htm among them.
        QCOMPARE(f.ui.messages.size(), 2);
        QCOMPARE(f.ui.messages[0].title, messages::summaryTitle());
        QCOMPARE(f.ui.messages[1].icon, MessageIcon::Error);
        const QString text = f.ui.messages[1].text;
        QVERIFY(text.contains(u"\"a.htm\"") && text.contains(u"\"b.htm\"") && text.contains(u"\"c.htm\""));
        QVERIFY(text.contains(QStringLiteral("на диске нет места")));
        QCOMPARE(f.marked(f.lists.file3[0]), (QStringList{"a.htm", "b.htm", "c.htm"}));
        // c.htm keeps its old bytes with no partial or temporary file beside it. b.htm, being a
        // folder, is not among allNames.
        QCOMPARE(allNames(f.folder), (QStringList{"c.htm"}));
    }

    // Lower-case names: in place, to another folder, and never over another file.
    void lowerNames() {
        // Index.htm would become index.htm, which exists and is not selected. ok.htm is lower-case
        // already, and the Cyrillic name is lowered too.
        Fixture f(
            {{"PAGE.HTM", "1"}, {"Index.htm", "2"}, {"index.htm", "3"}, {"ok.htm", "4"}, {"СТР.htm", "5"}});
        // A mark in another mode's list, to see it cleared by the renames.
        f.lists.file2[2].setSelected(0, true);
        f.select({"PAGE.HTM", "Index.htm", "ok.htm", QStringLiteral("СТР.htm")});
        // Two renames (PAGE.HTM and СТР.htm), one failure for the clash, and ok.htm left as it is.
        // Of 4 selected files, that gives 2 changed and 2 not processed.
        const RunResult r = f.run(5, QString(), QString());
        QCOMPARE(r.failures.size(), 1);
        QCOMPARE(r.failures[0].fileName, QStringLiteral("Index.htm"));
        QCOMPARE(readBytes(f.folder + "page.htm"), QByteArray("1"));
        // Both files of the clash keep their names and their bytes.
        QCOMPARE(readBytes(f.folder + "Index.htm"), QByteArray("2"));
        QCOMPARE(readBytes(f.folder + "index.htm"), QByteArray("3"));
        QCOMPARE(readBytes(f.folder + QStringLiteral("стр.htm")), QByteArray("5"));
        QCOMPARE(f.ui.messages[0].text, QStringLiteral("Всего файлов в папке - 5\r\nиз них выбрано -  4\r\n"
                                                       "изменено файлов -  2\r\nне обработано -  2\r\n"));
        // Every list shows the new names and carries no mark.
        QVERIFY(f.lists.file1.entries().contains(QStringLiteral("page.htm")));
        // After the renames the lists are reread: file3[5] now holds all five files, while no list
        // keeps a mark.
        QCOMPARE(f.lists.file1.selectedCount(), 0);
        QCOMPARE(f.lists.file2[5].selectedCount(), 0);
        QCOMPARE(f.lists.file2[2].selectedCount(), 0);
        QCOMPARE(f.lists.file3[5].count(), 5);
    }

    void lowerNamesIntoAnotherFolder() {
        // Photo.JPG.htm is free to move, Taken.htm meets a taken.htm already in the output folder,
        // and index.htm is lower-case already.
        Fixture f({{"Photo.JPG.htm", "new"}, {"Taken.htm", "mine"}, {"index.htm", "i"}});
        QTemporaryDir out;
        f.state.outputFolder = out.path() + QLatin1Char('/');
        writeBytes(f.state.outputFolder + "taken.htm", "theirs");
        f.select({"Photo.JPG.htm", "Taken.htm", "index.htm"});
        // Into another folder the rename moves the file: photo.jpg.htm appears there and the
        // source name is gone. The clash keeps both files and is the one failure.
        const RunResult r = f.run(5, QString(), QString());
        QCOMPARE(readBytes(f.state.outputFolder + "photo.jpg.htm"), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(f.folder + "Photo.JPG.htm"));
        QCOMPARE(readBytes(f.state.outputFolder + "taken.htm"), QByteArray("theirs"));
        QCOMPARE(readBytes(f.folder + "Taken.htm"), QByteArray("mine"));
        // A name that needs no change is not copied to the output folder.
        QVERIFY(!QFileInfo::exists(f.state.outputFolder + "index.htm"));
        QCOMPARE(r.failures.size(), 1);
        // File1 keeps what stays in the source. index.htm comes before Taken.htm, which is not
        // byte order, where T would come first.
        QCOMPARE(f.lists.file1.entries(), (QStringList{"index.htm", "Taken.htm"}));
    }

    // Links: every page rewritten through a temporary file; an unrelated
    // "page.htm1" is never touched.
    void lowerLinks() {
        // a.htm has an upper-case link and no final line break, b.htm is lower-case already, e.htm
        // is empty, and a.htm1 is not selected.
        Fixture f({{"a.htm", "<A HREF=Index.htm>x</A>\r\nplain"},
                   {"b.htm", "<a href=\"ok.htm\">\r\n"},
                   {"a.htm1", "keep me"},
                   {"e.htm", ""}});
        f.select({"a.htm", "b.htm", "e.htm"});
        QTemporaryDir out;
        f.state.outputFolder = out.path() + QLatin1Char('/');
        // Into another folder, a.htm's attribute name and address are lowered and a final CR LF is
        // added. b.htm is written there unchanged, and e.htm as an empty file.
        f.run(6, QString(), QString());
        QCOMPARE(readBytes(f.state.outputFolder + "a.htm"),
                 QByteArray("<A href=index.htm>x</A>\r\nplain\r\n"));
        QCOMPARE(readBytes(f.state.outputFolder + "b.htm"), QByteArray("<a href=\"ok.htm\">\r\n"));
        QCOMPARE(readBytes(f.state.outputFolder + "e.htm"), QByteArray());
        QCOMPARE(readBytes(f.folder + "a.htm1"), QByteArray("keep me"));
        // Only the three selected pages reach the output folder: no temporary file and no a.htm1.
        QCOMPARE(allNames(f.state.outputFolder), (QStringList{"a.htm", "b.htm", "e.htm"}));
        // a.htm counts as changed. b.htm and e.htm are written but count as not changed.
        QCOMPARE(f.marked(f.lists.file2[6]), (QStringList{"a.htm"}));
        QCOMPARE(f.marked(f.lists.file3[6]), (QStringList{"b.htm", "e.htm"}));
        // In place the source is replaced and nothing else is left.
        f.state.outputFolder = f.folder;
        f.lists.file1.clearSelection();
        f.select({"a.htm"});
        f.run(6, QString(), QString());
        QCOMPARE(readBytes(f.folder + "a.htm"), QByteArray("<A href=index.htm>x</A>\r\nplain\r\n"));
        // The same rewrite in place gives the same bytes, and the folder holds only its four
        // names.
        QCOMPARE(allNames(f.folder), (QStringList{"a.htm", "a.htm1", "b.htm", "e.htm"}));
    }

    // Every mode over a site tree, in place and into another folder: every
    // listed page and nothing else, the output tree made with the source
    // folders' permissions, one site map at the top.
    void treeRuns_data() {
        // Replace, insert at start, delete, find, links and the HTML site map, each in place and
        // into an output folder.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("elsewhere");
        for (int mode : {0, 1, 3, 4, 6, 7})
            for (bool elsewhere : {false, true})
                QTest::addRow("mode %d%s", mode, elsewhere ? ", output folder" : "") << mode << elsewhere;
    }
    void treeRuns() {
        QFETCH(int, mode);
        QFETCH(bool, elsewhere);
        QTemporaryDir dir;
        const auto tree = test::SiteTree::make(dir.path());
        // Ru gets owner read, write and search and group read and search; the copy of Ru made in
        // the output folder must repeat this mode.
        QFile::setPermissions(tree.root + "Ru", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup);
        MainState state;
        applyDefaults(state, dir.path() + "/root/");
        state.sourceFolder = tree.root;
        // The output folder inside the tree: never listed, never entered.
        state.outputFolder = elsewhere ? tree.root + "out/" : tree.root;
        QDir().mkpath(state.outputFolder);
        state.siteAddress = "http://example.ru/";
        FileListSet lists;
        lists.file1.setScope({true, state.outputFolder});
        lists.file1.setFolder(tree.root);
        lists.file1.selectAll();
        Recorder ui;
        state.currentMode = Mode(mode);
        // For delete and find, "word" is the text to remove or look for. The others put in WORD:
        // replace in place of word, insert at start before <title>.
        pressProcessButton(state, ui, "word", mode == 3 || mode == 4 ? "word" : "WORD");
        const RunResult r = runBatch(state, lists, ui);
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(r.failures.isEmpty());
        const QStringList pages = test::SiteTree::pages();
        // The run fills the mode's file2 list with exactly the tree's pages. The map row stops
        // after checking its single file.
        QCOMPARE(lists.file2[mode].entries(), pages);
        if (mode == 7) {
            // Each page appears once under the site address. Neither the page in .git nor the page
            // outside the tree gets in.
            const QByteArray map = readBytes(state.outputFolder + "sitemap.html");
            for (const QString& p : pages)
                QVERIFY2(map.count(QByteArray("<a href=\"http://example.ru/" + p.toUtf8() + "\">")) == 1,
                         map.constData());
            QVERIFY(!map.contains("hidden") && !map.contains("out.htm"));
            return;
        }
        // Every page holds the word, so for the other modes every page is also marked.
        QCOMPARE(lists.file2[mode].selectedEntries(), pages);
        for (const QString& p : pages) {
            const QByteArray after = readBytes(state.outputFolder + p);
            if (mode == 0)
                QVERIFY2(after.contains(" WORD ") && !after.contains("word"), qPrintable(p));
            if (mode == 1)
                QVERIFY2(after.startsWith("WORD<title>"), qPrintable(p));
            // Delete leaves the spaces on both sides of the removed word, so two of them meet
            // before <A.
            if (mode == 3)
                QVERIFY2(!after.contains("word") && after.contains("</title>  <A"), qPrintable(p));
            if (mode == 6)
                QVERIFY2(after.contains("<A href=\"ru/deep/other.htm\">"), qPrintable(p + after));
            if (mode == 4)  // nothing written anywhere
                QCOMPARE(after, elsewhere ? QByteArray("<missing>") : readBytes(tree.root + p));
        }
        // Files the listing must skip, inside the tree and outside it, still read word.
        for (const char* untouched : {".git/hidden.htm", "Ru/notes.txt"})
            QCOMPARE(readBytes(tree.root + untouched), QByteArray("word"));
        QCOMPARE(readBytes(tree.outside + "out.htm"), QByteArray("word"));
        // Into another folder: Ru is created with the source's permissions, and neither .git nor
        // the output folder itself is copied over.
        if (elsewhere && mode != 4) {
            QCOMPARE(QFileInfo(state.outputFolder + "Ru").permissions(),
                     QFileInfo(tree.root + "Ru").permissions());
            QVERIFY(!QFileInfo::exists(state.outputFolder + ".git"));
            QVERIFY(!QFileInfo::exists(state.outputFolder + "out"));
        }
    }

    // Lower-case names over a tree: files first, then their folders, deepest
    // first; a file or folder that has the lower-case name already stays.
    void treeLowerNames_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("in place") << false;
        QTest::newRow("output folder") << true;
    }
    void treeLowerNames() {
        QFETCH(bool, elsewhere);
        QTemporaryDir dir;
        const auto tree = test::SiteTree::make(dir.path());
        MainState state;
        applyDefaults(state, dir.path() + "/root/");
        state.sourceFolder = tree.root;
        // Here the output goes to a copy/ folder beside the tree, not inside it as in treeRuns.
        state.outputFolder = elsewhere ? dir.path() + "/copy/" : tree.root;
        QDir().mkpath(state.outputFolder);
        if (elsewhere) {  // the same two clashes in the output folder
            QDir().mkpath(state.outputFolder + "Ru/Deep");
            QDir().mkpath(state.outputFolder + "docs");
            writeBytes(state.outputFolder + "Ru/Deep/page.htm", "theirs");
        }
        FileListSet lists;
        lists.file1.setScope({true, state.outputFolder});
        lists.file1.setFolder(tree.root);
        lists.file1.selectAll();
        Recorder ui;
        state.currentMode = Mode::LowercaseFileNames;
        pressProcessButton(state, ui, {}, {});
        const RunResult r = runBatch(state, lists, ui);
        QCOMPARE(r.end, RunEnd::Summary);
        QStringList failed;
        for (const FileFailure& f : r.failures)
            failed << f.fileName;
        // Failures are named by source path, the file before the folder. Ru/Deep/Page.htm meets a
        // page.htm beside it, and Docs meets docs. The output folder gets the same two clashes, so
        // both rows agree.
        QCOMPARE(failed, (QStringList{"Ru/Deep/Page.htm", "Docs"}));
        // Eight files, all selected: three renamed and five not, counting the clash with the files
        // that were lower-case already.
        QCOMPARE(ui.messages[0].text, QStringLiteral("Всего файлов в папке - 8\r\nиз них выбрано -  8\r\n"
                                                     "изменено файлов -  3\r\nне обработано -  5\r\n"));
        const QString out = state.outputFolder;
        QCOMPARE(readBytes(out + "ru/deep/other.htm").left(7), QByteArray("<title>"));
        QCOMPARE(readBytes(out + "ru/index.htm").left(7), QByteArray("<title>"));
        QCOMPARE(readBytes(out + "Docs/a.htm").left(7), QByteArray("<title>"));
        // The file whose rename failed stays in the source tree. It sits under the old folder
        // names when the output is elsewhere, and under the lowered ones in place.
        const QString clashed = elsewhere ? tree.root + "Ru/Deep/Page.htm" : tree.root + "ru/deep/Page.htm";
        QVERIFY(readBytes(clashed).contains("Ru/Deep/Page.htm"));
        // ru/deep/page.htm in the output is not written over. It is the output's own "theirs" file
        // in the copy row, and the tree's own page in place.
        QCOMPARE(readBytes(out + "ru/deep/page.htm").left(6), QByteArray(elsewhere ? "theirs" : "<title"));
        QVERIFY(readBytes(tree.root + "docs/b.htm").contains("docs/b.htm"));
        QCOMPARE(QFileInfo(out + "ru").isDir(), true);
        // In place Ru has become ru. With an output folder, Ru stays in the source.
        QCOMPARE(QFileInfo(tree.root + "Ru").isDir(), elsewhere);
        QVERIFY(QFileInfo(tree.root + ".git/hidden.htm").isFile());
        // In place File1 shows the new paths. Docs keeps its capital because of the clash, and
        // both Page.htm and page.htm remain.
        if (!elsewhere)
            QCOMPARE(lists.file1.entries(),
                     (QStringList{"b.htm", "Docs/a.htm", "docs/b.htm", "index.htm", "ru/deep/other.htm",
                                  "ru/deep/Page.htm", "ru/deep/page.htm", "ru/index.htm"}));
    }

    // A tree of folders named in Windows-1251: every mode reaches them by
    // their bytes, an output tree is made with the same bytes, lower-case
    // names lowers the folders in Windows-1251 (so that the lowered links
    // of the pages still lead to them), the site map names them as the files.
    void treeOfWindows1251Folders_data() {
        // Replace, lower names, links and the HTML map, plus row 8: the site-map mode with the XML
        // format.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("elsewhere");
        for (int mode : {0, 5, 6, 7, 8})
            for (bool elsewhere : {false, true})
                QTest::addRow("mode %d%s", mode, elsewhere ? ", output folder" : "") << mode << elsewhere;
    }
    void treeOfWindows1251Folders() {
        QFETCH(int, mode);
        QFETCH(bool, elsewhere);
#ifdef VERDAKS_FILEIO_QT
        QSKIP("the portable file operations are for Windows, whose names are never bytes");
#endif
        using Tree = test::Cp1251Tree;
        QTemporaryDir dir;
        // The scope guard runs Tree::clear however the test ends, including an early return from a
        // failed check.
        const auto cleanup = qScopeGuard([&] { Tree::clear(dir.path()); });
        const Tree tree = Tree::make(dir.path(), "site");
        // The output folder is kept as bytes: the tree root in place, or a new folder with a
        // Windows-1251 name beside it.
        const QByteArray out = elsewhere ? QFile::encodeName(dir.path()) + "/\xE2\xFB\xF5\xEE\xE4/" : tree.root;
        if (elsewhere)
            QCOMPARE(::mkdir(out.constData(), 0755), 0);  // "выход", in Windows-1251 as well
        MainState state;
        applyDefaults(state, dir.path() + "/root/");
        // The state holds its folders as strings made from the disk bytes by pathFromDisk.
        state.sourceFolder = filename::pathFromDisk(tree.root);
        state.outputFolder = filename::pathFromDisk(out);
        state.siteAddress = "http://example.ru/";
        // Only the XML row sets a format. Every other row keeps format 0, which for mode 7 writes
        // sitemap.html.
        state.siteMapFormat = mode == 8 ? int16_t(sitemapxml::kFormat) : 0;
        FileListSet lists;
        lists.file1.setFolder(state.sourceFolder, {true, state.outputFolder});
        // File1 lists the tree by its byte names, exactly as Tree::entries gives them.
        QCOMPARE(lists.file1.entries(), Tree::entries());
        lists.file1.selectAll();
        Recorder ui;
        state.currentMode = mode == 8 ? Mode::SiteMap : Mode(mode);
        pressProcessButton(state, ui, "word", "WORD");
        const RunResult r = runBatch(state, lists, ui);
        QCOMPARE(r.end, RunEnd::Summary);
        QStringList failed;
        for (const FileFailure& f : r.failures)
            failed << f.fileName + ": " + f.reason;
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
        // The link each page holds to the deep page, in the bytes the tree wrote.
        const QByteArray link = "<A HREF=\"" + Tree::deepPage() + "\">";
        if (mode == 7 || mode == 8) {
            const QByteArray map = Tree::read(out + (mode == 7 ? "sitemap.html" : "sitemap.xml"));
            // The XML map's addresses are UTF-8, as for files; each page has its time.
            for (const QByteArray& p : Tree::pages()) {
                // The HTML map writes the page bytes as they are. The XML map turns the name into
                // shown text, then UTF-8, then percent-encoding that keeps the slashes, so one
                // folder name is written as different bytes in the two maps.
                const QByteArray address =
                    mode == 7 ? p
                              : filename::shown(filename::pathFromDisk(p)).toUtf8().toPercentEncoding("/");
                QVERIFY2(map.count(QByteArray("http://example.ru/" + address +
                                              (mode == 7 ? "\">t<" : "</loc>"))) == 1,
                         map.constData());
            }
            // Only the XML map carries times, one per page.
            QCOMPARE(map.count("<lastmod>"), mode == 7 ? 0 : 3);
            return;
        }
        // After lower names the pages are looked for under their lowered paths.
        const QList<QByteArray> after = mode == 5 ? Tree::loweredPages() : Tree::pages();
        for (const QByteArray& p : after) {
            if (mode == 5 && elsewhere && p == "index.htm")
                continue;  // a name that stays is not moved
            // Every page still holds its link to the deep page: next to WORD after replace, and
            // next to the untouched word after lower names.
            const QByteArray page = Tree::read(out + p);
            if (mode == 0)
                QVERIFY2(page.contains(" WORD ") && page.contains(link), page.constData());
            if (mode == 5)
                QVERIFY2(page.contains(" word ") && page.contains(link), page.constData());
            // Links: the upper-case link is rewritten to the bytes of loweredPages()[1].
            if (mode == 6)
                QVERIFY2(page.contains(QByteArray("<A href=\"" + Tree::loweredPages()[1] + "\">")),
                         page.constData());
        }
        // The source tree as it was where another folder took the output.
        QCOMPARE(Tree::isFolder(tree.root + Tree::folder() + '/' + Tree::nested()), mode != 5 || elsewhere);
        // With an output folder, every source page keeps both its word and its original link.
        if (elsewhere && mode != 5)
            for (const QByteArray& p : Tree::pages())
                QVERIFY(Tree::read(tree.root + p).contains(QByteArray(" word " + link)));
    }

    // Two names that read the same, one UTF-8 and one Windows-1251: two
    // entries, each listed, shown alike and written by its own bytes, in
    // one folder, in two folders, and as two folders of the same name.
    void namesThatReadTheSame_data() {
        // cp1251::encode gives the Windows-1251 bytes of the same word that toUtf8 gives in UTF-8,
        // so each pair differs on disk but reads alike.
        QTest::addColumn<QList<QByteArray>>("pages");
        QTest::addColumn<QStringList>("shown");
        const QByteArray utf8 = QStringLiteral("Новости").toUtf8();
        const QByteArray win = cp1251::encode(u"Новости");
        const QByteArray dokUtf8 = QStringLiteral("ДОК").toUtf8();
        const QByteArray dokWin = cp1251::encode(u"ДОК");
        QTest::newRow("one folder") << QList<QByteArray>{utf8 + ".htm", win + ".htm"}
                                    << QStringList{"Новости.htm", "Новости.htm"};
        QTest::newRow("two folders") << QList<QByteArray>{"a/" + utf8 + ".htm", "b/" + win + ".htm"}
                                     << QStringList{"a/Новости.htm", "b/Новости.htm"};
        // Two folders whose names read alike. The Windows-1251 one holds two pages, so the loop
        // below reaches it twice.
        QTest::newRow("two folders of one name")
            << QList<QByteArray>{dokUtf8 + "/x.htm", dokWin + "/x.htm", dokWin + "/y.htm"}
            << QStringList{"ДОК/x.htm", "ДОК/x.htm", "ДОК/y.htm"};
    }
    void namesThatReadTheSame() {
        QFETCH(QList<QByteArray>, pages);
        QFETCH(QStringList, shown);
#ifdef VERDAKS_FILEIO_QT
        QSKIP("the portable file operations are for Windows, whose names are never bytes");
#endif
        using Tree = test::Cp1251Tree;
        QTemporaryDir dir;
        const auto cleanup = qScopeGuard([&] { Tree::clear(dir.path()); });
        const QByteArray root = QFile::encodeName(dir.path()) + "/site/";
        // The site root is made with ::mkdir from bytes, like every name inside it.
        QCOMPARE(::mkdir(root.constData(), 0755), 0);
        for (const QByteArray& p : pages) {
            // Makes each folder on the path, one prefix per slash; for "a/" + name it makes root +
            // "a". When the folder already exists, mkdir fails and the loop simply goes on.
            for (qsizetype slash = p.indexOf('/'); slash >= 0; slash = p.indexOf('/', slash + 1))
                ::mkdir(QByteArray(root + p.left(slash)).constData(), 0755);
            Tree::write(root + p, "<title>t</title> word");
        }
        MainState state;
        applyDefaults(state, dir.path() + "/root/");
        state.sourceFolder = state.outputFolder = filename::pathFromDisk(root);
        FileListSet lists;
        lists.file1.setFolder(state.sourceFolder, {true, state.outputFolder});
        QStringList listed;
        for (const QString& e : lists.file1.entries())
            listed << filename::shown(e);
        QCOMPARE(listed, shown);
        lists.file1.selectAll();
        Recorder ui;
        state.currentMode = Mode::ReplaceText;
        pressProcessButton(state, ui, "word", "WORD");
        const RunResult r = runBatch(state, lists, ui);
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(r.failures.isEmpty());
        // Each page counts once: the three rows give two, two and three changed files.
        QCOMPARE(state.changedCount, int(pages.size()));
        // Each file, reached by its own bytes, now reads WORD.
        for (const QByteArray& p : pages)
            QCOMPARE(Tree::read(root + p), QByteArray("<title>t</title> WORD"));
    }

    // Stopped before the third page: two pages done whole, the rest as they
    // were, the summary says so; a site map is not written from part of the
    // pages; lower-case names leave the folders as they are.
    void stoppedRuns_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("replace") << 0;
        QTest::newRow("lower names") << 5;
        QTest::newRow("site map") << 7;
    }
    void stoppedRuns() {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const auto tree = test::SiteTree::make(dir.path());
        MainState state;
        applyDefaults(state, dir.path() + "/root/");
        state.sourceFolder = state.outputFolder = tree.root;
        FileListSet lists;
        lists.file1.setFolder(tree.root, {true, tree.root});
        lists.file1.selectAll();
        Recorder ui;
        // The third stop question stops the run, so two of the tree's eight files are done.
        ui.stopAt = 2;
        state.currentMode = Mode(mode);
        pressProcessButton(state, ui, "word", "WORD");
        const RunResult r = runBatch(state, lists, ui);
        QVERIFY(r.stopped);
        // Every progress entry carries /8/, the total; two such entries mean two files were
        // handled before the stop.
        QCOMPARE(ui.events.filter("/8/").size(), 2);
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(ui.messages[0].icon, MessageIcon::Warning);
        // A stopped map run writes no map at all and ends with MapStopped instead of a summary.
        if (mode == 7) {
            QCOMPARE(r.end, RunEnd::MapStopped);
            QVERIFY(!QFileInfo::exists(tree.root + "sitemap.html"));
            return;
        }
        QCOMPARE(r.end, RunEnd::Summary);
        // Eight files less the two done leaves six not looked at, the number the summary ends
        // with.
        QVERIFY(ui.messages[0].text.endsWith("\r\n\r\nОбработка остановлена, не просмотрено файлов -  6"));
        if (mode == 0) {
            // The two done files are the first two in File1's order. The six never looked at go to
            // file3[0].
            QCOMPARE(lists.file2[0].selectedEntries(), (QStringList{"b.htm", "Docs/A.htm"}));
            QCOMPARE(lists.file3[0].selectedCount(), 6);
            QVERIFY(readBytes(tree.root + "Docs/A.htm").contains("WORD"));
            QVERIFY(readBytes(tree.root + "docs/b.htm").contains("word"));
        } else {
            QVERIFY(QFileInfo::exists(tree.root + "Docs/a.htm"));
            QVERIFY(QFileInfo::exists(tree.root + "Ru/Deep/Other.HTM"));
        }
    }

    // A stop asked while a pattern searches a page (from another thread,
    // as the window's "Остановить" and a signal come) ends the run there:
    // that page is left as it was and counts as not looked at, as the pages
    // after it; it is no failure.
    void stoppedDuringASearch_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("find") << int(Mode::FindText);
        QTest::newRow("replace") << int(Mode::ReplaceText);
    }
    void stoppedDuringASearch() {
        QFETCH(int, mode);
        // Some minutes of work for the pattern unbounded, at each place
        // under PCRE2's limit for one place.
        const QByteArray hard = QByteArray(QByteArray(20, 'a') + "c\r\n").repeated(20'000) + "b";
        // 1.htm and 3.htm match at once; only 2.htm is slow.
        Fixture f({{"1.htm", "aab"}, {"2.htm", hard}, {"3.htm", "aab"}});
        f.select({"1.htm", "2.htm", "3.htm"});
        // Flags the first poll of stopPending, then answers with whatever the other thread has
        // set.
        struct StoppingUi : Recorder {
            std::atomic<bool> searching{false}, stop{false};
            bool stopPending() override {
                searching = true;
                return stop.load();
            }
        } ui;
        // Spins until the run first polls, then sets stop. The search must notice it without
        // finishing first.
        std::thread stopper([&] {
            while (!ui.searching)
                std::this_thread::yield();
            ui.stop = true;
        });
        f.state.currentMode = Mode(mode);
        f.state.matchRule = {false, true};
        const QString pattern = QStringLiteral("(?:a|a){1,24}b");
        // Find takes the pattern from the second box; replace takes it from the first, with x as
        // the replacement.
        if (mode == int(Mode::FindText))
            pressProcessButton(f.state, ui, QString(), pattern);
        else
            pressProcessButton(f.state, ui, pattern, "x");
        const RunResult r = runBatch(f.state, f.lists, ui);
        // Joined before any check: a QCOMPARE that returns early would otherwise destroy a
        // joinable std::thread, which ends the program.
        stopper.join();
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(r.stopped);
        QVERIFY(r.failures.isEmpty());
        // 1.htm was done before the stop. 2.htm, stopped midway, and 3.htm, never reached, are
        // both not processed, which gives the 2 in the summary.
        QCOMPARE(f.marked(f.lists.file2[mode]), QStringList({"1.htm"}));
        QCOMPARE(f.marked(f.lists.file3[mode]), QStringList({"2.htm", "3.htm"}));
        QVERIFY(ui.messages[0].text.endsWith("\r\n\r\nОбработка остановлена, не просмотрено файлов -  2"));
        QCOMPARE(readBytes(f.folder + "2.htm"), hard);
    }

    void siteMapHtml() {
        // A title in single-byte Cyrillic, no title, only a line break, nothing at all, and a
        // title split over a line.
        Fixture f({{"index.htm", "<html><TITLE>\xC3\xEB\xE0\xE2\xED\xE0\xFF</TITLE>"},
                   {"none.htm", "<p>no title</p>\r\n"},
                   {"blank.htm", "\r\n"},
                   {"zero.htm", ""},
                   {"two.htm", "<title>a\r\nb</title>"}});
        f.lists.file1.selectAll();
        f.state.siteAddress = QStringLiteral("http://www.example.org/");
        // The map's head and foot come from the state's saved texts for mode 7, not from the texts
        // given to the press.
        f.state.firstTextByMode[7] = QStringLiteral("<h>\r\n");
        f.state.secondTextByMode[7] = QStringLiteral("</h>\r\n");
        const RunResult r = f.run(7, QStringLiteral("not used"), QStringLiteral("not used"));
        QCOMPARE(r.end, RunEnd::Summary);
        // In name order. A page with no title is listed by its file name, the split title is
        // joined into ab, and blank.htm and zero.htm get no line.
        QCOMPARE(
            readBytes(f.folder + "sitemap.html"),
            QByteArray(
                "<h>\r\n"
                "<p><a href=\"http://www.example.org/index.htm\">\xC3\xEB\xE0\xE2\xED\xE0\xFF</a></p>\r\n"
                "<p><a href=\"http://www.example.org/none.htm\">none.htm</a></p>\r\n"
                "<p><a href=\"http://www.example.org/two.htm\">ab</a></p>\r\n"
                "</h>\r\n"));
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Information);
        // Five files, five selected, one without a title: none.htm, which is also the only mark in
        // file2[7].
        QCOMPARE(
            f.ui.messages[0].text,
            QStringLiteral("Карта сайта создана в файле \"") + f.folder +
                QStringLiteral("sitemap.html\"\r\n   всего файлов в папке -  5\r\n   из них выбрано -  5\r\n"
                               "   не содержат <title> -  1\r\n"));
        QCOMPARE(f.marked(f.lists.file2[7]), (QStringList{"none.htm"}));
    }

    void siteMapUrlList() {
        Fixture f({{"a.htm", "x"}, {"b.htm", "y"}, {"z.htm", ""}});
        f.lists.file1.selectAll();
        // Format 1 writes a plain list of addresses to urllist.txt.
        f.state.siteMapFormat = 1;
        f.state.siteAddress = QStringLiteral("http://www.example.org");
        f.run(7, QString(), QString());
        QCOMPARE(
            readBytes(f.folder + "urllist.txt"),
            QByteArray(
                "http://www.example.org\r\nhttp://www.example.orga.htm\r\nhttp://www.example.orgb.htm\r\n"));
        QCOMPARE(f.ui.messages[0].text, QStringLiteral("Карта сайта создана в файле \"") + f.folder +
                                            QStringLiteral("urllist.txt\"\r\n   всего файлов в папке -  3\r\n"
                                                           "   карта создана из  3 файлов\r\n"));
        // This format puts nothing in file2[7], and all three selected files are marked in
        // file3[7].
        QCOMPARE(f.lists.file2[7].selectedCount(), 0);
        QCOMPARE(f.lists.file3[7].selectedCount(), 3);
    }

    // An unclosed title stops the run: no map, no summary, earlier map kept.
    void siteMapTitleError() {
        // a.htm is well formed, b.htm opens a title it never closes, c.htm has none, and an
        // earlier map is already there.
        Fixture f({{"a.htm", "<title>A</title>"},
                   {"b.htm", "<title>B"},
                   {"c.htm", "none"},
                   {"sitemap.html", "old map"}});
        f.lists.file1.selectAll();
        const RunResult r = f.run(7, QString(), QString());
        QCOMPARE(r.end, RunEnd::TitleError);
        QCOMPARE(readBytes(f.folder + "sitemap.html"), QByteArray("old map"));
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(f.ui.messages[0].title, QStringLiteral("           Критическая ошибка"));
        QCOMPARE(f.ui.messages[0].text,
                 QStringLiteral("В файле \"b.htm\" не найден закрывающий тег </title>\r\n\r\n"
                                "Устраните ошибку в тексте файла и повторите создание карты сайта."));
        QCOMPARE(f.ui.events.last(), QStringLiteral("close"));
        // Only progress entries contain a slash, so two of them mean the run got no further than
        // b.htm.
        QCOMPARE(f.ui.events.filter(QStringLiteral("/")).size(), 2);  // c.htm was never reached
    }

    // A map that cannot be written is an error, never "created".
    void siteMapNotWritten() {
        Fixture f({{"a.htm", "<title>A</title>"}});
        f.lists.file1.selectAll();
        // A folder that does not exist, so the map file cannot be created.
        f.state.outputFolder = f.folder + QStringLiteral("missing/");
        const RunResult r = f.run(7, QString(), QString());
        QCOMPARE(r.end, RunEnd::MapNotWritten);
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Error);
        QVERIFY(!f.ui.messages[0].text.contains(QStringLiteral("создана в файле")));
    }

    // sitemap.xml: every selected page with a byte in it, by its escaped
    // address and its time; an empty file is left out and the summary says so.
    void siteMapXml() {
        // Names that need escaping in a URL or in XML, an empty file, and one file left
        // unselected.
        Fixture f({{"a.htm", "<title>A</title>"},
                   {"my page.htm", "x"},
                   {"R&D.htm", "y"},
                   {"Привет.htm", "z"},
                   {"zero.htm", ""},
                   {"unselected.htm", "u"}});
        f.select({"a.htm", "my page.htm", "R&D.htm", "Привет.htm", "zero.htm"});
        // A fixed UTC time on a.htm, so that its lastmod line can be compared byte for byte.
        const QDateTime when(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QFile a(f.folder + "a.htm");
        QVERIFY(a.open(QIODevice::ReadWrite) && a.setFileTime(when, QFileDevice::FileModificationTime));
        a.close();
        f.state.siteMapFormat = 2;
        // A path after the host, which every loc keeps.
        f.state.siteAddress = QStringLiteral("https://www.example.org/docs/");
        const RunResult r = f.run(7, QString(), QString());
        QCOMPARE(r.end, RunEnd::Summary);
        const QByteArray map = readBytes(f.folder + "sitemap.xml");
        QVERIFY(
            map.startsWith(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n"
                                      "  <url>\r\n    <loc>https://www.example.org/docs/a.htm</loc>\r\n"
                                      "    <lastmod>2025-03-04T05:06:07+00:00</lastmod>\r\n  </url>\r\n")));
        QStringList locs;
        for (const QByteArray& line : map.split('\n'))
            if (line.contains("<loc>"))
                locs << QString::fromUtf8(line.trimmed());
        // The space becomes %20 and the ampersand becomes &amp;, and the Cyrillic name is
        // percent-encoded UTF-8. zero.htm and unselected.htm are absent.
        QCOMPARE(locs,
                 (QStringList{
                     "<loc>https://www.example.org/docs/a.htm</loc>",
                     "<loc>https://www.example.org/docs/my%20page.htm</loc>",
                     "<loc>https://www.example.org/docs/R&amp;D.htm</loc>",
                     "<loc>https://www.example.org/docs/%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82.htm</loc>"}));
        QCOMPARE(map.count("<lastmod>"), 4);
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Information);
        QCOMPARE(f.ui.messages[0].title,
                 QStringLiteral("        Результат обработки                          "));
        // Six files, five selected: four in the map and one left out as empty.
        QCOMPARE(
            f.ui.messages[0].text,
            QStringLiteral("Карта сайта создана в файле \"") + f.folder +
                QStringLiteral("sitemap.xml\"\r\n   всего файлов в папке -  6\r\n   из них выбрано -  5\r\n"
                               "   в карте страниц -  4\r\n   не вошли в карту -  1:\r\n"
                               "      пустые файлы -  1\r\n"));
        // The map's two lists: nothing in file2[7], all five selected in file3[7]. outputPath
        // names the map that was written.
        QCOMPARE(f.lists.file2[7].selectedCount(), 0);
        QCOMPARE(f.lists.file3[7].selectedCount(), 5);
        QCOMPARE(f.state.outputPath, f.folder + "sitemap.xml");
    }

    // An address that cannot start a valid URL stops a sitemap.xml run before
    // anything is read or written; the other formats take it as they did.
    void siteMapXmlAddressCheck() {
        Fixture f({{"a.htm", "x"}});
        f.lists.file1.selectAll();
        // No scheme: the other formats take it, sitemap.xml does not.
        f.state.siteAddress = QStringLiteral("www.example.org");
        f.state.siteMapFormat = 2;
        const RunResult r = f.run(7, QString(), QString());
        QCOMPARE(r.end, RunEnd::BadSiteAddress);
        // There is no progress entry between show and message, so the check ended the run before
        // any page was read.
        QCOMPARE(f.ui.events, (QStringList{"show", "message", "close"}));
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Error);
        QCOMPARE(f.ui.messages[0].title, QStringLiteral("           Ошибка обработки"));
        QCOMPARE(f.ui.messages[0].text,
                 QStringLiteral("Карта sitemap.xml не создана: неверный адрес сайта \"www.example.org\"\r\n"
                                "(адрес должен начинаться с http:// или https:// и имени сайта).\r\n\r\n"
                                "Введите адрес своего сайта в формате\r\nhttp://адрес/ или https://адрес/"));
        QCOMPARE(allNames(f.folder), (QStringList{"a.htm"}));
        QCOMPARE(f.lists.file3[7].selectedCount(), 0);
        // Formats 0 and 1 accept the same address, and each writes its map.
        for (const int format : {0, 1}) {
            f.state.siteMapFormat = int16_t(format);
            QCOMPARE(f.run(7, QString(), QString()).end, RunEnd::Summary);
        }
        // urllist.txt repeats the address as given, joined to a.htm with nothing in between.
        QCOMPARE(readBytes(f.folder + "urllist.txt"),
                 QByteArray("www.example.org\r\nwww.example.orga.htm\r\n"));
    }

    // Above the limit of one file: the parts and the index, and a summary
    // that says where the pages went.
    void siteMapXmlSplit() {
        // Five pages, and an older third part that the run must replace.
        Fixture f({{"1.htm", "x"},
                   {"2.htm", "x"},
                   {"3.htm", "x"},
                   {"4.htm", "x"},
                   {"5.htm", "x"},
                   {"sitemap3.xml", "older map"}});
        f.lists.file1.selectAll();
        f.state.siteMapFormat = 2;
        f.state.siteAddress = QStringLiteral("http://www.example.org/");
        // A first limit of two splits five pages into files of 2, 2 and 1. The limits are reset
        // right after the run so that no later test meets them.
        sitemapxml::setRunLimits({2, 1 << 20});
        const RunResult r = f.run(7, QString(), QString());
        sitemapxml::setRunLimits({});
        QCOMPARE(r.end, RunEnd::Summary);
        QCOMPARE(readBytes(f.folder + "sitemap1.xml").count("<loc>"), 2);
        QCOMPARE(readBytes(f.folder + "sitemap2.xml").count("<loc>"), 2);
        // The older sitemap3.xml is written over with the last part's single page.
        QCOMPARE(readBytes(f.folder + "sitemap3.xml").count("<loc>"), 1);
        const QByteArray index = readBytes(f.folder + "sitemap.xml");
        QVERIFY(index.contains("<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"));
        // The index lists the three parts, each by its address under the site address.
        QCOMPARE(index.count("<sitemap>"), 3);
        QVERIFY(index.contains("<loc>http://www.example.org/sitemap3.xml</loc>"));
        QVERIFY(f.ui.messages[0].text.endsWith(
            QStringLiteral("   в карте страниц -  5\r\n"
                           "   страницы записаны в файлы sitemap1.xml - sitemap3.xml,\r\n"
                           "   а в файле sitemap.xml - их список\r\n")));
    }

    // Nothing to map is said, and no file is written; nor is a map that
    // cannot be written reported as made.
    void siteMapXmlNotWritten() {
        Fixture f({{"a.htm", ""}, {"b.htm", "x"}});
        f.select({"a.htm"});
        f.state.siteMapFormat = 2;
        f.state.siteAddress = QStringLiteral("http://www.example.org/");
        // With only the empty a.htm selected nothing can be mapped: NothingToMap, an Error, and no
        // map file in the folder.
        QCOMPARE(f.run(7, QString(), QString()).end, RunEnd::NothingToMap);
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Error);
        QCOMPARE(
            f.ui.messages[0].text,
            QStringLiteral("Карта sitemap.xml не создана: ни одна из выбранных страниц\r\n"
                           "не может войти в карту.\r\n   выбрано файлов -  1\r\n      пустые файлы -  1"));
        QCOMPARE(allNames(f.folder), (QStringList{"a.htm", "b.htm"}));

        // b.htm is marked beside a.htm, so this time there is a page to map, but the output folder
        // does not exist.
        f.select({"b.htm"});
        f.state.outputFolder = f.folder + QStringLiteral("missing/");
        // Cleared so that messages[0] is this run's message.
        f.ui.messages.clear();
        QCOMPARE(f.run(7, QString(), QString()).end, RunEnd::MapNotWritten);
        QCOMPARE(f.ui.messages.size(), 1);
        QCOMPARE(f.ui.messages[0].icon, MessageIcon::Error);
        QVERIFY(f.ui.messages[0].text.startsWith(
            QStringLiteral("Карта сайта не создана: не удалось записать файл \"") + f.folder +
            QStringLiteral("missing/sitemap.xml\"")));
    }

    // Bytes that are not Windows-1251 text survive wherever nothing changed
    // (NULs too, after the first 8,000 bytes, where they no longer make the
    // file one that is no text).
    void binaryBytesSurvive() {
        // kTextLookBytes of plain text come first, so that the NULs after them lie past the
        // stretch the run checks for NULs.
        QByteArray binary(kTextLookBytes, 'x');
        // 37 is odd, so i*37 mod 256 passes through all 256 byte values in every 256 steps (0, 37,
        // 74, ...). 4096 steps give each value, NUL included, 16 times.
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 37) & 0xFF));
        binary.replace("\r", "");  // no lone CR, so the reading rule keeps every byte
        // The text to replace sits at the end, after the binary stretch.
        binary += "MARK\x98\0tail";
        Fixture f({{"bin.htm", binary}});
        f.select({"bin.htm"});
        f.run(0, QStringLiteral("MARK"), QStringLiteral("mark"));
        // Only MARK changes. Every other byte stays, the lone LFs from the loop among them.
        QByteArray expected = binary;
        expected.replace("MARK", "mark");
        QCOMPARE(readBytes(f.folder + "bin.htm"), expected);
    }

    void listMustShowTheSourceFolder() {
        Fixture f({{"a.htm", "x"}});
        f.select({"a.htm"});
        // The state's source folder moves to a subfolder after File1 was filled, so File1 no
        // longer shows it.
        f.state.sourceFolder = f.folder + QStringLiteral("other/");
        const RunResult r = f.run(0, QStringLiteral("x"), QStringLiteral("y"));
        // ListOutOfDate, with a.htm neither read nor written.
        QCOMPARE(r.end, RunEnd::ListOutOfDate);
        QCOMPARE(readBytes(f.folder + "a.htm"), QByteArray("x"));
    }
};

// Runs the test slots without creating an application object.
QTEST_APPLESS_MAIN(TestBatchRun)
#include "test_batchrun.moc"
