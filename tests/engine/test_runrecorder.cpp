// What a run tells its recorder: every change before it is made, in the
// order made; a dry run tells the same changes and leaves the disk as it
// was; a recorder that cannot begin stops the run before any change, and
// one that refuses a change leaves that file alone.

#include "../silentui.h"
#include "../testfiles.h"
#include "../treefixture.h"
#include "engine/run/batchrun.h"
#include "engine/state/mainstate.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace verdaks;
using verdaks::test::readBytes;
using verdaks::test::snapshot;

namespace {

// Each change as one line: kind, paths relative to base, and the bytes.
struct ListingRecorder : RunRecorder {
    QString base;
    QStringList told, made;
    int begun = 0, ended = 0;
    QString refuse;  // an entry whose change is refused
    bool failBegin = false;

    QString line(const PlannedChange& c) const {
        QByteArray bytes;
        for (QByteArrayView piece : c.bytes)
            bytes += piece;
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(int(c.kind))
            .arg(c.entry, c.path.mid(base.size()), c.newPath.mid(base.size()), QString::fromUtf8(bytes));
    }
    fileio::Error begin(const RunOrder&) override {
        ++begun;
        return failBegin ? fileio::Error{EROFS, QStringLiteral("журнал недоступен")} : fileio::Error{};
    }
    fileio::Error before(const PlannedChange& c) override {
        if (!refuse.isEmpty() && c.entry == refuse)
            return {EIO, QStringLiteral("отказано")};
        told << line(c);
        return {};
    }
    void after(const PlannedChange& c) override { made << line(c); }
    void end(bool) override { ++ended; }
};

struct TreeRun {
    QTemporaryDir dir;
    test::SiteTree tree = test::SiteTree::make(dir.path());
    MainState state;
    FileListSet lists;
    test::SilentUi ui;

    TreeRun(Mode mode, bool elsewhere) {
        applyDefaults(state, dir.path() + "/root/");
        state.sourceFolder = tree.root;
        state.outputFolder = elsewhere ? dir.path() + "/copy/" : tree.root;
        QDir().mkpath(state.outputFolder);
        state.siteAddress = "http://example.ru/";
        state.currentMode = mode;
        lists.file1.setFolder(tree.root, {true, state.outputFolder});
        lists.file1.selectAll();
    }
    RunResult run(RunRecorder* recorder, bool dryRun) {
        pressProcessButton(state, ui, "word", state.currentMode == Mode::DeleteText ? "word" : "WORD");
        RunOptions options;
        options.recorder = recorder;
        options.dryRun = dryRun;
        return runBatch(state, lists, ui, options);
    }
};

}  // namespace

class TestRunRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dryRunTellsWhatTheRunDoes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("elsewhere");
        for (int mode : {0, 1, 2, 3, 5, 6, 7})
            for (bool elsewhere : {false, true})
                QTest::addRow("mode %d%s", mode, elsewhere ? ", output folder" : "") << mode << elsewhere;
    }
    // A dry run over a tree (clashes, folders in capitals, links) tells the
    // changes the real run then makes, in the same order, with the same
    // bytes and summary, and changes nothing itself.
    void dryRunTellsWhatTheRunDoes() {
        QFETCH(int, mode);
        QFETCH(bool, elsewhere);
        TreeRun dry(Mode(mode), elsewhere), real(Mode(mode), elsewhere);
        ListingRecorder planned, actual;
        planned.base = dry.dir.path();
        actual.base = real.dir.path();
        const QMap<QString, QByteArray> untouched = snapshot(dry.dir.path() + "/");
        const RunResult d = dry.run(&planned, true);
        QCOMPARE(snapshot(dry.dir.path() + "/"), untouched);
        QVERIFY(planned.made.isEmpty());
        const RunResult r = real.run(&actual, false);
        QCOMPARE(d.end, r.end);
        // A real run tells a rename before the rename itself finds its
        // clash; a dry run finds it first. What was made is what was planned.
        QCOMPARE(actual.made, planned.told);
        for (const QString& l : actual.made)
            QVERIFY(actual.told.contains(l));
        QVERIFY(!actual.made.isEmpty());
        QCOMPARE(dry.ui.messages.join('|').replace(dry.dir.path(), "~"),
                 real.ui.messages.join('|').replace(real.dir.path(), "~"));
        if (Mode(mode) != Mode::LowercaseFileNames)  // the real run's new names are read again, unmarked
            QCOMPARE(dry.lists.file2[mode].selectedEntries(), real.lists.file2[mode].selectedEntries());
        QCOMPARE(std::pair(planned.begun, planned.ended), std::pair(1, 1));
        // What a write told is what the file holds now.
        for (const QString& l : actual.made)
            if (l.startsWith(u'0')) {
                const QStringList parts = l.split(u' ');
                const QString path = real.dir.path() + parts[2];
                QVERIFY2(QString::fromUtf8(readBytes(path)) == l.section(u' ', 4), qPrintable(l));
            }
    }

    // A recorder that cannot begin: nothing changes, the message says why.
    void failedBeginChangesNothing() {
        TreeRun t(Mode::ReplaceText, false);
        ListingRecorder rec;
        rec.failBegin = true;
        const QMap<QString, QByteArray> untouched = snapshot(t.dir.path() + "/");
        QCOMPARE(t.run(&rec, false).end, RunEnd::NotStarted);
        QCOMPARE(snapshot(t.dir.path() + "/"), untouched);
        QCOMPARE(t.ui.messages, QStringList{messages::notStartedText("журнал недоступен")});
        QCOMPARE(rec.ended, 0);
    }

    // A refused change leaves its file alone and is that file's failure.
    void refusedChangeIsAFailure() {
        TreeRun t(Mode::ReplaceText, false);
        ListingRecorder rec;
        rec.refuse = "index.htm";
        const QByteArray before = readBytes(t.tree.root + "index.htm");
        const RunResult r = t.run(&rec, false);
        QCOMPARE(readBytes(t.tree.root + "index.htm"), before);
        QCOMPARE(r.failures.size(), 1);
        QCOMPARE(r.failures[0].fileName, QStringLiteral("index.htm"));
        QCOMPARE(r.failures[0].reason, QStringLiteral("не изменён: отказано"));
        QVERIFY(readBytes(t.tree.root + "b.htm").contains("WORD"));
    }
};

QTEST_APPLESS_MAIN(TestRunRecorder)
#include "test_runrecorder.moc"
