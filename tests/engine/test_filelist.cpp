#include "engine/files/filelist.h"
#include "engine/files/filename.h"

#include "../treefixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <unistd.h>

using namespace verdaks;
using namespace Qt::StringLiterals;

namespace {

void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

class TestFileList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void masks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("match");
        QTest::newRow("htm") << "a.htm"
                             << "*.htm?" << true;
        QTest::newRow("html") << "a.html"
                              << "*.htm?" << true;
        QTest::newRow("capitals") << "INDEX.HTML"
                                  << "*.htm?" << true;
        QTest::newRow("htmx") << "a.htmx"
                              << "*.htm?" << true;
        QTest::newRow("two more") << "a.htmls"
                                  << "*.htm?" << false;
        QTest::newRow("txt") << "a.txt"
                             << "*.htm?" << false;
        QTest::newRow("htm inside") << "a.htm.bak"
                                    << "*.htm?" << false;
        QTest::newRow("bare htm") << ".htm"
                                  << "*.htm?" << true;
        QTest::newRow("no dot, all") << "README"
                                     << "*.*" << true;
        QTest::newRow("cyrillic") << "Страница.HTM"
                                  << "*.htm?" << true;
        QTest::newRow("htm twice") << "a.htm.htm"
                                   << "*.htm?" << true;
        QTest::newRow("inner question mark") << "a.hxm"
                                             << "*.h?m" << true;
        QTest::newRow("inner question mark, one more") << "a.hxml"
                                                       << "*.h?m" << false;
        QTest::newRow("only question marks") << "ab"
                                             << "*???" << true;
        QTest::newRow("no star") << "a.htm"
                                 << "?.htm" << true;
        QTest::newRow("two stars") << "index.backup.html"
                                   << "*.b*.htm?" << true;
    }

    // Against a plain recursive matcher of the same rules ("*" any run, "?"
    // one character, question marks at the mask's end may match nothing,
    // letters without regard to case), on many random names and masks.
    void masksAgainstARecursiveMatcher() {
        const std::function<bool(QStringView, QStringView)> reference = [&](QStringView n, QStringView m) {
            if (m.isEmpty())
                return n.isEmpty();
            if (m[0] == u'*')
                return reference(n, m.mid(1)) || (!n.isEmpty() && reference(n.mid(1), m));
            if (n.isEmpty())
                return m.count(u'*') + m.count(u'?') == m.size();
            if (m[0] == u'?' || QString(m[0]).compare(QString(n[0]), Qt::CaseInsensitive) == 0)
                return reference(n.mid(1), m.mid(1));
            return false;
        };
        QRandomGenerator rng(7);
        const QString letters = QStringLiteral("aHh.tTmMlx");
        const QString maskLetters = QStringLiteral("ah.tmlx*??");
        for (int round = 0; round < 20000; ++round) {
            QString name, mask;
            for (int i = int(rng.bounded(8)); i > 0; --i)
                name += letters[rng.bounded(int(letters.size()))];
            for (int i = 1 + int(rng.bounded(6)); i > 0; --i)
                mask += maskLetters[rng.bounded(int(maskLetters.size()))];
            if (rng.bounded(2))
                mask.prepend(u'*');
            if (mask == u"*.*" || mask == u"*")
                continue;
            QVERIFY2(matchesMask(name, mask) == reference(name, mask), qPrintable(name + u" / "_s + mask));
        }
    }
    void masks() {
        QFETCH(QString, name);
        QFETCH(QString, mask);
        QFETCH(bool, match);
        QCOMPARE(matchesMask(name, mask), match);
    }

    // Regular visible files only, sorted by name without regard to case.
    void listsRegularVisibleFilesSorted() {
        QTemporaryDir dir;
        for (const char* n : {"b.htm", "A.html", "c.HTM", ".hidden.htm", "notes.txt", "Ж.htm", "a.htm"})
            touch(dir.filePath(QString::fromUtf8(n)));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.htm")));
        FileList l;
        l.setFolder(dir.path() + QLatin1Char('/'));
        QCOMPARE(l.error(), ListError::None);
        QCOMPARE(l.entries(), (QStringList{"a.htm", "A.html", "b.htm", "c.HTM", QStringLiteral("Ж.htm")}));
        l.setMask(QStringLiteral("*.*"));
        QCOMPARE(l.count(), 6);
    }

    // The same folder or mask keeps entries and marks; another re-reads and clears.
    void rereadRule() {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.htm")));
        touch(dir.filePath(QStringLiteral("b.htm")));
        const QString folder = dir.path() + QLatin1Char('/');
        FileList l;
        l.setFolder(folder);
        l.setSelected(1, true);
        touch(dir.filePath(QStringLiteral("c.htm")));
        QSignalSpy resets(&l, &FileList::entriesReset);
        l.setFolder(folder);
        l.setMask(QStringLiteral("*.htm?"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(l.count(), 2);
        QVERIFY(l.isSelected(1));
        l.setMask(QStringLiteral("*.*"));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(l.count(), 3);
        QCOMPARE(l.selectedCount(), 0);
        l.selectAll();
        l.reread();
        QCOMPARE(l.selectedCount(), 0);
    }

    void selectionBookkeeping() {
        QTemporaryDir dir;
        for (int i = 0; i < 5; ++i)
            touch(dir.filePath(QStringLiteral("%1.htm").arg(i)));
        FileList l;
        l.setFolder(dir.path() + QLatin1Char('/'));
        QSignalSpy changes(&l, &FileList::selectionChanged);
        l.selectAll();
        QCOMPARE(l.selectedCount(), 5);
        QCOMPARE(changes.count(), 1);
        l.setSelected(2, false);
        l.setSelected(2, false);
        l.setSelected(99, true);
        QCOMPARE(l.selectedCount(), 4);
        QCOMPARE(l.selectedEntries(), (QStringList{"0.htm", "1.htm", "3.htm", "4.htm"}));
        QCOMPARE(l.indexOf(QStringLiteral("3.htm")), 3);
        QCOMPARE(l.indexOf(QStringLiteral("3.HTM")), -1);
    }

    void folderErrors() {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("file")));
        FileList l;
        l.setFolder(dir.path() + QStringLiteral("/gone/"));
        QCOMPARE(l.error(), ListError::NotFound);
        QCOMPARE(l.count(), 0);
        l.setFolder(dir.filePath(QStringLiteral("file")));
        QCOMPARE(l.error(), ListError::NotAFolder);
        l.setFolder(QString());
        QCOMPARE(l.error(), ListError::NotFound);
    }

    // A tree: paths with "/", a folder where a file of its name would stand,
    // nothing from hidden folders, folder links or the output folder in it;
    // the mask looks at the file's own name only.
    void listsATree() {
        QTemporaryDir dir;
        const auto tree = test::SiteTree::make(dir.path());
        FileList l;
        l.setFolder(tree.root);
        QCOMPARE(l.entries(), (QStringList{"b.htm", "index.htm"}));
        l.setScope({true, {}});
        QCOMPARE(l.error(), ListError::None);
        QCOMPARE(l.entries(), test::SiteTree::pages());
        // The output folder inside the tree is passed over, whatever its path's spelling.
        QVERIFY(QDir().mkpath(tree.root + "out/sub"));
        touch(tree.root + "out/sub/x.htm");
        touch(tree.root + "out.htm");
        l.setScope({true, tree.root + "Ru/../out"});
        QVERIFY(!l.entries().contains("out/sub/x.htm"));
        QCOMPARE(l.entries().indexOf("out.htm"), 4);
        // The source folder itself as the output folder hides nothing.
        l.setScope({true, tree.root});
        QCOMPARE(l.entries().indexOf("out/sub/x.htm"), 4);  // "out" before "out.htm"
        l.setMask("*.*");
        QVERIFY(l.entries().contains("Ru/notes.txt"));
        QVERIFY(!l.entries().contains(".git/hidden.htm"));
        for (const QString& e : l.entries())
            QVERIFY2(!e.startsWith("inlink/") && !e.startsWith("outlink/"), qPrintable(e));
        // A folder that is a link's target is listed once, under its own path.
        QCOMPARE(l.entries().filter("Other.HTM").size(), 1);
        // A changed scope reads anew; the same scope keeps the marks.
        l.selectAll();
        l.setScope({true, tree.root});
        QCOMPARE(l.selectedCount(), l.count());
        l.setScope({});
        QCOMPARE(l.entries(), (QStringList{"b.htm", "index.htm", "out.htm"}));
    }

    // Folders named in Windows-1251, the top one too: read by their bytes,
    // shown and sorted as Windows-1251 like the file names in them.
    void listsATreeOfWindows1251Folders() {
#ifdef VERDAKS_FILEIO_QT
        QSKIP("the portable file operations are for Windows, whose names are never bytes");
#endif
        QTemporaryDir dir;
        const auto cleanup = qScopeGuard([&] { test::Cp1251Tree::clear(dir.path()); });
        const auto tree = test::Cp1251Tree::make(dir.path(), "\xD1\xE0\xE9\xF2");  // "Сайт"
        const QString root = filename::pathFromDisk(tree.root);
        QVERIFY(filename::shown(root).endsWith(u"/Сайт/"));
        FileList l;
        l.setFolder(root);
        QCOMPARE(l.error(), ListError::None);
        QCOMPARE(l.entries(), QStringList{"index.htm"});
        l.setScope({true, filename::pathFromDisk(QByteArray(tree.root + test::Cp1251Tree::folder()))});
        QCOMPARE(l.entries(), QStringList{"index.htm"});  // the output folder is not entered
        l.setScope({true, {}});
        QCOMPARE(l.entries(), test::Cp1251Tree::entries());
        QStringList shown;
        for (const QString& e : l.entries())
            shown << filename::shown(e);
        QCOMPARE(shown, test::Cp1251Tree::shownEntries());
        QCOMPARE(folderProblem(root + "index.htm"), ListError::NotAFolder);
    }

    // A folder reached again by a bind-mount-like loop (here: a link to the
    // top, which is never followed) ends; an unreadable subfolder lists nothing.
    void treeLoopsAndUnreadableFolders() {
        QTemporaryDir dir;
        const QString root = dir.path() + "/";
        QVERIFY(QDir().mkpath(root + "a/b"));
        touch(root + "a/b/x.htm");
        QVERIFY(QFile::link("..", root + "a/b/up"));
        QVERIFY(QDir().mkpath(root + "closed"));
        touch(root + "closed/y.htm");
        QFile::setPermissions(root + "closed", QFile::Permissions());
        FileList l;
        l.setScope({true, {}});
        l.setFolder(root);
        QFile::setPermissions(root + "closed", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(l.error(), ListError::None);
        if (::geteuid() != 0)
            QCOMPARE(l.entries(), QStringList{"a/b/x.htm"});
    }

    // Within one batch the lists share one reading; a later reading sees the disk anew.
    void setSharesOneReading() {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.htm")));
        const QString folder = dir.path() + QLatin1Char('/');
        FileListSet set;
        {
            ListingBatch batch(set.source());
            set.file1.setFolder(folder);
            touch(dir.filePath(QStringLiteral("b.htm")));
            set.pointResultListsAt(folder);
        }
        QCOMPARE(set.file1.count(), 1);
        QCOMPARE(set.file3[7].count(), 1);
        set.file2[0].setSelected(0, true);
        set.rereadAll(folder);
        QCOMPARE(set.file1.count(), 2);
        QCOMPARE(set.file2[0].count(), 2);
        QCOMPARE(set.file2[0].selectedCount(), 0);
        // Lists with their own masks filter the shared reading each for itself.
        set.file2[3].setMask(QStringLiteral("*.*"));
        touch(dir.filePath(QStringLiteral("c.txt")));
        set.rereadAll(folder);
        QCOMPARE(set.file2[3].count(), 3);
        QCOMPARE(set.file3[3].count(), 2);
    }

    // A run's copy of the lists and their return: nothing is read, the marks
    // travel, and the views hear of a reading or of the marks that differ.
    void assignTakesListsOverWithoutReading() {
        QTemporaryDir dir;
        for (const char* name : {"a.htm", "b.htm", "c.htm"})
            touch(dir.filePath(QLatin1String(name)));
        const QString folder = dir.path() + QLatin1Char('/');
        FileListSet window;
        window.file1.setFolder(folder);
        window.pointResultListsAt(folder);
        window.file2[0].setSelected(0, true);
        touch(dir.filePath(QStringLiteral("d.htm")));

        FileListSet run;
        run.assign(window);
        QCOMPARE(run.file1.folder(), folder);
        QCOMPARE(run.file3[7].entries(), window.file3[7].entries());
        QCOMPARE(run.file2[0].selectedEntries(), QStringList{"a.htm"});
        run.file2[0].setSelected(0, false);
        run.file2[0].setSelected(2, true);
        run.file3[0].setSelected(1, true);

        QSignalSpy resets(&window.file2[0], &FileList::entriesReset);
        QSignalSpy changes(&window.file2[0], &FileList::selectionChanged);
        window.assign(run);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0], (QVariantList{0, 2}));
        QCOMPARE(window.file2[0].selectedEntries(), QStringList{"c.htm"});
        QCOMPARE(window.file2[0].selectedCount(), 1);
        QCOMPARE(window.file3[0].selectedEntries(), QStringList{"b.htm"});
        window.assign(run);
        QCOMPARE(resets.count() + changes.count(), 1);

        // Read anew in the copy, with the same entries or new ones: a reset.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("d.htm"))));
        run.file2[0].reread();
        touch(dir.filePath(QStringLiteral("e.htm")));
        run.file1.reread();
        QSignalSpy fileResets(&window.file1, &FileList::entriesReset);
        window.assign(run);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(fileResets.count(), 1);
        QCOMPARE(window.file1.count(), 4);
        QCOMPARE(window.file2[0].count(), 3);
        QCOMPARE(window.file2[0].selectedCount(), 0);
    }
};

QTEST_APPLESS_MAIN(TestFileList)
#include "test_filelist.moc"
