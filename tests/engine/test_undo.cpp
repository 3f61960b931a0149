#include "../faults/faulttree.h"
#include "../silentui.h"
#include "../testfiles.h"
#include "../treefixture.h"
#include "engine/files/fileio_faults.h"
#include "engine/journal/undojournal.h"
#include "engine/maps/sitemapxml.h"
#include "engine/run/batchrun.h"
#include "engine/run/preview.h"
#include "engine/state/mainstate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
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
        if (runs.isEmpty()) {
            undo::UndoOutcome none;
            none.notStarted = {-1, "nothing to undo"};
            return none;
        }
        return again.undo(runs.first());
    }
};

// Every entry below folder (not followed into links) with its modification
// time, and for a link where it leads: the whole tree as a user sees it.
QMap<QString, QString> stamps(const QString& folder) {
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        out.insert(path.mid(folder.size()), QString::number(st.st_mtim.tv_sec) + '.' +
                                                QString::number(st.st_mtim.tv_nsec) + ' ' +
                                                QFileInfo(path).symLinkTarget());
    }
    return out;
}

// Gives every file below folder an old time of its own, as a site's pages have.
void ageFiles(const QString& folder) {
    qint64 second = 1500000000;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const struct timespec times[2] = {{time_t(second), 0}, {time_t(second), 123456789}};
        ::utimensat(AT_FDCWD, QFile::encodeName(it.next()).constData(), times, AT_SYMLINK_NOFOLLOW);
        second += 1000;
    }
}

// The entries of a store's folder (its runs), for "nothing left behind".
QStringList storeEntries(const undo::Store& store) {
    return QDir(store.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A folder beside the site's with the same pages (a second site).
QString anotherFolder(const Site& s, const QString& name) {
    const QString folder = s.base + name + "/";
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        writeBytes(folder + "Index.htm", "<title>Home</title> word <A HREF=\"Pages/A.HTM\">a</A>");
        writeBytes(folder + "B.HTM", "<html><title>Bee</title> word word</html>");
        writeBytes(folder + "c.htm", "<title>nothing here</title>");
    }
    return folder;
}

// The site's runs go to folder from now on.
void useFolder(Site& s, const QString& folder) {
    s.source = s.output = folder;
    s.state.sourceFolder = s.state.outputFolder = folder;
    s.relist(false);
}

// The runs' ids, oldest first (a list of undoable runs is newest first).
QStringList idsOf(const QList<undo::RunInfo>& runs, bool newestFirst = false) {
    QStringList ids;
    for (const undo::RunInfo& r : runs)
        ids << r.id;
    if (newestFirst)
        std::reverse(ids.begin(), ids.end());
    return ids;
}

// A fault hook for the duration of a scope.
struct Faults {
    explicit Faults(fileio::FaultHook hook) { fileio::setFaultHook(std::move(hook)); }
    ~Faults() { fileio::setFaultHook({}); }
};

QStringList names(const QList<undo::LeftAlone>& left) {
    QStringList out;
    for (const undo::LeftAlone& l : left)
        out << l.name + " - " + l.reason;
    return out;
}

// The folder the journal keeps old pages in at the top of a mount, for this user.
QString mountStoreName() { return ".verdaks-undo-" + QString::number(::geteuid()); }

// A site moved onto a file system of its own (a small tmpfs) at folder, or
// at its top: the journal then lies on another one than the site.
struct SiteOnOwnDisk {
    Site s;
    std::unique_ptr<faults::Tmpfs> disk;
    QString top;

    explicit SiteOnOwnDisk(bool atTop) : s(false, false) {
        top = s.base + "disk";
        QDir().mkpath(top);
#ifdef VERDAKS_FILEIO_QT
        return;  // the portable file operations keep every old page with the index
#endif
        disk = std::make_unique<faults::Tmpfs>(top, 4096);
        if (!mounted())
            return;
        const QString site = top + (atTop ? "/" : "/www/site/");
        QDir().mkpath(site);
        for (const QString& name : QDir(s.source).entryList(QDir::Files))
            QFile::copy(s.source + name, site + name);
        ageFiles(site);
        s.source = s.output = s.state.sourceFolder = s.state.outputFolder = site;
        s.relist(false);
    }
    bool mounted() const { return disk && disk->mounted(); }
    QString store() const { return top + "/" + mountStoreName(); }
    QString skipReason() const {
#ifdef VERDAKS_FILEIO_QT
        return "the portable file operations keep every old page with the journal's index";
#else
        return "a tmpfs cannot be mounted here (" + disk->why() +
               "): the journal's folder on the site's file system is not tested";
#endif
    }
    // The site's pages, without the journal's folder where it lies in the site.
    QMap<QString, QByteArray> pages() const {
        QMap<QString, QByteArray> p = snapshot(s.source);
        p.removeIf([](auto it) { return it.key().startsWith(mountStoreName()); });
        return p;
    }
    QByteArray index(const QString& id) const { return readBytes(s.store.folder() + "/" + id + "/index"); }
};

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
        QCOMPARE(undo::Limits().bytes, qint64(2) << 30);
    }

    // Copies count against a cap: the oldest runs go to make room, and a run
    // whose own copies would pass it leaves the rest of its files unchanged.
    void copiedBytesCap() {
        // Each page is about 50 bytes; a run of all three copies about 130.
        Site s(false, false, {.runs = 20, .bytes = 300, .links = false});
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

    // A site's runs are kept per source folder: two folders, 25 runs on
    // each (one after the other, as a user on two sites, or taking turns,
    // as a script over many folders), each keeps its newest 20; an undo is
    // a run of its folder and pushes out that folder's oldest alone.
    void eachFolderKeepsItsNewestRuns_data() {
        QTest::addColumn<bool>("taking_turns");
        QTest::newRow("one folder after the other") << false;
        QTest::newRow("taking turns") << true;
    }
    void eachFolderKeepsItsNewestRuns() {
        QFETCH(bool, taking_turns);
        Site s(false, false);
        const QStringList folders = {s.source, anotherFolder(s, "other")};
        QMap<QString, QStringList> made;  // each folder's runs, oldest first
        for (int i = 0; i < 50; ++i) {
            const QString& folder = folders[taking_turns ? i % 2 : i / 25];
            useFolder(s, folder);
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "x").end, RunEnd::Summary);
            made[folder] << s.store.undoable(folder).first().id;
        }
        for (const QString& folder : folders)
            QCOMPARE(idsOf(s.store.undoable(folder), true), made[folder].mid(5));
        QCOMPARE(s.store.allRuns().size(), 40);
        // The undo of the first folder's newest run.
        useFolder(s, folders[0]);
        const undo::UndoOutcome o = s.undoLast();
        QVERIFY(!o.notStarted);
        QCOMPARE(o.restored, 3);
        QStringList first = idsOf(s.store.allRuns());
        first.removeIf([&](const QString& id) { return made[folders[1]].contains(id); });
        QCOMPARE(first.size(), 20);
        QCOMPARE(first.mid(0, 19), made[folders[0]].mid(6));
        QCOMPARE(s.store.undoable(folders[0]).first().mode, -1);
        QCOMPARE(idsOf(s.store.undoable(folders[1]), true), made[folders[1]].mid(5));
    }

    // Over all folders the journal is bounded by its bytes (the copies and
    // the indexes: a hard link costs nothing, but every run's index does, so
    // that the runs of folders never used again do not stay for ever): past
    // the bound the oldest runs go first, whichever folder they are of.
    void theBoundOnBytesTakesTheOldestOfAnyFolder() {
        // One run's index, as every run below writes it (the same pages, in
        // folders whose names are as long).
        qint64 indexBytes = 0;
        {
            Site probe(false, false);
            useFolder(probe, anotherFolder(probe, "f0"));
            QCOMPARE(probe.run(Mode::InsertAtEnd, 0, "w", "x").end, RunEnd::Summary);
            indexBytes =
                QFileInfo(probe.store.folder() + "/" + probe.store.allRuns().first().id + "/index").size();
            QVERIFY(indexBytes > 0);
        }
        // Room for four runs and a half besides the one that starts.
        Site s(false, false, {.runs = 20, .bytes = 4 * indexBytes + indexBytes / 2});
        QStringList made;
        for (int folder = 0; folder < 6; ++folder) {
            useFolder(s, anotherFolder(s, "f" + QString::number(folder)));
            for (int run = 0; run < 2; ++run) {
                QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "x").end, RunEnd::Summary);
                made << s.store.undoable(s.source).first().id;
            }
            // A folder deleted since: its runs too go only by the bound.
            if (folder == 1)
                QVERIFY(QDir(s.source).removeRecursively());
        }
        QCOMPARE(idsOf(s.store.allRuns()), made.mid(7));
        qint64 kept = 0;
        for (const QString& id : made.mid(7, 4))
            kept += QFileInfo(s.store.folder() + "/" + id + "/index").size();
        QVERIFY(kept <= s.store.limits().bytes);
        // The newest runs still undo.
        QCOMPARE(s.undoLast().restored, 3);
    }

    // A run journaled by an older build (no count of the journal's own, and
    // kept among the user's 20 of all folders) is kept by the same rule as
    // the runs after it: another folder's runs do not push it out, and it
    // lists and undoes as before.
    void olderBuildsRunsStay() {
        Site s(false, false, {.runs = 3});
        const QString site = s.source;
        const auto before = snapshot(site);
        for (const char* text : {"1", "2"})
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", text).end, RunEnd::Summary);
        const QStringList ids = idsOf(s.store.allRuns());
        const QString index = s.store.folder() + "/" + ids[0] + "/index";
        QByteArray bytes = readBytes(index);
        const qsizetype at = bytes.indexOf("\nsequence\t");
        QVERIFY(at > 0);
        bytes.remove(at, bytes.indexOf('\n', at + 1) - at);
        writeBytes(index, bytes);
        QCOMPARE(s.store.allRuns().first().sequence, 0);
        useFolder(s, anotherFolder(s, "other"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "x").end, RunEnd::Summary);
        QCOMPARE(s.store.undoable(s.source).size(), 3);
        const QList<undo::RunInfo> back = s.store.stepsBack(site);
        QCOMPARE(idsOf(back, true), ids);
        for (const undo::RunInfo& run : back) {
            const undo::UndoOutcome o = s.store.undo(run);
            QVERIFY(!o.notStarted);
            QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        }
        QCOMPARE(snapshot(site), before);
        QCOMPARE(s.store.undoable(s.source).size(), 3);
    }

    // The rule the lists name.
    void keepRuleText() {
        QCOMPARE(undo::messages::keepRuleText(),
                 "Журнал отмены хранит последние обработки каждой папки, до 20;\r\n"
                 "когда в нём больше 2 ГиБ, первыми удаляются самые старые обработки любой папки.");
        QVERIFY(undo::messages::keepRuleText({.runs = 3, .bytes = 300 << 20}).contains("до 3;"));
        QVERIFY(undo::messages::keepRuleText({.runs = 3, .bytes = 300 << 20}).contains("больше 300 МиБ"));
        QVERIFY(undo::messages::keepRuleText({.runs = 3, .bytes = 300}).contains("больше 300 байт"));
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

    // Names, links and two maps over a tree, taken back newest first as the
    // window's list and --undo do: the tree comes back whole, every file's
    // bytes, name and modification time.
    void chainUndoneInOrder() {
        Site s(true, false);
        ageFiles(s.source);
        const auto before = s.site();
        const auto times = stamps(s.source);
        s.run(Mode::LowercaseFileNames);
        for (const Mode mode : {Mode::LowercaseLinks, Mode::SiteMap, Mode::SiteMap}) {
            s.relist(true);
            QCOMPARE(s.run(mode).end, RunEnd::Summary);
        }
        QCOMPARE(s.store.stepsBack(s.source).size(), 4);
        for (int step = 0; step < 4; ++step) {
            const QList<undo::RunInfo> back = s.store.stepsBack(s.source);
            QCOMPARE(back.size(), 4 - step);
            const undo::UndoOutcome o = s.store.undo(back.first());
            QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        }
        QCOMPARE(s.site(), before);
        QCOMPARE(stamps(s.source), times);
        // Each undo stays reachable as a redo, in the full list.
        QCOMPARE(s.store.undoable(s.source).size(), 4);
        QCOMPARE(s.store.undoable(s.source).first().mode, -1);
    }

    // Whatever was planted in the site after the run (a link out of it, a
    // folder swapped for a link) or in the journal (an entry naming a file
    // outside the run's folders), the undo changes nothing outside the
    // run's folders and names what it left.
    void undoStaysInTheRunsFolders_data() {
        QTest::addColumn<QString>("plant");
        QTest::newRow("page replaced by a link out") << "page link";
        QTest::newRow("folder replaced by a link out") << "folder link";
        QTest::newRow("journal entry outside") << "entry";
        QTest::newRow("journal entry with ..") << "dots";
    }
    void undoStaysInTheRunsFolders() {
        QFETCH(QString, plant);
        Site s(true, false);
        const QString outside = s.base + "secret/";
        QDir().mkpath(outside + "Deep");
        const bool names = plant == "folder link";
        s.run(names ? Mode::LowercaseFileNames : Mode::InsertAtStart, 0, "word", "NEW ");
        const QString page = s.source + "Ru/Index.HTM";
        QByteArray left;
        if (plant == "page link") {
            // The run's result, where the link leads: a hash cannot tell them apart.
            left = readBytes(page);
            writeBytes(outside + "x", left);
            QFile::remove(page);
            QVERIFY(QFile::link(outside + "x", page));
        } else if (names) {
            // Ru/Deep was renamed ru/deep; its files other.htm and ...: the
            // folder now leads to one holding files of the same names.
            const QString deep = s.source + "ru/deep";
            for (const QString& f : QDir(deep).entryList(QDir::Files)) {
                QFile::copy(deep + "/" + f, outside + "Deep/" + f);
                QFileInfo fi(deep + "/" + f);
                QFile(outside + "Deep/" + f).setFileTime(fi.lastModified(), QFileDevice::FileModificationTime);
            }
            QDir(deep).removeRecursively();
            QVERIFY(QFile::link(outside + "Deep", deep));
        } else {
            // The index names a file outside: the hash it gives is that file's.
            left = "root's own file";
            writeBytes(outside + "x", left);
            const QString index = s.store.folder() + "/" + s.store.allRuns().first().id + "/index";
            QByteArray journal = readBytes(index);
            const QByteArray target = plant == "entry" ? (outside + "x").toUtf8()
                                                       : (s.source + "Ru/../../secret/x").toUtf8();
            journal.replace((s.source + "Ru/Index.HTM").toUtf8(), target);
            QVERIFY(journal.contains(target));
            writeBytes(index, journal);
            // The same hash as the run's result would give: the entry's size
            // and hash are the outside file's.
            Q_UNUSED(target);
        }
        const auto outsideBefore = stamps(outside);
        QMap<QString, QByteArray> outsideBytes = snapshot(outside);
        const undo::UndoOutcome o = s.undoLast();
        QCOMPARE(snapshot(outside), outsideBytes);
        QCOMPARE(stamps(outside), outsideBefore);
        const QString all = ::names(o.leftAlone).join('\n');
        if (plant == "page link")
            QVERIFY2(all.contains("Ru/Index.HTM - не отменено: это ссылка на файл вне"), qPrintable(all));
        else if (names)
            QVERIFY2(all.contains("Ru/deep - не отменено: "), qPrintable(all));
        else if (plant == "entry")
            QVERIFY2(all.contains("путь вне папок обработки: запись журнала отклонена"), qPrintable(all));
        else
            QVERIFY2(all.contains("не отменено"), qPrintable(all));
    }

    // The journal's folders are its user's alone, whatever the umask; a run
    // folder another user owns or may write is never listed or used, and is
    // named once.
    void journalFoldersPrivate() {
        Site s(false, false);
        const mode_t mask = ::umask(0);
        s.run(Mode::InsertAtEnd);
        ::umask(mask);
        const QString id = s.store.allRuns().first().id;
        for (const QString& f : QStringList{s.store.folder(), s.store.folder() + "/" + id}) {
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(f).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
        }
        undo::Store::takeWarnings();
        // Another one's run folder (a copy of ours, newer), then ours opened to others.
        const QString planted = s.store.folder() + "/29990101-000000000-0000001-1";
        QVERIFY(QDir().mkpath(planted));
        QFile::copy(s.store.folder() + "/" + id + "/index", planted + "/index");
        QFile::copy(s.store.folder() + "/" + id + "/summary", planted + "/summary");
        QByteArray index = readBytes(planted + "/index");
        index.replace("sequence\t1", "sequence\t99");
        writeBytes(planted + "/index", index);
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(planted).constData(), 0777), 0);
        QCOMPARE(s.store.undoable(s.source).size(), 1);
        QCOMPARE(s.store.undoable(s.source).first().id, id);
        QCOMPARE(undo::Store::takeWarnings(), QStringList{planted + "/"});
        QCOMPARE(s.store.undoable(s.source).size(), 1);
        QVERIFY(undo::Store::takeWarnings().isEmpty());  // once
        QCOMPARE(::chmod(QFile::encodeName(s.store.folder() + "/" + id).constData(), 0757), 0);
        QVERIFY(s.store.undoable(s.source).isEmpty());
        QCOMPARE(undo::Store::takeWarnings().size(), 1);
    }

    // A run whose every write was refused leaves no run in the journal and
    // no link to its pages; a refused write's page is not kept either.
    void refusedChangesNotKept() {
        Site s(false, false);
        QVERIFY(s.run(Mode::InsertAtEnd).failures.isEmpty());  // the one real run
        const QString id = s.store.allRuns().first().id;
        {
            const Faults refuse([&](const char* op, const QString& path) {
                return QByteArrayView(op) == "write" && path.startsWith(s.source) ? EACCES : 0;
            });
            for (int i = 0; i < 3; ++i)
                QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "x").failures.size(), 3);
        }
        QCOMPARE(storeEntries(s.store), QStringList{id});
        struct stat st;
        for (const QString& page : QStringList{"Index.htm", "B.HTM", "c.htm"}) {
            QCOMPARE(::stat(QFile::encodeName(s.source + page).constData(), &st), 0);
            QCOMPARE(st.st_nlink, nlink_t(1));  // no name of it in the journal
        }
        // One page refused, the others written: only theirs are kept.
        {
            const Faults refuse([&](const char* op, const QString& path) {
                return QByteArrayView(op) == "write" && path == s.source + "B.HTM" ? EACCES : 0;
            });
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "y").failures.size(), 1);
        }
        QCOMPARE(::stat(QFile::encodeName(s.source + "B.HTM").constData(), &st), 0);
        QCOMPARE(st.st_nlink, nlink_t(1));
        QCOMPARE(s.store.allRuns().size(), 2);
        // A link leading out of the run's folder is not written, nor its
        // target kept.
        const QString target = s.base + "target.htm";
        writeBytes(target, "word outside");
        QVERIFY(QFile::link(target, s.source + "out.htm"));
#ifndef VERDAKS_FILEIO_QT  // the portable file operations do not confine links
        {
            const fileio::FolderScope scope(s.source, s.source);
            undo::Journal journal(s.store);
            QVERIFY(!journal.start(int(Mode::InsertAtEnd), s.source, s.source));
            QVERIFY(!journal.write("out.htm", s.source + "out.htm", {QByteArrayView("x")}));
            QCOMPARE(fileio::writeFileSafely(s.source + "out.htm", {QByteArrayView("x")}).code,
                     fileio::kOutside);
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            QCOMPARE(st.st_nlink, nlink_t(1));
            journal.finish(false);
        }
        QCOMPARE(s.store.allRuns().size(), 2);
#endif
    }

    // A page that someone swaps for a link out of the site between its read
    // and its keeping is kept as that link, never followed: the file outside
    // gets no name in the journal, and neither the run nor its undo writes
    // it.
    void pageSwappedForALinkBeforeItIsKept() {
#ifdef VERDAKS_FILEIO_QT
        QSKIP("the portable file operations do not confine links");
#endif
        Site s(false, false);
        const QString target = s.base + "target.htm";
        writeBytes(target, "word outside");
        bool swapped = false;
        {
            const Faults swap([&](const char* op, const QString& path) {
                // At the read: the page is open, found a regular file.
                if (QByteArrayView(op) == "read" && path == s.source + "c.htm" && !swapped) {
                    swapped = true;
                    QFile::remove(s.source + "c.htm");
                    QFile::link(target, s.source + "c.htm");
                }
                return 0;
            });
            QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "x").end, RunEnd::Summary);
        }
        QVERIFY(swapped);
        struct stat st;
        const auto untouched = [&] {
            QCOMPARE(readBytes(target), QByteArray("word outside"));
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            QCOMPARE(st.st_nlink, nlink_t(1));
        };
        untouched();
        s.undoLast();
        untouched();
    }

    // A page that is a link into the site through a folder link
    // (p.htm -> d/p.htm, d -> real) is written through to its target, the
    // links kept, and undone the same way. The portable file operations,
    // which cannot reach the target without following links, write no page
    // that is a link and name it with the reason.
    void pageLinkIntoTheSite() {
        Site s(false, false);
        QDir().mkpath(s.source + "real");
        writeBytes(s.source + "real/p.htm", "<title>p</title> word");
        QVERIFY(QFile::link("real", s.source + "d"));
        QVERIFY(QFile::link("d/p.htm", s.source + "p.htm"));
        s.lists.file1.reread();
        s.lists.file1.selectAll();
        const QMap<QString, QByteArray> before = s.site();
        const RunResult r = s.run(Mode::InsertAtEnd, 0, "w", "x");
        QStringList failed;
        for (const FileFailure& f : r.failures)
            failed << f.fileName + ": " + f.reason;
#ifdef VERDAKS_FILEIO_QT
        QCOMPARE(failed,
                 QStringList{"p.htm: не удалось записать: " + fileio::describe(fileio::kLinkNotFollowed)});
        QCOMPARE(readBytes(s.source + "real/p.htm"), QByteArray("<title>p</title> word"));
#else
        QCOMPARE(failed, QStringList{});
        QCOMPARE(readBytes(s.source + "real/p.htm"), QByteArray("<title>p</title> wordx"));
        QCOMPARE(QFileInfo(s.source + "p.htm").symLinkTarget(), s.source + "d/p.htm");
        const undo::UndoOutcome o = s.undoLast();
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(::names(o.leftAlone).join('\n')));
        QCOMPARE(s.site(), before);
#endif
    }

    // Runs are ordered by the journal's own count: a clock set back between
    // two runs does not swap them, and an older build's runs (no count) come
    // before all others.
    void orderedBySequence() {
        Site s(false, false);
        QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "1").end, RunEnd::Summary);
        QCOMPARE(s.run(Mode::InsertAtEnd, 0, "w", "2").end, RunEnd::Summary);
        QList<undo::RunInfo> runs = s.store.allRuns();
        QCOMPARE(runs.size(), 2);
        // The second run's folder named as a clock set back a year names it.
        const QString later = s.store.folder() + "/" + runs[1].id;
        const QString earlier = s.store.folder() + "/19990101-000000000-0000001-1";
        QVERIFY(QDir().rename(later, earlier));
        QCOMPARE(s.store.undoable(s.source).first().id, QString("19990101-000000000-0000001-1"));
        s.undoLast();
        QCOMPARE(readBytes(s.source + "c.htm"), QByteArray("<title>nothing here</title>1"));
        // An older build's index, without the count.
        const QString first = s.store.folder() + "/" + runs[0].id + "/index";
        QByteArray index = readBytes(first);
        index.replace("sequence\t1\n", "");
        writeBytes(first, index);
        QCOMPARE(s.store.allRuns().first().id, runs[0].id);
        QCOMPARE(s.store.allRuns().first().sequence, 0);
        QCOMPARE(s.store.stepsBack(s.source).size(), 1);
    }

    // A dry undo tells what it would restore, rename and remove, and writes
    // nothing: neither the site nor the journal.
    void dryUndoWritesNothing() {
        Site s(true, false);
        s.run(Mode::LowercaseFileNames);
        s.relist(true);
        writeBytes(s.source + "sitemap.html", "the old map");
        s.run(Mode::SiteMap);
        const auto site = s.site();
        const auto journal = snapshot(s.store.folder() + "/");
        for (const undo::RunInfo& run : s.store.stepsBack(s.source)) {
            QStringList told;
            undo::UndoOptions options;
            options.dryRun = true;
            options.onChange = [&](const undo::UndoChange& c) {
                told << QString::number(int(c.kind)) + " " + c.name + " " + c.newName +
                            (c.old.isEmpty() ? QString() : " " + QString::fromUtf8(c.old));
            };
            const undo::UndoOutcome o = s.store.undo(run, options);
            QVERIFY(o.dryRun);
            QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
            if (run.mode == int(Mode::SiteMap))
                QCOMPARE(told, QStringList{"0 sitemap.html  the old map"});
            else
                QVERIFY2(told.contains("2 Ru/index.htm Ru/Index.HTM") && told.contains("2 ru/ Ru/"),
                         qPrintable(told.join('\n')));
            bool warning = false;
            QVERIFY(undo::messages::undoSummaryText(run, o, &warning).startsWith("Пробная отмена"));
        }
        QCOMPARE(s.site(), site);
        QCOMPARE(snapshot(s.store.folder() + "/"), journal);
    }

    // An undo stopped after some files (a signal), or killed, is finished
    // by the next undo of its run: what it restored stays, the rest is
    // restored, and the list shows the run, not the part undo.
    void cutOffUndoFinished_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("stopped") << false;
        QTest::newRow("killed") << true;
    }
    void cutOffUndoFinished() {
        QFETCH(bool, kill);
        Site s(true, false);
        ageFiles(s.source);
        const auto before = s.site();
        const auto times = stamps(s.source);
        QCOMPARE(s.run(Mode::InsertAtStart, 0, "word", "NEW ").end, RunEnd::Summary);
        const undo::RunInfo run = s.store.stepsBack(s.source).first();
        int asked = 0;
        undo::UndoOptions options;
        options.stopRequested = [&] {
            if (++asked == 4 && kill)
                ::raise(SIGKILL);
            return asked >= 4;
        };
        if (kill) {
            const pid_t child = ::fork();
            if (child == 0) {
                s.store.undo(run, options);
                ::_exit(0);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status));
        } else {
            const undo::UndoOutcome o = s.store.undo(run, options);
            QVERIFY(o.stopped);
            QCOMPARE(o.restored, 3);
            QCOMPARE(o.notReached, run.files - 3);
            bool warning = false;
            QVERIFY(undo::messages::undoSummaryText(run, o, &warning).contains("не тронуто - "));
        }
        const auto part = s.site();
        QVERIFY(part != before);
        QList<undo::RunInfo> listed = s.store.undoable(s.source);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].id, run.id);
        QVERIFY(!listed[0].interruptedUndo.isEmpty());
        QCOMPARE(listed[0].interruptedUndoFiles, 3);
        QVERIFY(undo::messages::listLine(listed[0]).contains("отмена прервана, восстановлено - 3"));
        const undo::UndoOutcome o = s.store.undo(listed[0]);
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        QCOMPARE(o.earlier, 3);
        QCOMPARE(o.restored, run.files - 3);
        QCOMPARE(s.site(), before);
        QCOMPARE(stamps(s.source), times);
        // One undo now, whole: taken back, the run's result returns.
        listed = s.store.undoable(s.source);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].mode, -1);
        QVERIFY(s.store.stepsBack(s.source).isEmpty());
        const undo::UndoOutcome redo = s.store.undo(listed[0]);
        QCOMPARE(redo.restored, run.files);
        QVERIFY(s.site() != before);
    }

    // A site on another file system than the journal keeps its old pages by
    // hard links on its own, in this user's folder at the top of its mount,
    // outside the site unless the site is that top; the index stays in the
    // journal, so the list finds the run, and the undo brings every page back.
    void siteOnAnotherFileSystem_data() {
        QTest::addColumn<bool>("atTop");
        QTest::newRow("site below the mount's top") << false;
        QTest::newRow("site at the mount's top") << true;
    }
    void siteOnAnotherFileSystem() {
        QFETCH(bool, atTop);
        SiteOnOwnDisk d(atTop);
        if (!d.mounted())
            QSKIP(qPrintable(d.skipReason()));
        const auto before = d.pages();
        QCOMPARE(d.s.run(Mode::InsertAtEnd).end, RunEnd::Summary);
        const QList<undo::RunInfo> runs = d.s.store.undoable(d.s.source);
        QCOMPARE(runs.size(), 1);
        const QString kept = d.store() + "/" + runs[0].id + "/";
        QVERIFY2(d.index(runs[0].id).contains(QByteArray("\nkept\t" + QFile::encodeName(kept))),
                 d.index(runs[0].id).constData());
        // Every old page by a link: none copied, the old bytes there as they were.
        QVERIFY(readBytes(d.s.store.folder() + "/" + runs[0].id + "/summary").contains("copied\t0\n"));
        QCOMPARE(QDir(kept).entryList(QDir::Files).size(), 3);
        QByteArrayList keptBytes, oldBytes;
        for (const char* n : {"1", "2", "3"})
            keptBytes << readBytes(kept + n);
        for (const QByteArray& page : before)
            oldBytes << page.mid(page.indexOf(' ') + 1);  // after its mode
        std::sort(keptBytes.begin(), keptBytes.end());
        std::sort(oldBytes.begin(), oldBytes.end());
        QCOMPARE(keptBytes, oldBytes);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(d.store()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Hidden from the site's lists where it lies in the site.
        d.s.relist(true);
        QCOMPARE(d.s.lists.file1.count(), 3);
        const undo::UndoOutcome o = d.s.undoLast();
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        QCOMPARE(o.restored, 3);
        QCOMPARE(d.pages(), before);
        // The runs leave the journal with their old pages.
        for (int i = 0; i < undo::Limits{}.runs + 1; ++i)
            d.s.run(Mode::InsertAtEnd);
        QVERIFY(!QFileInfo::exists(kept));
        QCOMPARE(QDir(d.store()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), undo::Limits{}.runs);
    }

    // Whatever stands at the journal's folder on the site's file system and
    // is not this user's alone (a link, another user's folder, one open to
    // others) is neither used nor changed: the run keeps copies in the
    // journal instead, and is undone all the same.
    void mountStoreDoubtful_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link") << "link";
        QTest::newRow("another user's folder") << "foreign";
        QTest::newRow("a folder open to others") << "open";
        QTest::newRow("a file") << "file";
    }
    void mountStoreDoubtful() {
        QFETCH(QString, planted);
        SiteOnOwnDisk d(false);
        if (!d.mounted())
            QSKIP(qPrintable(d.skipReason()));
        const QByteArray store = QFile::encodeName(d.store());
        const QString elsewhere = d.top + "/elsewhere";
        QDir().mkpath(elsewhere);
        if (planted == "link") {
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), store.constData()), 0);
        } else if (planted == "file") {
            writeBytes(d.store(), "x");
        } else {
            QCOMPARE(::mkdir(store.constData(), 0700), 0);
            if (planted == "open")
                QCOMPARE(::chmod(store.constData(), 0777), 0);
            else if (::geteuid() != 0)
                QSKIP("needs a folder of another user: runs as root");
            else
                QCOMPARE(::chown(store.constData(), 65534, 65534), 0);
        }
        const auto plantedBefore = snapshot(d.top + "/");
        const auto before = d.pages();
        QCOMPARE(d.s.run(Mode::InsertAtEnd).end, RunEnd::Summary);
        const QString id = d.s.store.undoable(d.s.source).first().id;
        QVERIFY(!d.index(id).contains("\nkept\t"));
        QVERIFY(!readBytes(d.s.store.folder() + "/" + id + "/summary").contains("copied\t0\n"));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        const undo::UndoOutcome o = d.s.undoLast();
        QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
        QCOMPARE(d.pages(), before);
        QCOMPARE(snapshot(d.top + "/"), plantedBefore);
    }

    // The journal's folder on the site's file system swapped for another
    // after the run (even one of ours, holding the same names), or its run's
    // folder for a link: the undo takes no old bytes from it, and leaves
    // the pages as the run left them.
    void mountStoreSwappedBeforeUndo_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("a folder of ours in its place") << false;
        QTest::newRow("the run's folder a link") << true;
    }
    void mountStoreSwappedBeforeUndo() {
        QFETCH(bool, link);
        SiteOnOwnDisk d(false);
        if (!d.mounted())
            QSKIP(qPrintable(d.skipReason()));
        QCOMPARE(d.s.run(Mode::InsertAtEnd).end, RunEnd::Summary);
        const auto after = d.pages();
        const QString id = d.s.store.undoable(d.s.source).first().id;
        const QString moved = d.top + "/moved";
        QVERIFY(QDir().rename(d.store(), moved));
        QCOMPARE(::mkdir(QFile::encodeName(d.store()).constData(), 0700), 0);
        const QString runFolder = d.store() + "/" + id;
        if (link) {
            QCOMPARE(::symlink(QFile::encodeName(moved + "/" + id).constData(),
                               QFile::encodeName(runFolder).constData()),
                     0);
        } else {
            QCOMPARE(::mkdir(QFile::encodeName(runFolder).constData(), 0700), 0);
            for (const QString& n : QDir(moved + "/" + id).entryList(QDir::Files))
                writeBytes(runFolder + "/" + n, "planted " + n.toLatin1());
        }
        const undo::UndoOutcome o = d.s.undoLast();
        QCOMPARE(o.restored, 0);
        QCOMPARE(o.leftAlone.size(), 3);
        for (const undo::LeftAlone& l : o.leftAlone)
            QVERIFY2(l.reason.contains("подменили"), qPrintable(l.reason));
        QCOMPARE(d.pages(), after);
    }

    // A full disk: a journal that cannot be written leaves nothing behind,
    // a run's end is recorded as it was, and pages kept by hard links come
    // back by a link and a rename, with no room for a copy.
    void fullDisk() {
        Site s(false, false);
        const auto before = s.site();
        {
            // No room for the copies the journal would keep.
            Site c(false, false, {.links = false});
            const Faults full([&](const char* op, const QString& path) {
                return QByteArrayView(op) == "write" && path.startsWith(c.store.folder() + "/") &&
                               !path.endsWith("index") && !path.endsWith("summary")
                           ? ENOSPC
                           : 0;
            });
            const auto cBefore = c.site();
            const RunResult r = c.run(Mode::InsertAtEnd);
            QCOMPARE(r.failures.size(), 3);
            QCOMPARE(c.site(), cBefore);
            QCOMPARE(storeEntries(c.store), QStringList());
        }
        {
            // The summary's own file cannot be made any more at the end.
            const Faults full([&](const char* op, const QString& path) {
                return QByteArrayView(op) == "write" && path.endsWith("/summary") ? ENOSPC : 0;
            });
            QCOMPARE(s.run(Mode::InsertAtEnd).end, RunEnd::Summary);
        }
        QVERIFY(s.store.allRuns().first().finished);
        const auto after = s.site();
        {
            // Nothing can be written in the site: the old pages are linked back.
            const Faults full([&](const char* op, const QString& path) {
                return QByteArrayView(op) == "write" && path.startsWith(s.source) ? ENOSPC : 0;
            });
            const undo::UndoOutcome o = s.undoLast();
            QVERIFY2(o.leftAlone.isEmpty(), qPrintable(names(o.leftAlone).join('\n')));
            QCOMPARE(o.restored, 3);
        }
        QCOMPARE(s.site(), before);
        // No room even for the undo's own journal: the pages come back all
        // the same, and the summary says this undo cannot be taken back.
        QCOMPARE(s.run(Mode::InsertAtEnd).end, RunEnd::Summary);
        {
            const Faults full(
                [](const char* op, const QString&) { return QByteArrayView(op) == "write" ? ENOSPC : 0; });
            const undo::UndoOutcome o = s.undoLast();
            QVERIFY(!o.notStarted);
            QCOMPARE(o.restored, 3);
            QVERIFY(o.unjournaled);
            bool warning = false;
            QVERIFY(undo::messages::undoSummaryText(s.store.allRuns().last(), o, &warning)
                        .contains("журнал этой отмены не записан"));
        }
        QCOMPARE(s.site(), before);
        Q_UNUSED(after);
    }
};

QTEST_GUILESS_MAIN(TestUndo)
#include "test_undo.moc"
