// Faults around a run: files that change between the listing and the run, an
// output folder that is missing, read-only or full, read-only and foreign
// files in it, and case twins for the file-name mode. After every run the
// whole folder tree is compared byte for byte with what it must hold: what
// the run did not manage to write is exactly as it was, and no temporary
// file is left behind.

#include "faulttree.h"

#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/files/filelist.h"
#include "engine/run/batchrun.h"
#include "engine/state/mainstate.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

using namespace verdaks;
using namespace Qt::StringLiterals;
using faults::Node;
using faults::Tree;

namespace {

class RecordingUi : public RunUi {
public:
    void showProgress() override {}
    void updateProgress(int, int, int) override {}
    void closeProgress() override { closed = true; }
    void showMessage(MessageIcon, const QString& title, const QString& text) override {
        messages << title.trimmed() + QStringLiteral(": ") + text;
    }
    void fileFailed(const QString& fileName, const QString& reason) override {
        failed << fileName;
        reasons << reason;
    }
    QStringList messages;
    QStringList failed;
    QStringList reasons;
    bool closed = false;
};

// A page in which every mode finds work: a link to lower, the text "Old".
const QByteArray kPage = "<a HREF=\"X.HTM\">Old text</a>\r\n";

// The texts of the two boxes for each mode, and the page each mode makes of
// kPage (modes 4, 5 and 7 write no page).
struct ModeCase {
    const char* text1;
    const char* text2;
    QByteArray written;
};

ModeCase modeCase(int mode) {
    switch (mode) {
    case 0: return {"Old", "New", "<a HREF=\"X.HTM\">New text</a>"};
    case 1: return {"", "NEW-", "NEW-<a HREF=\"X.HTM\">Old text</a>"};
    case 2: return {"", "-END", "<a HREF=\"X.HTM\">Old text</a>-END"};
    case 3: return {"", "Old ", "<a HREF=\"X.HTM\">text</a>"};
    case 4: return {"", "Old", {}};
    case 6: return {"", "", "<a href=\"x.htm\">Old text</a>\r\n"};
    default: return {"", "", {}};
    }
}

const QByteArray kMapHead = "<head>\r\n";
const QByteArray kMapFoot = "<foot>\r\n";

QByteArray mapOf(const QStringList& names) {
    QByteArray map = kMapHead;
    for (const QString& n : names)
        map += "<p><a href=\"http://www.example.com/" + n.toLatin1() + "\">" + n.toLatin1() + "</a></p>\r\n";
    return map + kMapFoot;
}

struct Outcome {
    RunResult result;
    RecordingUi ui;
    QStringList counted;  // the files the run marked as counted
};

// One run of mode over the named files of src (all files when select is
// empty), into out. between runs after the listing, before the run.
void runMode(Outcome& o, int mode, const QString& src, const QString& out, const QStringList& select = {},
             const std::function<void()>& between = {}) {
    MainState st;
    applyDefaults(st, src + u'/');
    st.currentMode = Mode(mode);
    st.sourceFolder = src + u'/';
    st.outputFolder = out + u'/';
    st.firstTextByMode[7] = QString::fromLatin1(kMapHead);
    st.secondTextByMode[7] = QString::fromLatin1(kMapFoot);
    FileListSet lists;
    // As verdaks-batch does: all lists read the folder together.
    lists.showFolder(st.sourceFolder, QStringLiteral("*.*"));
    if (select.isEmpty()) {
        lists.file1.selectAll();
    } else {
        for (const QString& name : select) {
            const int i = lists.file1.indexOf(name);
            QVERIFY2(i >= 0, qPrintable(name));
            lists.file1.setSelected(i, true);
        }
    }
    if (between)
        between();
    const ModeCase mc = modeCase(mode);
    pressProcessButton(st, o.ui, QString::fromUtf8(mc.text1), QString::fromUtf8(mc.text2));
    o.result = runBatch(st, lists, o.ui);
    QVERIFY(o.ui.closed);
    o.counted = lists.file2[mode].selectedEntries();
}

// What a successful run of mode does to the tree for one file, given the
// source and output folders relative to the tree's root.
void expectDone(Tree& t, int mode, const QString& src, const QString& out, const QString& name,
                unsigned uid = ::geteuid()) {
    const QString from = src + u'/' + name;
    const QString to = out + u'/' + name;
    if (mode == 5) {
        const QString lower = out + u'/' + name.toLower();
        if (lower == from)
            return;
        t.insert(lower, t.take(from));
        return;
    }
    const QByteArray written = modeCase(mode).written;
    if (written.isEmpty())
        return;
    // A replaced file keeps its mode; a new one gets the default.
    const unsigned fileMode = t.contains(to) ? t[to].mode : 0644;
    t.insert(to, faults::fileNode(written, fileMode, t.contains(to) ? t[to].uid : uid));
}

// A source folder with the pages A, B and C, and an output folder that already
// holds files no run may touch: the name a temporary file would get if it
// were the page's name with "1" appended, a hidden file of the temporary
// files' pattern, and a folder.
struct Fixture {
    QTemporaryDir dir;
    QString root;
    QString src;
    QString out;

    Fixture() {
        root = dir.path();
        ::chmod(faults::native(root).constData(), 0755);
        src = root + QStringLiteral("/src");
        out = root + QStringLiteral("/out");
        QDir().mkpath(src);
        QDir().mkpath(out + QStringLiteral("/sub"));
        for (const char* n : {"A.htm", "B.htm", "C.htm"})
            faults::writeFile(src + u'/' + QLatin1String(n), kPage);
        faults::writeFile(out + QStringLiteral("/A.htm1"), "not a temporary file\r\n");
        faults::writeFile(out + QStringLiteral("/.verdaks-keep"), "hidden\r\n");
        faults::writeFile(out + QStringLiteral("/sub/A.htm"), "other folder\r\n");
    }
    ~Fixture() {
        // Folders made read-only by a test must not keep their contents.
        QDirIterator dirs(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        ::chmod(faults::native(root).constData(), 0755);
        while (dirs.hasNext())
            ::chmod(faults::native(dirs.next()).constData(), 0755);
    }
    // Everything under root to the test user (for the permission cases).
    void giveAwayAll() {
        for (const QString& rel : faults::snapshot(root).keys())
            faults::giveToTestUser(root + u'/' + rel);
        faults::giveToTestUser(src);
        faults::giveToTestUser(out);
    }
};

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::umask(022); }
    void cleanup() { fileio::setFaultHook({}); }

    void changedBetweenListingAndRun_data();
    void changedBetweenListingAndRun();
    void outputCannotBeWritten_data();
    void outputCannotBeWritten();
    void readOnlyOutputFiles_data();
    void readOnlyOutputFiles();
    void filesTheUserCannotWrite_data();
    void filesTheUserCannotWrite();
    void caseTwins_data();
    void caseTwins();
    void hostileContents_data();
    void hostileContents();
    void staleTemporaries_data();
    void staleTemporaries();
    void folderReplacedBetweenRuns();
};

// A selected file vanished, became a folder or a FIFO, or cannot be read
// when the run comes to it: that file is reported (a FIFO without waiting on
// it), the others are processed, and nothing else changes.
void TestFaults::changedBetweenListingAndRun_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("inPlace");
    for (const char* change : {"vanished", "folder", "fifo", "unreadable", "unreadable for the user"})
        for (bool inPlace : {false, true})
            for (int mode = 0; mode < kRunModeCount; ++mode)
                QTest::addRow("%s, mode %d%s", change, mode, inPlace ? ", in place" : "")
                    << mode << QString::fromLatin1(change) << inPlace;
}

void TestFaults::changedBetweenListingAndRun() {
    QFETCH(int, mode);
    QFETCH(QString, change);
    QFETCH(bool, inPlace);
    Fixture fx;
    const bool asUser = change == u"unreadable for the user";
    if (asUser)
        fx.giveAwayAll();
    const QString out = inPlace ? fx.src : fx.out;
    const QString outRel = inPlace ? QStringLiteral("src") : QStringLiteral("out");
    const QString b = fx.src + QStringLiteral("/B.htm");
    Tree expected;
    const auto between = [&] {
        if (change == u"vanished") {
            QVERIFY(QFile::remove(b));
        } else if (change == u"folder") {
            QVERIFY(QFile::remove(b));
            QVERIFY(QDir().mkdir(b));
            faults::writeFile(b + QStringLiteral("/inside.htm"), "inside\r\n");
        } else if (change == u"fifo") {
            QVERIFY(QFile::remove(b));
            QCOMPARE(::mkfifo(faults::native(b).constData(), 0644), 0);
        } else if (change == u"unreadable") {
            fileio::setFaultHook([](const char* op, const QString& path) {
                return qstrcmp(op, "read") == 0 && path.endsWith(QLatin1String("/B.htm")) ? EACCES : 0;
            });
        }
        if (!asUser)
            expected = faults::snapshot(fx.root);
    };
    if (asUser) {
        // Taken as root, who can read what the user cannot.
        QCOMPARE(::chmod(faults::native(b).constData(), 0), 0);
        expected = faults::snapshot(fx.root);
        // The run clears the read-only attribute of what is at the output path.
        if (inPlace)
            expected[u"src/B.htm"_s].mode = 0200;
    }
    Outcome o;
    {
        std::optional<faults::Unprivileged> user;
        if (asUser)
            user.emplace();
        runMode(o, mode, fx.src, out, {}, between);
    }
    const unsigned owner = asUser ? faults::testUser() : ::geteuid();
    // Mode 5 does not read the file: an unreadable file is renamed as usual.
    const bool bFails = !(mode == 5 && change.startsWith(u"unreadable"));
    for (const char* n : {"A.htm", "B.htm", "C.htm"})
        if (qstrcmp(n, "B.htm") != 0 || !bFails)
            expectDone(expected, mode, u"src"_s, outRel, QLatin1String(n), owner);
    if (mode == 7)
        expected.insert(outRel + u"/sitemap.html"_s,
                        faults::fileNode(mapOf(bFails ? QStringList{u"A.htm"_s, u"C.htm"_s}
                                                      : QStringList{u"A.htm"_s, u"B.htm"_s, u"C.htm"_s}),
                                         0644, owner));
    VERIFY_TREE(expected, faults::snapshot(fx.root));
    QCOMPARE(o.result.end, RunEnd::Summary);
    QCOMPARE(o.ui.failed, bFails ? QStringList{u"B.htm"_s} : QStringList{});
    // A file that failed never counts (the file-name mode's lists are read
    // anew after its run and carry no marks).
    const QStringList counted = bFails ? QStringList{u"A.htm"_s, u"C.htm"_s}
                                       : QStringList{u"A.htm"_s, u"B.htm"_s, u"C.htm"_s};
    if (mode != 5)
        QCOMPARE(o.counted, counted);
    QCOMPARE(o.result.failures.size(), o.ui.failed.size());
}

// The output folder is missing, read-only, or on a full file system, or the
// final rename fails: every page stays as it was, no temporary file is left,
// and every file that could not be written is reported.
void TestFaults::outputCannotBeWritten_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("inPlace");
    for (const char* fault : {"missing folder", "rename fails", "read-only folder", "full disk"})
        for (bool inPlace : {false, true})
            for (int mode = 0; mode < kRunModeCount; ++mode) {
                if (inPlace && qstrcmp(fault, "missing folder") == 0)
                    continue;
                // A rename in place needs no space.
                if (inPlace && mode == 5 && qstrcmp(fault, "full disk") == 0)
                    continue;
                QTest::addRow("%s, mode %d%s", fault, mode, inPlace ? ", in place" : "")
                    << mode << QString::fromLatin1(fault) << inPlace;
            }
}

void TestFaults::outputCannotBeWritten() {
    QFETCH(int, mode);
    QFETCH(QString, fault);
    QFETCH(bool, inPlace);
    Fixture fx;
    std::unique_ptr<faults::Tmpfs> disk;
    QString src = fx.src;
    QString out = inPlace ? fx.src : fx.out;
    if (fault == u"missing folder") {
        out = fx.root + QStringLiteral("/missing");
    } else if (fault == u"rename fails") {
        fileio::setFaultHook(
            [](const char* op, const QString&) { return qstrcmp(op, "rename") == 0 ? EIO : 0; });
    } else if (fault == u"read-only folder") {
        fx.giveAwayAll();
        QCOMPARE(::chmod(faults::native(out).constData(), 0555), 0);
    } else if (fault == u"full disk") {
        const QString mountPoint = fx.root + QStringLiteral("/disk");
        QDir().mkpath(mountPoint);
        disk = std::make_unique<faults::Tmpfs>(mountPoint, 256);
        if (!disk->mounted())
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (%1); the write faults are "
                                            "covered by the other rows")
                                 .arg(disk->why())));
        if (inPlace) {
            src = out = mountPoint;
            for (const char* n : {"A.htm", "B.htm", "C.htm"})
                faults::writeFile(src + u'/' + QLatin1String(n), kPage);
        } else {
            out = mountPoint;
        }
        QVERIFY(faults::Tmpfs::fill(mountPoint, 0));
    }
    const Tree before = faults::snapshot(fx.root);
    Outcome o;
    {
        std::optional<faults::Unprivileged> user;
        if (fault == u"read-only folder")
            user.emplace();
        runMode(o, mode, src, out);
    }
    VERIFY_TREE(before, faults::snapshot(fx.root));
    if (mode == 7) {
        QCOMPARE(o.result.end, RunEnd::MapNotWritten);
        QVERIFY(o.ui.failed.isEmpty());
        QVERIFY2(o.ui.messages.last().contains(QStringLiteral("Карта сайта не создана")),
                 qPrintable(o.ui.messages.join(u'\n')));
        return;
    }
    QCOMPARE(o.result.end, RunEnd::Summary);
    const QStringList all = {QStringLiteral("A.htm"), QStringLiteral("B.htm"), QStringLiteral("C.htm")};
    QCOMPARE(o.ui.failed, mode == 4 ? QStringList{} : all);
    // Nothing counts as done that was not done.
    const QStringList counted = mode == 4 ? all : QStringList{};
    QCOMPARE(o.counted, counted);
    if (mode != 4)
        QVERIFY2(o.ui.messages.first().contains(u"изменено файлов -  0"_s), qPrintable(o.ui.messages.first()));
    // The user is told which files failed and why.
    if (mode != 4) {
        QVERIFY(o.ui.messages.last().contains(QStringLiteral("Эти файлы не изменены")));
        for (const QString& reason : o.ui.reasons)
            QVERIFY2(!reason.trimmed().isEmpty(), "a failure without a reason");
        if (fault == u"full disk")
            QVERIFY2(o.ui.reasons.first().contains(QStringLiteral("на диске нет места")),
                     qPrintable(o.ui.reasons.first()));
    }
}

// Read-only files in the output folder lose only their read-only attribute
// (the owner's write permission comes back, every other bit stays) and are
// replaced; files that are not selected keep theirs.
void TestFaults::readOnlyOutputFiles_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPlace");
    for (int mode = 0; mode < kRunModeCount; ++mode)
        for (bool inPlace : {false, true})
            QTest::addRow("mode %d%s", mode, inPlace ? ", in place" : "") << mode << inPlace;
}

void TestFaults::readOnlyOutputFiles() {
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    Fixture fx;
    const QString out = inPlace ? fx.src : fx.out;
    const QString outRel = inPlace ? QStringLiteral("src") : QStringLiteral("out");
    faults::writeFile(out + QStringLiteral("/A.htm"), kPage, 0444);
    faults::writeFile(out + QStringLiteral("/B.htm"), kPage, 0450);
    faults::writeFile(out + QStringLiteral("/Z.htm"), kPage, 0444);
    fx.giveAwayAll();
    Tree expected = faults::snapshot(fx.root);
    Outcome o;
    {
        faults::Unprivileged user;
        runMode(o, mode, fx.src, out, {QStringLiteral("A.htm"), QStringLiteral("B.htm")});
    }
    // The attribute is cleared in every mode, even where nothing is written.
    expected[outRel + QStringLiteral("/A.htm")].mode = 0644;
    expected[outRel + QStringLiteral("/B.htm")].mode = 0650;
    for (const char* n : {"A.htm", "B.htm"})
        expectDone(expected, mode, QStringLiteral("src"), outRel, QLatin1String(n), faults::testUser());
    if (mode == 7)
        expected.insert(outRel + QStringLiteral("/sitemap.html"),
                        faults::fileNode(mapOf({QStringLiteral("A.htm"), QStringLiteral("B.htm")}), 0644,
                                         faults::testUser()));
    VERIFY_TREE(expected, faults::snapshot(fx.root));
    QCOMPARE(o.ui.failed, QStringList{});
}

// Files in the output folder that belong to someone else and that the user
// may not write, even after trying to clear their read-only attribute, are
// reported and left exactly as they were (bytes, permissions and owner),
// although the folder itself is writable.
void TestFaults::filesTheUserCannotWrite_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<unsigned>("fileMode");
    QTest::addColumn<bool>("inPlace");
    for (bool inPlace : {false, true})
        for (int mode : {0, 1, 2, 3, 6, 7})
            for (unsigned fileMode : {0444u, 0644u})
                QTest::addRow("mode %d, %o%s", mode, fileMode, inPlace ? ", in place" : "")
                    << mode << fileMode << inPlace;
}

void TestFaults::filesTheUserCannotWrite() {
    QFETCH(int, mode);
    QFETCH(unsigned, fileMode);
    QFETCH(bool, inPlace);
    if (!faults::isRoot())
        QSKIP("needs a file of another user: runs as root (as in CI), which then drops to \"nobody\"");
    Fixture fx;
    fx.giveAwayAll();
    const QString out = inPlace ? fx.src : fx.out;
    const QString outRel = inPlace ? u"src"_s : u"out"_s;
    // Root's own file in the user's folder: in place, the page itself.
    const QString foreign = mode == 7 ? u"sitemap.html"_s : u"A.htm"_s;
    faults::writeFile(out + u'/' + foreign, mode == 7 || !inPlace ? QByteArray("root's file\r\n") : kPage,
                      fileMode);
    QCOMPARE(::chown(faults::native(out + u'/' + foreign).constData(), 0, 0), 0);
    Tree expected = faults::snapshot(fx.root);
    Outcome o;
    {
        faults::Unprivileged user;
        runMode(o, mode, fx.src, out, {u"A.htm"_s, u"B.htm"_s, u"C.htm"_s});
    }
    for (const char* n : {"B.htm", "C.htm"})
        expectDone(expected, mode, u"src"_s, outRel, QLatin1String(n), faults::testUser());
    VERIFY_TREE(expected, faults::snapshot(fx.root));
    if (mode == 7) {
        QCOMPARE(o.result.end, RunEnd::MapNotWritten);
    } else {
        QCOMPARE(o.result.end, RunEnd::Summary);
        QCOMPARE(o.ui.failed, QStringList{u"A.htm"_s});
        QVERIFY2(o.ui.reasons.first().contains(u"нет доступа"_s), qPrintable(o.ui.reasons.first()));
    }
}

// Giving files lower-case names never destroys another file: not a case
// twin in the same folder, not a file of the lower-case name in another
// output folder (read-only or not).
void TestFaults::caseTwins_data() {
    QTest::addColumn<QStringList>("sources");  // name=bytes in the source folder
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QStringList>("outputs");  // name=bytes[=mode] already in the output folder
    QTest::addColumn<QStringList>("renamed");  // old name=new name of the files that move
    QTest::addColumn<QStringList>("refused");

    QTest::newRow("twins in place") << QStringList{u"Index.htm=upper"_s, u"index.htm=lower"_s,
                                                   u"Other.HTM=other"_s}
                                    << true << QStringList{} << QStringList{u"Other.HTM=other.htm"_s}
                                    << QStringList{u"Index.htm"_s};
    QTest::newRow("three spellings in place")
        << QStringList{u"PAGE.HTM=1"_s, u"Page.htm=2"_s, u"page.htm=3"_s} << true << QStringList{}
        << QStringList{} << QStringList{u"PAGE.HTM"_s, u"Page.htm"_s};
    QTest::newRow("twins into another folder")
        << QStringList{u"Index.htm=upper"_s, u"index.htm=lower"_s} << false << QStringList{}
        << QStringList{u"Index.htm=index.htm"_s} << QStringList{};
    QTest::newRow("lower name in the output folder")
        << QStringList{u"Index.htm=new"_s, u"Photo.JPG=photo"_s} << false
        << QStringList{u"index.htm=old output"_s} << QStringList{u"Photo.JPG=photo.jpg"_s}
        << QStringList{u"Index.htm"_s};
    QTest::newRow("read-only lower name in the output folder")
        << QStringList{u"Index.htm=new"_s} << false << QStringList{u"index.htm=old output=0444"_s}
        << QStringList{} << QStringList{u"Index.htm"_s};
    QTest::newRow("Cyrillic twins in place")
        << QStringList{u"Главная.htm=1"_s, u"главная.htm=2"_s, u"ПРАЙС.htm=3"_s} << true << QStringList{}
        << QStringList{u"ПРАЙС.htm=прайс.htm"_s} << QStringList{u"Главная.htm"_s};
}

void TestFaults::caseTwins() {
    QFETCH(QStringList, sources);
    QFETCH(bool, inPlace);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, renamed);
    QFETCH(QStringList, refused);
    Fixture fx;
    QVERIFY(QDir(fx.src).removeRecursively());
    QVERIFY(QDir().mkpath(fx.src));
    for (const QString& s : sources)
        faults::writeFile(fx.src + u'/' + s.section(u'=', 0, 0), s.section(u'=', 1, 1).toUtf8());
    for (const QString& s : outputs)
        faults::writeFile(fx.out + u'/' + s.section(u'=', 0, 0), s.section(u'=', 1, 1).toUtf8(),
                          s.count(u'=') > 1 ? s.section(u'=', 2, 2).toUInt(nullptr, 8) : 0644);
    Tree expected = faults::snapshot(fx.root);
    const QString outRel = inPlace ? u"src"_s : u"out"_s;
    for (const QString& r : renamed)
        expected.insert(outRel + u'/' + r.section(u'=', 1, 1),
                        expected.take(u"src/"_s + r.section(u'=', 0, 0)));
    Outcome o;
    runMode(o, 5, fx.src, inPlace ? fx.src : fx.out);
    VERIFY_TREE(expected, faults::snapshot(fx.root));
    QCOMPARE(o.ui.failed, refused);
    for (const QString& reason : o.ui.reasons)
        QVERIFY2(reason.contains(u"уже есть"_s), qPrintable(reason));
}

// Binary files, NUL bytes, a lone CR at the very end, no line end at all:
// each is processed by the rules, byte for byte, and a file in which nothing
// is found is not touched at all.
void TestFaults::hostileContents_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // empty: not written

    QByteArray all(256, 0);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    // The lone CR (0x0D before 0x0E) becomes CR LF; 0x0A alone is no line end.
    QByteArray allReplaced = all.left(0x0D) + "\r\n" + all.mid(0x0E);
    allReplaced.replace("Old", "New");

    QTest::newRow("binary, text not found") << 0 << all << QByteArray();
    // Every byte but NUL: text, rewritten byte for byte.
    QTest::newRow("binary with the text") << 0 << (all.mid(1) + "Old") << (allReplaced.mid(1) + "New");
    // A NUL near the start: no text, left as it is.
    QTest::newRow("binary with a NUL and the text") << 0 << (all + "Old") << QByteArray();
    QTest::newRow("NUL bytes") << 0 << QByteArray("a\0b\0Old\0", 8) << QByteArray();
    QTest::newRow("lone CR at the very end") << 0 << QByteArray("Old\r") << QByteArray("New");
    QTest::newRow("lone CR at the end, insert at end")
        << 2 << QByteArray("x\rOld\r") << QByteArray("x\r\nOld-END");
    QTest::newRow("lone CR at the end, links")
        << 6 << QByteArray("<img SRC=A.GIF>\r") << QByteArray("<img src=a.gif>\r\n");
    QTest::newRow("no line end at all") << 0 << QByteArray("Old") << QByteArray("New");
    QTest::newRow("no line end, links")
        << 6 << QByteArray("<img SRC=A.GIF>") << QByteArray("<img src=a.gif>\r\n");
    QTest::newRow("LF only is no line end") << 0 << QByteArray("Old\nOld\n") << QByteArray("New\nNew\n");
    QTest::newRow("a single line end, insert at start") << 1 << QByteArray("\r\n") << QByteArray("NEW-");
    QTest::newRow("undefined byte 0x98 and 0xFF kept")
        << 0 << QByteArray("\x98Old\xff") << QByteArray("\x98New\xff");
    QTest::newRow("UTF-8 page kept byte for byte")
        << 0 << QByteArray("Привет Old \xe2\x80\x94") << QByteArray("Привет New \xe2\x80\x94");
    QTest::newRow("empty file, insert at start") << 1 << QByteArray() << QByteArray();
    QTest::newRow("binary, links") << 6 << QByteArray("<\x01SRC\xC0\r\x02", 8)
                                   << QByteArray("<\x01src\xE0\r\n\x02\r\n", 11);
    QTest::newRow("NUL, links") << 6 << QByteArray("<\0SRC\xC0\r\x00", 8) << QByteArray();
}

void TestFaults::hostileContents() {
    QFETCH(int, mode);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    Fixture fx;
    faults::writeFile(fx.src + QStringLiteral("/A.htm"), before);
    // A file that is never written must keep even its time stamp.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile f(fx.src + QStringLiteral("/A.htm"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    Tree expected = faults::snapshot(fx.root);
    if (!after.isEmpty())
        expected[QStringLiteral("src/A.htm")].bytes = after;
    Outcome o;
    runMode(o, mode, fx.src, fx.src, {QStringLiteral("A.htm")});
    VERIFY_TREE(expected, faults::snapshot(fx.root));
    QCOMPARE(o.ui.failed, QStringList{});
    if (after.isEmpty() && mode != 6)
        QCOMPARE(QFileInfo(fx.src + QStringLiteral("/A.htm")).lastModified(), stamp);
}

// A write cut off by a hard kill leaves its temporary file; the next run
// that writes into the folder removes it, and only it: a temporary file of
// a writer that still runs, and hidden files that merely look alike, stay.
void TestFaults::staleTemporaries_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("cleans");
    QTest::newRow("replace") << 0 << false << true;
    QTest::newRow("replace in place") << 0 << true << true;
    QTest::newRow("file names") << 5 << false << true;
    QTest::newRow("file names in place") << 5 << true << true;
    QTest::newRow("site map") << 7 << false << true;
    QTest::newRow("find writes nothing") << 4 << true << false;
}

void TestFaults::staleTemporaries() {
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    QFETCH(bool, cleans);
#ifdef VERDAKS_FILEIO_QT
    QSKIP(
        "the portable file operations write through QSaveFile, whose temporary files are not ours to clean");
#endif
    // A pid that is surely gone: a child that has ended and been reaped.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(0);
    QCOMPARE(::waitpid(child, nullptr, 0), child);
    const QString dead = QString::number(child);
    Fixture fx;
    const QString folder = inPlace ? fx.src : fx.out;
    const QString rel = inPlace ? u"src/"_s : u"out/"_s;
    const QStringList stale = {u".verdaks-"_s + dead + u"-0"_s, u".verdaks-"_s + dead + u"-17"_s};
    for (const QString& name : stale)
        faults::writeFile(folder + u'/' + name, "cut off\r\n");
    // pid 1 always runs; the others are not names the program makes.
    for (const QString& name :
         QStringList{u".verdaks-1-0"_s, u".verdaks-"_s + dead + u"-x"_s, u".verdaks--1"_s,
                     u".verdaks-"_s + dead + u"-"_s, u"verdaks-"_s + dead + u"-1"_s})
        faults::writeFile(folder + u'/' + name, "keep\r\n");
    QDir().mkpath(folder + u"/.verdaks-"_s + dead + u"-5"_s);
    Tree expected = faults::snapshot(fx.root);
    Outcome o;
    runMode(o, mode, fx.src, inPlace ? fx.src : fx.out, {u"A.htm"_s});
    QCOMPARE(o.ui.failed, QStringList{});
    Tree after = faults::snapshot(fx.root);
    for (const QString& name : stale) {
        QCOMPARE(after.contains(rel + name), !cleans);
        expected.remove(rel + name);
        after.remove(rel + name);
    }
    // Apart from the run's own work, nothing else changed.
    const QStringList ownWork = {u"src/A.htm"_s, u"src/a.htm"_s,        u"out/A.htm"_s,
                                 u"out/a.htm"_s, u"out/sitemap.html"_s, u"src/sitemap.html"_s};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (!ownWork.contains(it.key()))
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
}

// A run reaches its folders through handles it opens for itself: after the
// folder was moved away and another made under its name, the next run works
// in the new one and leaves the moved one alone.
void TestFaults::folderReplacedBetweenRuns() {
    Fixture fx;
    Outcome first;
    runMode(first, 0, fx.src, fx.src, {u"A.htm"_s});
    QCOMPARE(first.counted, QStringList{u"A.htm"_s});
    QVERIFY(QDir().rename(fx.src, fx.root + u"/moved"_s));
    QVERIFY(QDir().mkpath(fx.src));
    faults::writeFile(fx.src + u"/A.htm"_s, kPage);
    const Tree before = faults::snapshot(fx.root);
    Outcome second;
    runMode(second, 0, fx.src, fx.src, {u"A.htm"_s});
    QCOMPARE(second.counted, QStringList{u"A.htm"_s});
    Tree expected = before;
    expected[u"src/A.htm"_s].bytes = modeCase(0).written;
    VERIFY_TREE(expected, faults::snapshot(fx.root));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
