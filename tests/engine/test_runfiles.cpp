// The dry run's file operations against the real ones: over the same
// folder, each rename of a sequence gets the same answer (done, a clash,
// nothing there), and the dry run tells its recorder exactly the changes
// the real run made.

#include "engine/files/fileio.h"
#include "engine/run/runfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace verdaks;

namespace {

// The changes told before (dry) or made (real), as "from -> to".
struct Told : RunRecorder {
    QStringList told, made;
    fileio::Error before(const PlannedChange& c) override {
        told << c.path + " -> " + c.newPath;
        return {};
    }
    void after(const PlannedChange& c) override { made << c.path + " -> " + c.newPath; }
};

// A site of files a.htm, B.htm, Page.htm and folders Dir/x.htm, sub/.
QString makeSite(const QString& root) {
    QDir().mkpath(root + "/Dir");
    QDir().mkpath(root + "/sub");
    for (const char* name : {"a.htm", "B.htm", "Page.htm", "Dir/x.htm"}) {
        QFile f(root + "/" + name);
        if (!f.open(QIODevice::WriteOnly))
            return {};
    }
    return root + "/";
}

// One rename: a file's move ("f") or a folder's rename ("d"), and the
// answer the real file system gives.
struct Rename {
    char kind;
    QString from, to;
};

QList<int> renameAll(RunFiles& files, const QString& root, const QList<Rename>& renames) {
    QList<int> codes;
    for (const Rename& r : renames) {
        const bool folder = r.kind == 'd';
        const PlannedChange change = plannedChange(
            folder ? PlannedChange::Kind::RenameFolder : PlannedChange::Kind::MoveFile, r.from, root + r.from,
            root + r.to);
        const fileio::Error e = folder ? files.renameFolder(change, r.to.mid(r.to.lastIndexOf('/') + 1))
                                       : files.move(change, false);
        codes << e.code;
    }
    return codes;
}

}  // namespace

class TestRunFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dryRenamesAnswerAsRealOnes_data() {
        QTest::addColumn<QList<Rename>>("renames");
        QTest::newRow("to a free name") << QList<Rename>{{'f', "B.htm", "b.htm"}};
        QTest::newRow("onto a file") << QList<Rename>{{'f', "B.htm", "a.htm"}};
        QTest::newRow("onto a name taken before")
            << QList<Rename>{{'f', "B.htm", "c.htm"}, {'f', "a.htm", "c.htm"}};
        QTest::newRow("into a name freed before")
            << QList<Rename>{{'f', "a.htm", "c.htm"}, {'f', "Page.htm", "a.htm"}};
        QTest::newRow("of a name moved away")
            << QList<Rename>{{'f', "a.htm", "c.htm"}, {'f', "a.htm", "d.htm"}};
        QTest::newRow("of nothing") << QList<Rename>{{'f', "none.htm", "n.htm"}};
        QTest::newRow("the letter case only") << QList<Rename>{{'f', "Page.htm", "page.htm"}};
        QTest::newRow("a folder") << QList<Rename>{{'d', "Dir", "dir"}};
        QTest::newRow("a folder onto a folder") << QList<Rename>{{'d', "Dir", "sub"}};
        // A run renames folders after their files, as here.
        QTest::newRow("a file, then its folder")
            << QList<Rename>{{'f', "Dir/x.htm", "Dir/y.htm"}, {'d', "Dir", "dir"}};
        QTest::newRow("a folder onto a file's new name")
            << QList<Rename>{{'f', "a.htm", "dir"}, {'d', "Dir", "dir"}};
    }
    void dryRenamesAnswerAsRealOnes() {
        QFETCH(QList<Rename>, renames);
        QTemporaryDir dir;
        const QString realRoot = makeSite(dir.path() + "/real");
        const QString dryRoot = makeSite(dir.path() + "/dry");
        QVERIFY(!realRoot.isEmpty() && !dryRoot.isEmpty());
        Told realTold, dryTold;
        QList<int> real, dry;
        {
            const fileio::FolderScope scope(realRoot, realRoot);
            const std::unique_ptr<RunFiles> files = realRunFiles();
            files->record(&realTold);
            real = renameAll(*files, realRoot, renames);
        }
        {
            const fileio::FolderScope scope(dryRoot, dryRoot);
            const std::unique_ptr<RunFiles> files = dryRunFiles(dryRoot);
            files->record(&dryTold);
            dry = renameAll(*files, dryRoot, renames);
        }
        QCOMPARE(dry, real);
        QCOMPARE(dryTold.told.replaceInStrings(dryRoot, "/"), realTold.made.replaceInStrings(realRoot, "/"));
        QVERIFY(dryTold.made.isEmpty());
        QVERIFY(QFile::exists(dryRoot + "a.htm") && QFile::exists(dryRoot + "Dir/x.htm"));
    }

    // A page's removal takes a regular file alone: a link or a FIFO put in
    // its place is refused and stays, and the file a link leads to is never
    // touched; the undo's removal of an entry takes a link itself.
    void removalsTakeWhatTheySay() {
        QTemporaryDir dir;
        const QString root = dir.path() + "/";
        for (const char* name : {"page.htm", "outside.htm"}) {
            QFile f(root + name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("kept") == 4);
        }
        QVERIFY(QFile::link(root + "outside.htm", root + "link.htm"));
        QVERIFY(::mkfifo(QFile::encodeName(root + "fifo.htm").constData(), 0600) == 0);

        QCOMPARE(fileio::removeFile(root + "page.htm").code, 0);
        QVERIFY(!QFile::exists(root + "page.htm"));
        QCOMPARE(fileio::removeFile(root + "link.htm").code, fileio::kNotRegular);
        QVERIFY(QFileInfo(root + "link.htm").isSymLink());
        QCOMPARE(fileio::removeFile(root + "fifo.htm").code, fileio::kNotRegular);
        QVERIFY(QFileInfo::exists(root + "fifo.htm"));

        QCOMPARE(fileio::removeEntry(root + "link.htm").code, 0);
        QVERIFY(!QFileInfo(root + "link.htm").isSymLink() && !QFileInfo::exists(root + "link.htm"));
        QFile outside(root + "outside.htm");
        QVERIFY(outside.open(QIODevice::ReadOnly));
        QCOMPARE(outside.readAll(), QByteArray("kept"));
    }
};

QTEST_GUILESS_MAIN(TestRunFiles)
#include "test_runfiles.moc"
