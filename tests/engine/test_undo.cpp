#include "../silentui.h"
#include "../testfiles.h"
#include "../treefixture.h"
#include "engine/batchrun.h"
#include "engine/mainstate.h"
#include "engine/preview.h"
#include "engine/sitemapxml.h"
#include "engine/undojournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace verdaks;
using verdaks::test::readBytes;
using verdaks::test::snapshot;
using verdaks::test::writeBytes;

namespace {

struct SilentUi : test::SilentUi {
    int stopAt = -1;  // the file (from 0) before which the process is killed
    int asked = 0;
    bool stopRequested() override {
        if (asked++ == stopAt)
            ::raise(SIGKILL);
        return false;
    }
};

// One site (flat or a tree), its state and lists, and a journal of its own.
struct Site {
    QTemporaryDir dir;
    QString source, output, base;
    MainState state;
    FileListSet lists;
    SilentUi ui;
    undo::Store store;

    explicit Site(bool tree, bool elsewhere, undo::Limits limits = {})
        : store(dir.path() + "/data/verdaks/undo", limits) {
        base = dir.path() + "/";
        if (tree) {
            source = test::SiteTree::make(dir.path()).root;
        } else {
            source = base + "site/";
            QDir().mkpath(source);
            writeBytes(source + "Index.htm", "<title>Home</title> word <A HREF=\"Pages/A.HTM\">a</A>");
            writeBytes(source + "B.HTM", "<html><title>Bee</title> word word</html>");
            writeBytes(source + "c.htm", "<title>nothing here</title>");
        }
        output = elsewhere ? base + "out/" : source;
        QDir().mkpath(output);
        applyDefaults(state, base + "root/");
        state.sourceFolder = source;
        state.outputFolder = output;
        state.siteAddress = "http://example.ru/";
        relist(tree);
    }
    void relist(bool tree) {
        lists.file1.setScope({tree, output});
        lists.file1.setFolder(source);
        lists.file1.selectAll();
    }
    RunResult run(Mode mode, int format = 0, const QString& text1 = "word", const QString& text2 = "WORD") {
        undo::JournalRecorder recorder(store);
        RunOptions options;
        options.recorder = &recorder;
        state.currentMode = mode;
        state.siteMapFormat = int16_t(format);
        pressProcessButton(state, ui, text1, mode == Mode::DeleteText ? text1 : text2);
        return runBatch(state, lists, ui, options);
    }
    QMap<QString, QByteArray> files() const { return snapshot(base.chopped(1) + "/"); }
    // The whole folder but the journal's.
    QMap<QString, QByteArray> site() const {
        QMap<QString, QByteArray> s = files();
        s.removeIf([](auto it) { return it.key().startsWith("data"); });
        return s;
    }
    // Undoes the newest run of the source folder through a store opened anew.
    undo::UndoOutcome undoLast() {
        undo::Store again(store.folder(), store.limits());
        const QList<undo::RunInfo> runs = again.undoable(source);
        if (runs.isEmpty())
            return {{-1, "nothing to undo"}, 0, 0, {}};
        return again.undo(runs.first());
    }
};

QStringList names(const QList<undo::LeftAlone>& left) {
    QStringList out;
    for (const undo::LeftAlone& l : left)
        out << l.name + " - " + l.reason;
    return out;
}

}  // namespace

class TestUndo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every writing mode, in place and into another folder, flat and over a
    // tree: the undo gives back exactly the bytes, names, folders and
    // permissions there were, and the undo of the undo what the run left.
    void everyModeUndone_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("tree");
        QTest::addColumn<bool>("elsewhere");
        const QList<std::pair<int, int>> modes = {
            {0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}, {7, 1}, {7, sitemapxml::kFormat}};
        for (const auto& [mode, format] : modes)
            for (bool tree : {false, true})
                for (bool elsewhere : {false, true})
                    QTest::addRow("mode %d/%d%s%s", mode, format, tree ? ", tree" : "",
                                  elsewhere ? ", output folder" : "")
                        << mode << format << tree << elsewhere;
    }
    void everyModeUndone() {
        QFETCH(int, mode);
        QFETCH(int, format);
        QFETCH(bool, tree);
        QFETCH(bool, elsewhere);
        Site s(tree, elsewhere);
        if (mode == 7)  // a map the run replaces comes back
            writeBytes(s.output + (format == 1 ? "urllist.txt" : "sitemap.html"), "the old map");
        const auto before = s.site();
        const RunResult r = s.run(Mode(mode), format);
        QCOMPARE(r.end, RunEnd::Summary);
        const auto after = s.site();
        QVERIFY(after != before);
        const QList<undo::RunInfo> runs = s.store.undoable(s.source);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].mode, mode);
        QVERIFY(runs[0].files > 0);
        QVERIFY(runs[0].finished);

        const undo::UndoOutcome o = s.undoLast();
        QVERIFY2(!o.notStarted, qPrintable(o.notStarted.reason));
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        QCOMPARE(s.site(), before);

        // The undo is a run of its own: taken back, the run's result returns.
        const QList<undo::RunInfo> now = s.store.undoable(s.source);
        QCOMPARE(now.size(), 1);
        QCOMPARE(now[0].mode, -1);
        const undo::UndoOutcome again = s.undoLast();
        QVERIFY2(again.leftAlone.isEmpty(), qPrintable(names(again.leftAlone).join('\n')));
        QCOMPARE(s.site(), after);
        // And the run can be undone again.
        QCOMPARE(s.store.undoable(s.source).first().mode, -1);
        s.undoLast();
        QCOMPARE(s.site(), before);
    }

    // A sitemap.xml of one file after a map in parts: the parts the earlier
    // map of this program wrote and the new one no longer names go, told
    // by a dry run as they would go, and an undo brings them back. A file of
    // such a name that the earlier index does not name, or that no longer
    // holds one of our parts, stays.
    void shrunkMapRemovesItsStaleParts() {
        Site s(false, false);
        sitemapxml::setRunLimits({.maxUrls = 1});
        const auto limits = qScopeGuard([] { sitemapxml::setRunLimits({}); });
        QCOMPARE(s.run(Mode::SiteMap, sitemapxml::kFormat).end, RunEnd::Summary);
        for (const char* part : {"sitemap1.xml", "sitemap2.xml", "sitemap3.xml"})
            QVERIFY(readBytes(s.source + part).contains("<urlset"));
        const QByteArray unnamed = readBytes(s.source + "sitemap1.xml");
        writeBytes(s.source + "sitemap9.xml", unnamed);  // named by no index
        writeBytes(s.source + "sitemap3.xml", "<urlset>the user's own</urlset>");
        QFile::remove(s.source + "B.HTM");
        QFile::remove(s.source + "c.htm");
        s.lists.file1.reread();
        s.lists.file1.selectAll();
        QCOMPARE(s.lists.file1.entries(), QStringList{"Index.htm"});
        const auto before = s.site();

        PreviewRecorder planned;
        RunOptions dry;
        dry.recorder = &planned;
        dry.dryRun = true;
        s.state.currentMode = Mode::SiteMap;
        pressProcessButton(s.state, s.ui, {}, {});
        QCOMPARE(runBatch(s.state, s.lists, s.ui, dry).end, RunEnd::Summary);
        QStringList lines;
        for (const PreviewChange& c : planned.changes())
            lines << preview::changeLine(c, planned.order());
        QCOMPARE(lines, (QStringList{"sitemap.xml", "sitemap1.xml (удаляется)", "sitemap2.xml (удаляется)"}));
        QCOMPARE(s.site(), before);

        const RunResult r = s.run(Mode::SiteMap, sitemapxml::kFormat);
        QCOMPARE(r.end, RunEnd::Summary);
        QVERIFY(r.failures.isEmpty());
        QVERIFY2(s.ui.messages.last().contains("удалены части прежней карты, которых нет в новой -  2: "
                                               "sitemap1.xml, sitemap2.xml"),
                 qPrintable(s.ui.messages.last()));
        QVERIFY(readBytes(s.source + "sitemap.xml").contains("<urlset"));
        QVERIFY(!QFileInfo::exists(s.source + "sitemap1.xml"));
        QVERIFY(!QFileInfo::exists(s.source + "sitemap2.xml"));
        QCOMPARE(readBytes(s.source + "sitemap3.xml"), QByteArray("<urlset>the user's own</urlset>"));
        QCOMPARE(readBytes(s.source + "sitemap9.xml"), unnamed);

        const undo::UndoOutcome o = s.undoLast();
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        QCOMPARE(s.site(), before);
    }

    // What changed after the run stays as it is, and is named with the reason.
    void laterChangesLeftAlone() {
        Site s(false, false);
        QCOMPARE(s.run(Mode::InsertAtStart).end, RunEnd::Summary);
        writeBytes(s.source + "Index.htm", "edited by hand");
        QFile::remove(s.source + "c.htm");
        const undo::UndoOutcome o = s.undoLast();
        // Taken back from the last file to the first.
        QCOMPARE(names(o.leftAlone),
                 (QStringList{"Index.htm - изменён после обработки", "c.htm - удалён после обработки"}));
        QCOMPARE(o.restored, 1);
        QCOMPARE(readBytes(s.source + "Index.htm"), QByteArray("edited by hand"));
        QCOMPARE(readBytes(s.source + "B.HTM"), QByteArray("<html><title>Bee</title> word word</html>"));
        bool warning = false;
        const QString text = undo::messages::undoSummaryText(s.store.allRuns().first(), o, &warning);
        QVERIFY(warning);
        QVERIFY2(text.contains("\"Index.htm\" - изменён после обработки"), qPrintable(text));

        // A renamed file whose old name was taken since keeps its new name.
        Site n(false, false);
        QCOMPARE(n.run(Mode::LowercaseFileNames).end, RunEnd::Summary);
        writeBytes(n.source + "B.HTM", "a new file of the old name");
        const undo::UndoOutcome m = n.undoLast();
        QCOMPARE(names(m.leftAlone), QStringList{"B.HTM - прежнее имя \"B.HTM\" занято"});
        QCOMPARE(m.restored, 1);
        QVERIFY(QFileInfo::exists(n.source + "Index.htm"));
        QVERIFY(QFileInfo::exists(n.source + "b.htm"));
    }

    // The list of a folder: newest first, each run once, the undone left out,
    // another folder's runs not shown.
    void listing() {
        Site s(false, false);
        Site other(false, false);
        QCOMPARE(s.run(Mode::ReplaceText).end, RunEnd::Summary);
        QCOMPARE(s.run(Mode::InsertAtEnd).end, RunEnd::Summary);
        QCOMPARE(s.run(Mode::FindText).end, RunEnd::Summary);  // writes nothing, no journal
        s.run(Mode::ReplaceText, 0, "absent", "x");            // changes nothing, no journal
        QList<undo::RunInfo> runs = s.store.undoable(s.source);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].mode, int(Mode::InsertAtEnd));
        QCOMPARE(runs[1].mode, int(Mode::ReplaceText));
        QCOMPARE(runs[0].files, 3);
        QCOMPARE(runs[1].files, 2);
        QVERIFY(runs[0].started >= runs[1].started);
        QVERIFY(s.store.undoable(other.source).isEmpty());
        QVERIFY(undo::messages::runLine(runs[1]).startsWith("замена текста от "));
        QVERIFY(undo::messages::runLine(runs[1]).endsWith(", файлов - 2"));
        s.undoLast();
        runs = s.store.undoable(s.source);
        QCOMPARE(runs.size(), 2);  // the undo, then the replace; the insert is undone
        QCOMPARE(runs[0].mode, -1);
        QCOMPARE(runs[1].mode, int(Mode::ReplaceText));
    }

    // Killed in the middle, between two files or between a change's journal
    // line and the change: undone as far as it went, nothing else touched.
    void killedRunUndone_data() {
        QTest::addColumn<int>("killAt");
        QTest::addColumn<bool>("inChange");
        QTest::newRow("before the second file") << 1 << false;
        QTest::newRow("before the third file") << 2 << false;
        QTest::newRow("after the second file's journal line") << 1 << true;
    }
    void killedRunUndone() {
        QFETCH(int, killAt);
        QFETCH(bool, inChange);
        Site s(false, false);
        const auto before = s.site();
        const pid_t child = ::fork();
        if (child == 0) {
            struct KillingRecorder : undo::JournalRecorder {
                using JournalRecorder::JournalRecorder;
                int at = -1, n = 0;
                fileio::Error before(const PlannedChange& c) override {
                    fileio::Error e = JournalRecorder::before(c);
                    if (n++ == at)
                        ::raise(SIGKILL);
                    return e;
                }
            } recorder(s.store);
            if (inChange)
                recorder.at = killAt;
            else
                s.ui.stopAt = killAt;
            RunOptions options;
            options.recorder = &recorder;
            s.state.currentMode = Mode::InsertAtStart;
            pressProcessButton(s.state, s.ui, "word", "NEW ");
            runBatch(s.state, s.lists, s.ui, options);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const auto killed = s.site();
        int changed = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            changed += killed.value(it.key()) != it.value();
        QCOMPARE(changed, killAt);
        const QList<undo::RunInfo> runs = s.store.undoable(s.source);
        QCOMPARE(runs.size(), 1);
        QVERIFY(!runs[0].finished);
        QCOMPARE(runs[0].files, killAt + int(inChange));  // the file it was at counts
        const undo::UndoOutcome o = s.undoLast();
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        QCOMPARE(o.restored, killAt);
        QCOMPARE(s.site(), before);
    }

    // The newest 20 runs are kept; the oldest go first.
    void runLimit() {
        Site s(false, false, {.runs = 3});
        QStringList made;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", QString::number(i)).end, RunEnd::Summary);
            made << s.store.allRuns().last().id;
        }
        QStringList kept;
        for (const undo::RunInfo& r : s.store.allRuns())
            kept << r.id;
        QCOMPARE(kept, made.mid(2));
        s.undoLast();
        QCOMPARE(readBytes(s.source + "c.htm"), QByteArray("<title>nothing here</title>0123"));
        // The undo is the newest run now, and the oldest went for it.
        QCOMPARE(s.store.allRuns().size(), 3);
        QCOMPARE(s.store.allRuns().first().id, made[3]);
        QCOMPARE(undo::Limits().runs, 20);
        QCOMPARE(undo::Limits().copiedBytes, qint64(2) << 30);
    }

    // Copies count against a cap: the oldest runs go to make room, and a run
    // whose own copies would pass it leaves the rest of its files unchanged.
    void copiedBytesCap() {
        // Each page is about 50 bytes; a run of all three copies about 130.
        Site s(false, false, {.runs = 20, .copiedBytes = 300, .links = false});
        for (int i = 0; i < 4; ++i)
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "x").end, RunEnd::Summary);
        QVERIFY(s.store.allRuns().size() < 4);
        const QByteArray c = readBytes(s.source + "c.htm");
        writeBytes(s.source + "c.htm", QByteArray(400, 'x'));
        const QByteArray b = readBytes(s.source + "B.HTM");
        const RunResult r = s.run(Mode::InsertAtEnd, 0, "w", "y");
        QCOMPARE(r.failures.size(), 1);
        QCOMPARE(r.failures[0].fileName, "c.htm");
        QVERIFY2(r.failures[0].reason.contains("в журнале отмены нет места"), qPrintable(r.failures[0].reason));
        QCOMPARE(readBytes(s.source + "c.htm"), QByteArray(400, 'x'));
        QCOMPARE(readBytes(s.source + "B.HTM"), b + "y");
        s.undoLast();
        QCOMPARE(readBytes(s.source + "B.HTM"), b);
        Q_UNUSED(c);
    }

    // A journal that cannot be written stops the run before any change.
    void journalNotWritable() {
        Site s(false, false);
        QDir().mkpath(s.base + "data/verdaks");
        writeBytes(s.base + "data/verdaks/undo", "a file where the journal's folder goes");
        const auto before = s.site();
        const RunResult r = s.run(Mode::ReplaceText);
        QCOMPARE(r.end, RunEnd::NotStarted);
        QCOMPARE(s.site(), before);
        QVERIFY(!s.ui.messages.isEmpty());
        QVERIFY2(s.ui.messages.last().startsWith("Обработка не начата"), qPrintable(s.ui.messages.last()));
        QVERIFY2(s.ui.messages.last().contains("журнал"), qPrintable(s.ui.messages.last()));
    }
};

QTEST_GUILESS_MAIN(TestUndo)
#include "test_undo.moc"
