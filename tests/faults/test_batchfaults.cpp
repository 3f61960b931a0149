// verdaks-batch under real faults: killed in the middle of a run, run as an
// unprivileged user against folders and files it may not touch, writing to a
// full file system, and fed very large and unusual input. After each run the
// whole folder tree is checked byte for byte.

#include "batchprocess.h"
#include "faulttree.h"

#include "engine/state/mainstate.h"
#include "engine/text/cp1251.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <sys/types.h>
#include <csignal>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using faults::Tree;

namespace {

// Where a process stands, from /proc: 'T' when it is stopped.
char processState(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Lets a process run in short slices until ready() holds between two of
// them, then kills it hard at that point. Returns whether it was caught
// before it ended by itself. A stopped process stops only between system
// calls; to land inside one long write, pass paced = false: ready() is then
// polled while the process runs, and the kill follows at once.
bool killWhen(QProcess& p, const std::function<bool()>& ready, bool paced = true) {
    const qint64 pid = p.processId();
    const QDeadlineTimer giveUp(5 * 60 * 1000);  // a safety net, not a measure
    for (int slice = 0; !giveUp.hasExpired(); ++slice) {
        if (p.state() != QProcess::Running || p.waitForFinished(0))
            return false;
        if (!paced) {
            if (ready()) {
                ::kill(pid_t(pid), SIGKILL);
                p.waitForFinished(60000);
                return true;
            }
            continue;
        }
        ::kill(pid_t(pid), SIGSTOP);
        for (char state = processState(pid); state != 'T' && state != 't'; state = processState(pid)) {
            if (state == 0 || state == 'Z')
                return false;
            QThread::usleep(50);
        }
        if (ready()) {
            ::kill(pid_t(pid), SIGKILL);
            p.waitForFinished(60000);
            return true;
        }
        ::kill(pid_t(pid), SIGCONT);
        QThread::usleep(slice < 50 ? 2000 : 300);
    }
    return false;
}

QByteArray pattern(qsizetype size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + seed) % 26);
    return b;
}

QByteArray headOf(const QString& path, int n) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(n);
}

}  // namespace

class TestBatchFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::umask(022); }

    void killedMidRun_data();
    void killedMidRun();
    void unprivileged_data();
    void unprivileged();
    void fullDisk();
    void hugeSingleLine();
    void thirtyThousandFiles();
    void unusualNames_data();
    void unusualNames();
};

// Killed between two files or in the middle of writing one, a run leaves
// every page with either its old bytes or its new bytes, never a mix and
// never an empty file; a second run finishes the work. A hard kill during a
// write can leave that write's hidden temporary file behind (nothing can
// remove it then); it is never taken for a page, and the second run removes
// it.
void TestBatchFaults::killedMidRun_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("files");
    QTest::addColumn<qsizetype>("bigSize");  // one large page among them, or 0
    QTest::addColumn<QString>("killPoint");  // "files done" or "writing"
    QTest::newRow("between files, replace in place")
        << u"replace"_s << true << 300 << qsizetype(0) << u"files done"_s;
    QTest::newRow("between files, replace over old outputs")
        << u"replace"_s << false << 300 << qsizetype(0) << u"files done"_s;
    QTest::newRow("between files, lower-names")
        << u"lower-names"_s << true << 3000 << qsizetype(0) << u"files done"_s;
    QTest::newRow("between files, lower-links")
        << u"lower-links"_s << true << 300 << qsizetype(0) << u"files done"_s;
    QTest::newRow("writing a large page in place")
        << u"replace"_s << true << 4 << qsizetype(48) * 1024 * 1024 << u"writing"_s;
    QTest::newRow("writing a large page over its old output")
        << u"replace"_s << false << 4 << qsizetype(48) * 1024 * 1024 << u"writing"_s;
    QTest::newRow("writing a large page, lower-links")
        << u"lower-links"_s << true << 4 << qsizetype(32) * 1024 * 1024 << u"writing"_s;
}

void TestBatchFaults::killedMidRun() {
    QFETCH(QString, mode);
    QFETCH(bool, inPlace);
    QFETCH(int, files);
    QFETCH(qsizetype, bigSize);
    QFETCH(QString, killPoint);
#ifdef VERDAKS_FILEIO_QT
    if (killPoint == u"writing")
        QSKIP("the kill inside a write waits for our own temporary file, which QSaveFile does not make");
#endif
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s);
    const QString out = inPlace ? src : ws.path(u"out"_s);
    QDir().mkpath(src);
    QDir().mkpath(out);
    const bool names = mode == u"lower-names";
    const bool links = mode == u"lower-links";
    // Each page: its old form and the form a finished run gives it.
    QMap<QString, QPair<QByteArray, QByteArray>> pages;
    for (int i = 0; i < files; ++i) {
        const QString name = u"PAGE%1.htm"_s.arg(i, 5, 10, QLatin1Char('0'));
        const qsizetype size = bigSize && i == 1 ? bigSize : (names ? 64 : 64 * 1024);
        const QByteArray body = pattern(size, char(i));
        QByteArray before, after;
        if (links) {
            before = "<img SRC=\"PIC" + QByteArray::number(i) + ".GIF\">" + body + "\r\n";
            after = "<img src=\"pic" + QByteArray::number(i) + ".gif\">" + body + "\r\n";
        } else {
            before = "Old" + body;
            after = names ? before : "New" + body;
        }
        pages.insert(name, {before, after});
    }
    // Lays the pages out as they were before any run.
    const auto layOut = [&] {
        QDir(src).removeRecursively();
        QDir(out).removeRecursively();
        QDir().mkpath(src);
        QDir().mkpath(out);
        for (auto it = pages.begin(); it != pages.end(); ++it) {
            faults::writeFile(src + u'/' + it.key(), it.value().first);
            if (!inPlace)
                faults::writeFile(out + u'/' + it.key(), "an older output\r\n");
        }
    };
    const QStringList args = {u"--mode"_s, mode,          u"--text1"_s, u"Old"_s, u"--text2"_s,
                              u"New"_s,    u"--output"_s, out,          src};
    // Pages done, from what is on disk.
    const auto doneCount = [&] {
        int done = 0;
        for (auto it = pages.begin(); it != pages.end(); ++it) {
            if (names)
                done += QFileInfo::exists(out + u'/' + it.key().toLower());
            else
                done += headOf(out + u'/' + it.key(), 12) == it.value().second.left(12);
        }
        return done;
    };
    const auto writingBig = [&] {
        for (const QString& t : faults::leftoverTemps(out))
            if (QFileInfo(out + u'/' + t).size() > 1024 * 1024)
                return true;
        return false;
    };
    // The kill point is a race with the run: when the run got past it
    // unseen, the pages are laid out again and the run repeated.
    QProcess p;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        layOut();
        ws.start(p, args);
        QVERIFY(p.waitForStarted());
        caught = killPoint == u"writing" ? killWhen(p, writingBig, false)
                                         : killWhen(p, [&] { return doneCount() >= 3; });
        p.waitForFinished();
    }
    QVERIFY2(caught, "the run ended before the point where it was to be killed, five times");
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);

    // Every page is either as it was or as the run makes it.
    int done = 0;
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const QString name = it.key();
        if (names) {
            const bool atOld = QFileInfo::exists(src + u'/' + name);
            const bool atNew = QFileInfo::exists(out + u'/' + name.toLower());
            QVERIFY2(atOld || atNew, qPrintable(name + u" is lost"_s));
            const QByteArray bytes = faults::readAll(atNew ? out + u'/' + name.toLower() : src + u'/' + name);
            QVERIFY2(bytes == it.value().first, qPrintable(name));
            done += atNew;
            continue;
        }
        const QByteArray bytes = faults::readAll(out + u'/' + name);
        const QByteArray old = inPlace ? it.value().first : QByteArray("an older output\r\n");
        QVERIFY2(bytes == old || bytes == it.value().second,
                 qPrintable(u"%1 holds %2 bytes that are neither its old nor its new form"_s.arg(name).arg(
                     bytes.size())));
        done += bytes == it.value().second;
        if (!inPlace)
            QCOMPARE(faults::readAll(src + u'/' + name), it.value().first);
    }
    QVERIFY2(done >= (killPoint == u"writing" ? 0 : 3),
             "the kill came before the files it was meant to follow");
    QVERIFY2(done < files, "the run was not interrupted");
    // At most the temporary file of the write that was cut off, and it is hidden.
    const QStringList temps = faults::leftoverTemps(out);
    QVERIFY2(temps.size() <= 1, qPrintable(temps.join(u", "_s)));
    if (killPoint == u"writing")
        QCOMPARE(temps.size(), 1);
    if (!temps.isEmpty())
        qInfo("left by the hard kill: %s (%lld bytes)", qPrintable(temps.first()),
              qint64(QFileInfo(out + u'/' + temps.first()).size()));

    // A second run finishes the work and leaves every page right.
    const Result again = ws.run(args);
    QVERIFY2(!again.crashed && again.exitCode == 0, qPrintable(describe(again)));
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const QString at = out + u'/' + (names ? it.key().toLower() : it.key());
        QVERIFY2(faults::readAll(at) == it.value().second, qPrintable(at));
    }
    QCOMPARE(faults::leftoverTemps(out), QStringList{});
}

// Run as an unprivileged user (as root, the tests drop to "nobody" with
// setpriv, since root ignores permission bits): what the user may not
// read, write or rename is reported and left exactly as it was.
void TestBatchFaults::unprivileged_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("failed");
    const QStringList all = {u"A.htm"_s, u"B.htm"_s, u"C.htm"_s};
    QTest::newRow("read-only output folder") << u"replace"_s << u"out 0555"_s << 3 << all;
    QTest::newRow("output folder closed") << u"replace"_s << u"out 0000"_s << 3 << all;
    QTest::newRow("missing output folder") << u"insert-start"_s << u"out missing"_s << 3 << all;
    QTest::newRow("unreadable source file") << u"replace"_s << u"B 0000"_s << 3 << QStringList{u"B.htm"_s};
    QTest::newRow("unreadable source file, links")
        << u"lower-links"_s << u"B 0000"_s << 3 << QStringList{u"B.htm"_s};
    QTest::newRow("unreadable source file, site map")
        << u"sitemap"_s << u"B 0000"_s << 3 << QStringList{u"B.htm"_s};
    QTest::newRow("read-only source folder, lower-names in place")
        << u"lower-names"_s << u"src 0555 in place"_s << 3 << all;
    QTest::newRow("read-only files in the output folder")
        << u"replace"_s << u"out files 0444"_s << 0 << QStringList{};
    QTest::newRow("a file of another user in the output folder")
        << u"replace"_s << u"out A root"_s << 3 << QStringList{u"A.htm"_s};
    QTest::newRow("a file of another user, links")
        << u"lower-links"_s << u"out A root"_s << 3 << QStringList{u"A.htm"_s};
    QTest::newRow("unreadable source folder") << u"replace"_s << u"src 0000"_s << 2 << QStringList{};
}

void TestBatchFaults::unprivileged() {
    QFETCH(QString, mode);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QStringList, failed);
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    if (setup == u"out A root" && !faults::isRoot())
        QSKIP("needs a file of another user: runs as root (as in CI), which then drops to \"nobody\"");
    const QString src = ws.path(u"src"_s);
    QString out = ws.path(u"out"_s);
    QDir().mkpath(src);
    QDir().mkpath(out);
    const QByteArray page = "<a HREF=\"X.HTM\">Old</a>\r\n";
    for (const char* n : {"A.htm", "B.htm", "C.htm"})
        faults::writeFile(src + u'/' + QLatin1String(n), page);
    faults::writeFile(out + u"/Z.htm"_s, "untouched\r\n", 0444);
    for (const QString& rel : faults::snapshot(ws.root).keys())
        faults::giveToTestUser(ws.path(rel));
    faults::giveToTestUser(ws.root);
    if (setup == u"out 0555" || setup == u"out 0000")
        QCOMPARE(::chmod(faults::native(out).constData(), setup.endsWith(u"0555") ? 0555 : 0), 0);
    else if (setup == u"out missing") {
        QVERIFY(QDir(out).removeRecursively());
        out = ws.path(u"missing"_s);
    } else if (setup == u"B 0000") {
        QCOMPARE(::chmod(faults::native(src + u"/B.htm"_s).constData(), 0), 0);
    } else if (setup == u"src 0555 in place") {
        QCOMPARE(::chmod(faults::native(src).constData(), 0555), 0);
        out = src;
    } else if (setup == u"src 0000")
        QCOMPARE(::chmod(faults::native(src).constData(), 0), 0);
    else if (setup == u"out files 0444")
        for (const char* n : {"A.htm", "B.htm"}) {
            faults::writeFile(out + u'/' + QLatin1String(n), "old output\r\n", 0444);
            faults::giveToTestUser(out + u'/' + QLatin1String(n));
        }
    else if (setup == u"out A root")
        faults::writeFile(out + u"/A.htm"_s, "root's page\r\n", 0644);  // stays root's
    Tree expected = faults::snapshot(ws.root);
    const Result r = ws.run(
        {u"--mode"_s, mode, u"--text1"_s, u"Old"_s, u"--text2"_s, u"New"_s, u"--output"_s, out, src}, true);
    QVERIFY2(!r.crashed && r.exitCode == exitCode, qPrintable(describe(r)));
    for (const QString& name : failed)
        QVERIFY2(r.err.contains(u'"' + name + u'"'), qPrintable(describe(r)));
    if (!failed.isEmpty() && mode != u"sitemap")
        QVERIFY2(r.out.contains(u"Эти файлы не изменены"_s), qPrintable(describe(r)));
    if (exitCode == 2)
        QVERIFY2(r.err.contains(u"не удалось прочитать исходную папку"_s), qPrintable(describe(r)));
    // What must have changed: the pages that did not fail.
    const QString outRel = QDir(ws.root).relativeFilePath(out);
    for (const char* n : {"A.htm", "B.htm", "C.htm"}) {
        const QString name = QLatin1String(n);
        if (exitCode == 2 || failed.contains(name))
            continue;
        if (mode == u"sitemap")
            continue;
        QByteArray bytes = mode == u"lower-links" ? QByteArray("<a href=\"x.htm\">Old</a>\r\n")
                                                  : QByteArray("<a HREF=\"X.HTM\">New</a>");
        faults::Node node = faults::fileNode(bytes, 0644, faults::testUser());
        if (setup == u"out files 0444" && name != u"C.htm")
            node.mode = 0644;  // the read-only attribute cleared, nothing else
        expected.insert(outRel + u'/' + name, node);
    }
    if (mode == u"sitemap") {
        QByteArray map = verdaks::cp1251::encode(verdaks::defaultSiteMapHeader());
        for (const char* n : {"A.htm", "C.htm"})
            map += QByteArray("<p><a href=\"http://www.example.com/") + n + "\">" + n + "</a></p>\r\n";
        map += verdaks::cp1251::encode(verdaks::defaultSiteMapFooter());
        expected.insert(outRel + u"/sitemap.html"_s, faults::fileNode(map, 0644, faults::testUser()));
    }
    VERIFY_TREE(expected, faults::snapshot(ws.root));
}

// The output folder on a full file system: the pages that fit are written,
// the one that does not is reported, its older output stays whole, and no
// temporary file is left.
void TestBatchFaults::fullDisk() {
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s);
    const QString out = ws.path(u"disk"_s);
    QDir().mkpath(src);
    QDir().mkpath(out);
    faults::Tmpfs disk(out, 1024);
    if (!disk.mounted())
        QSKIP(
            qPrintable(u"a tmpfs cannot be mounted here (%1); the engine's fault tests cover the write "
                       "failures with an injected fault"_s.arg(disk.why())));
    const QByteArray big = "Old" + pattern(300 * 1024, 'b');
    faults::writeFile(src + u"/Big.htm"_s, big);
    faults::writeFile(out + u"/Big.htm"_s, "Old output of the big page\r\n");
    for (const char* n : {"a.htm", "c.htm"})
        faults::writeFile(src + u'/' + QLatin1String(n), "Old small page");
    QVERIFY(faults::Tmpfs::fill(out, 64 * 1024));
    Tree expected = faults::snapshot(ws.root);
    const Result r = ws.run(
        {u"--mode"_s, u"replace"_s, u"--text1"_s, u"Old"_s, u"--text2"_s, u"New"_s, u"--output"_s, out, src});
    QVERIFY2(!r.crashed && r.exitCode == 3, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(u"\"Big.htm\""_s) && r.err.contains(u"на диске нет места"_s),
             qPrintable(describe(r)));
    for (const char* n : {"a.htm", "c.htm"})
        expected.insert(u"disk/"_s + QLatin1String(n), faults::fileNode("New small page"));
    VERIFY_TREE(expected, faults::snapshot(ws.root));
}

// A single line of 300 MB without any line end: replaced at its start, in
// its middle and at its very end, every other byte kept.
void TestBatchFaults::hugeSingleLine() {
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s);
    QDir().mkpath(src);
    const qsizetype size = qsizetype(300) * 1024 * 1024;
    const QByteArray needle = "NEEDLE", found = "FOUND!";
    const qsizetype marks[] = {0, size / 2, size - needle.size()};
    // Written and checked in blocks, so that the test holds little of it.
    const qsizetype block = 8 * 1024 * 1024;
    const auto chunk = [&](qsizetype at, bool replaced) {
        QByteArray b = pattern(std::min(block, size - at), char(at / block));
        for (qsizetype m : marks)
            if (m >= at && m < at + b.size())
                b.replace(m - at, needle.size(), replaced ? found : needle);
        return b;
    };
    {
        QFile f(src + u"/huge.htm"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (qsizetype at = 0; at < size; at += block)
            QVERIFY(f.write(chunk(at, false)) > 0);
    }
    const Result find = ws.run({u"--mode"_s, u"find"_s, u"--text2"_s, QString::fromLatin1(found), src});
    QVERIFY2(!find.crashed && find.exitCode == 0 && find.out.contains(u"текст найден в -  0"_s),
             qPrintable(describe(find)));
    const Result r = ws.run({u"--mode"_s, u"replace"_s, u"--text1"_s, QString::fromLatin1(needle),
                             u"--text2"_s, QString::fromLatin1(found), src});
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(describe(r)));
    QFile f(src + u"/huge.htm"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.size(), size);
    for (qsizetype at = 0; at < size; at += block)
        QVERIFY2(f.read(block) == chunk(at, true), qPrintable(u"block at %1"_s.arg(at)));
    QVERIFY(faults::leftoverTemps(src).isEmpty());
}

// 30,000 files in one folder: every one read and counted, and every one
// given its lower-case name with its bytes intact.
void TestBatchFaults::thirtyThousandFiles() {
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s);
    QDir().mkpath(src);
    const int count = 30000;
    Tree expected;
    for (int i = 0; i < count; ++i) {
        const QString name = u"P%1.htm"_s.arg(i, 5, 10, QLatin1Char('0'));
        const QByteArray bytes = "Old " + QByteArray::number(i);
        const int fd = ::open(faults::native(src + u'/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        expected.insert(name.toLower(), faults::fileNode(bytes));
    }
    const Result find = ws.run({u"--mode"_s, u"find"_s, u"--text2"_s, u"Old"_s, src});
    QVERIFY2(!find.crashed && find.exitCode == 0 && find.out.contains(u"текст найден в -  30000"_s),
             qPrintable(describe(find)));
    const Result names = ws.run({u"--mode"_s, u"lower-names"_s, src});
    QVERIFY2(!names.crashed && names.exitCode == 0 && names.out.contains(u"изменено файлов -  30000"_s),
             qPrintable(describe(names)));
    VERIFY_TREE(expected, faults::snapshot(src));
}

// Names with blanks, quotes, "&", Cyrillic letters and characters that the
// code page lacks: processed correctly, or refused with a clear message
// where the name cannot be written into a page.
void TestBatchFaults::unusualNames_data() {
    QTest::addColumn<QString>("mode");
    QTest::addRow("replace") << u"replace"_s;
    QTest::addRow("lower-names") << u"lower-names"_s;
    QTest::addRow("lower-links") << u"lower-links"_s;
    QTest::addRow("sitemap") << u"sitemap"_s;
}

void TestBatchFaults::unusualNames() {
    QFETCH(QString, mode);
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s);
    QDir().mkpath(src);
    const QStringList names = {u"My Page.htm"_s, u"It's \"Q\".htm"_s, u"A&B.htm"_s,   u"Главная.htm"_s,
                               u"日本.htm"_s,    u"Naïve.htm"_s,      u" lead.htm"_s, u"-dash.htm"_s};
    for (const QString& n : names)
        faults::writeFile(src + u'/' + n, "<title>T</title><img SRC=P.GIF> Old");
    Tree expected = faults::snapshot(src);
    const Result r = ws.run({u"--mode"_s, mode, u"--text1"_s, u"Old"_s, u"--text2"_s, u"New"_s, src});
    QVERIFY2(!r.crashed, qPrintable(describe(r)));
    if (mode == u"replace") {
        for (auto& node : expected)
            node.bytes.replace("Old", "New");
    } else if (mode == u"lower-links") {
        for (auto& node : expected)
            node.bytes = "<title>T</title><img src=p.gif> Old\r\n";
    } else if (mode == u"lower-names") {
        Tree renamed;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            renamed.insert(it.key().toLower(), it.value());
        expected = renamed;
    }
    if (mode == u"sitemap") {
        // Every name is listed: as its Windows-1251 bytes, or as a
        // percent-escaped UTF-8 link where the code page lacks a letter.
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        const QByteArray map = faults::readAll(src + u"/sitemap.html"_s);
        for (const QString& n : {u"My Page.htm"_s, u"It's \"Q\".htm"_s, u"A&B.htm"_s, u"Главная.htm"_s,
                                 u" lead.htm"_s, u"-dash.htm"_s})
            QVERIFY2(map.contains(QByteArray("<p><a href=\"http://www.example.com/" +
                                             verdaks::cp1251::encode(n) + "\">T</a></p>\r\n")),
                     qPrintable(n));
        for (const char* link : {"%E6%97%A5%E6%9C%AC.htm", "Na%C3%AFve.htm"})
            QVERIFY2(map.contains(QByteArray(QByteArray("<p><a href=\"http://www.example.com/") + link +
                                             "\">T</a></p>\r\n")),
                     link);
        QVERIFY2(!map.contains('?'), map.constData());
        expected.insert(u"sitemap.html"_s, faults::fileNode(map));
    } else {
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
    }
    VERIFY_TREE(expected, faults::snapshot(src));
}

QTEST_GUILESS_MAIN(TestBatchFaults)
#include "test_batchfaults.moc"
