// The walk of a tree under an attacker: a folder of the site swapped for a
// link to a folder outside it, again and again, while a run goes over the
// tree. Nothing outside may be read into the run's results or written, in
// any mode, in the run and the dry run.

#include "faulttree.h"

#include "../silentui.h"
#include "engine/files/filelist.h"
#include "engine/run/batchrun.h"
#include "engine/state/mainstate.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace verdaks;

namespace {

constexpr int kPages = 200;

QString pageName(int i) { return QStringLiteral("P%1.HTM").arg(i, 3, 10, QLatin1Char('0')); }

// Swaps site/sub for a link to outside and back, in a loop, until stopped;
// each turn ends with the folder back in its place.
class Swapper {
public:
    Swapper(const QString& site, const QString& outside)
        : sub_(faults::native(site + QStringLiteral("sub"))),
          aside_(faults::native(site + QStringLiteral("sub.aside"))),
          target_(faults::native(outside.chopped(1))),
          thread_([this] { loop(); }) {
        while (turns_.load() == 0)
            std::this_thread::yield();
    }
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }

private:
    void loop() {
        while (!stop_) {
            if (std::rename(sub_.constData(), aside_.constData()) != 0)
                continue;
            ::symlink(target_.constData(), sub_.constData());
            for (int i = 0; i < 50; ++i)
                std::this_thread::yield();
            ::unlink(sub_.constData());
            std::rename(aside_.constData(), sub_.constData());
            ++turns_;
        }
    }

    QByteArray sub_, aside_, target_;
    std::atomic<bool> stop_{false};
    std::atomic<int> turns_{0};
    std::thread thread_;
};

}  // namespace

class TestTreeWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folderSwappedForALink_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dry");
        for (int mode = 0; mode <= 7; ++mode)
            for (bool dry : {false, true})
                QTest::addRow("mode %d%s", mode, dry ? ", dry run" : "") << mode << dry;
    }
    // The site's pages hold "word"; the pages outside, under the same
    // names, hold "SECRET" as well: a run that found, replaced or mapped
    // SECRET has read outside; a changed byte outside was written there.
    void folderSwappedForALink() {
        QFETCH(int, mode);
        QFETCH(bool, dry);
#ifdef VERDAKS_FILEIO_QT
        QSKIP("the portable file operations reach every path from the top");
#endif
        QTemporaryDir dir;
        const QString site = dir.path() + QStringLiteral("/site/");
        const QString outside = dir.path() + QStringLiteral("/outside/");
        QVERIFY(QDir().mkpath(site + QStringLiteral("sub")) && QDir().mkpath(outside));
        faults::writeFile(site + QStringLiteral("index.htm"), "<title>site</title> word");
        for (int i = 0; i < kPages; ++i) {
            faults::writeFile(site + QStringLiteral("sub/") + pageName(i),
                              "<title>site</title> word <A HREF=\"X.HTM\">x</A>");
            faults::writeFile(outside + pageName(i),
                              "<title>SECRET</title> word SECRET <A HREF=\"X.HTM\">x</A>");
        }
        const faults::Tree before = faults::snapshot(outside);
        MainState state;
        applyDefaults(state, dir.path() + QStringLiteral("/settings/"));
        state.sourceFolder = state.outputFolder = site;
        state.siteAddress = QStringLiteral("http://example.ru/");
        FileListSet lists;
        lists.file1.setFolder(site, {true, site});
        QCOMPARE(lists.file1.count(), kPages + 1);
        lists.file1.selectAll();
        test::SilentUi ui;
        state.currentMode = Mode(mode);
        const bool text = mode == 0 || mode == 3 || mode == 4;
        pressProcessButton(state, ui, text ? QStringLiteral("SECRET") : QStringLiteral("word"),
                           text ? QStringLiteral("SECRET") : QStringLiteral("inserted"));
        RunOptions options;
        options.dryRun = dry;
        {
            const Swapper swapper(site, outside);
            runBatch(state, lists, ui, options);
        }
        VERIFY_TREE(before, faults::snapshot(outside));
        if (text)
            QCOMPARE(state.changedCount, 0);
        if (mode == 7 && !dry)
            QVERIFY(!faults::readAll(site + QStringLiteral("sitemap.html")).contains("SECRET"));
        QVERIFY(QFileInfo(site + QStringLiteral("sub")).isDir() &&
                !QFileInfo(site + QStringLiteral("sub")).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TestTreeWalk)
#include "test_treewalk.moc"
