// verdaks-batch over what a site folder may hold besides plain pages:
// symbolic links (into the folder and out of it), two names of one file,
// FIFOs and devices, pages of other owners with their groups, modes, ACLs
// and extended attributes. Run as root (as in CI), some cases drop to
// "nobody" with setpriv; what needs root skips without it.

#include "batchprocess.h"
#include "faulttree.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

using faults::Tree;

namespace {

QByteArray nat(const QString& path) { return faults::native(path); }

struct stat lstatOf(const QString& path) {
    struct stat st {};
    ::lstat(nat(path).constData(), &st);
    return st;
}

// An access ACL as the kernel keeps it in system.posix_acl_access: the
// owner rw, user 1000 r, the group r, mask r, others nothing.
QByteArray sampleAcl() {
    QByteArray acl;
    auto u32 = [&](quint32 v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        u32(id);
    };
    u32(2);
    entry(0x01, 6, quint32(-1));  // owner
    entry(0x02, 4, 1000);         // user 1000
    entry(0x04, 4, quint32(-1));  // group
    entry(0x10, 4, quint32(-1));  // mask
    entry(0x20, 0, quint32(-1));  // others
    return acl;
}

QByteArray attribute(const QString& path, const char* name) {
    QByteArray value(4096, '\0');
    const ssize_t n = ::lgetxattr(nat(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// A file's bytes by the bytes of its name (Qt would decode the name).
QByteArray rawRead(const QByteArray& path) {
    QByteArray bytes;
    if (FILE* f = ::fopen(path.constData(), "rb")) {
        char buf[4096];
        bytes = QByteArray(buf, qsizetype(::fread(buf, 1, sizeof buf, f)));
        ::fclose(f);
    }
    return bytes;
}

}  // namespace

class TestOddFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::umask(022); }

    void links_data();
    void links();
    void specialFiles_data();
    void specialFiles();
    void owners_data();
    void owners();
    void moveAcrossFileSystems();
    void namesAsBytes_data();
    void namesAsBytes();
    void exfatThroughFuse();
    void linkFlippedMidRun_data();
    void linkFlippedMidRun();
};

// A link that leads out of the folder is never written through nor made
// writable (as root over a folder another user can write, a planted link
// would edit any file); a link inside it changes its target once, in the
// target's own folder, and stays a link; two entries of one file are a
// clash for lower-case names.
void TestOddFiles::links_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("failed");   // the file named in the failure, or ""
    QTest::addColumn<QString>("summary");  // a line the summary holds
    QTest::newRow("insert through a link out of the folder")
        << u"insert-start"_s << u"out link"_s << 3 << u"news.htm"_s << u"изменено файлов -  1"_s;
    QTest::newRow("find through a link out of the folder")
        << u"find"_s << u"out link"_s << 0 << QString() << u"текст найден в -  2"_s;
    QTest::newRow("insert through a link out of the folder, in a subfolder")
        << u"insert-start"_s << u"out link deeper"_s << 3 << u"sub/news.htm"_s << u"изменено файлов -  1"_s;
    QTest::newRow("output page a link out of the output folder")
        << u"replace"_s << u"out link in output"_s << 3 << u"news.htm"_s << u"изменено файлов -  1"_s;
    QTest::newRow("insert through a link inside the folder")
        << u"insert-start"_s << u"inside link"_s << 0 << QString() << u"изменено файлов -  1"_s;
    QTest::newRow("insert into two hard links of one file")
        << u"insert-start"_s << u"hard links"_s << 0 << QString() << u"изменено файлов -  1"_s;
    QTest::newRow("lower-case names of a hard-link pair")
        << u"lower-names"_s << u"case pair"_s << 3 << u"A.HTM"_s << u"изменено файлов -  0"_s;
}

void TestOddFiles::links() {
    QFETCH(QString, mode);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, failed);
    QFETCH(QString, summary);
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s), priv = ws.path(u"private"_s), out = ws.path(u"out"_s);
    QDir().mkpath(src);
    QDir().mkpath(priv);
    QDir().mkpath(out);
    const QByteArray secret = "Old secret\r\n";
    faults::writeFile(priv + u"/shadow"_s, secret, 0400);
    QStringList args = {u"--mode"_s, mode,         u"--text1"_s,
                        u"Old"_s,    u"--text2"_s, mode == u"find" ? u"Old"_s : u"New"_s};
    if (setup == u"out link") {
        faults::writeFile(src + u"/index.htm"_s, "Old page\r\n");
        QVERIFY(QFile::link(u"../private/shadow"_s, src + u"/news.htm"_s));
    } else if (setup == u"out link deeper") {
        faults::writeFile(src + u"/index.htm"_s, "Old page\r\n");
        QDir().mkpath(src + u"/sub"_s);
        QVERIFY(QFile::link(u"../../private/shadow"_s, src + u"/sub/news.htm"_s));
        args << u"-r"_s;
    } else if (setup == u"out link in output") {
        faults::writeFile(src + u"/index.htm"_s, "Old page\r\n");
        faults::writeFile(src + u"/news.htm"_s, "Old news\r\n");
        QVERIFY(QFile::link(u"../private/shadow"_s, out + u"/news.htm"_s));
        args << u"--output"_s << out;
    } else if (setup == u"inside link") {
        QDir().mkpath(src + u"/sub"_s);
        faults::writeFile(src + u"/sub/home.htm"_s, "Old home\r\n");
        QVERIFY(QFile::link(u"sub/home.htm"_s, src + u"/index.htm"_s));
        QVERIFY(QFile::link(u"sub/home.htm"_s, src + u"/main.htm"_s));
    } else if (setup == u"hard links") {
        faults::writeFile(src + u"/a.htm"_s, "Old home\r\n");
        QCOMPARE(::link(nat(src + u"/a.htm"_s).constData(), nat(src + u"/b.htm"_s).constData()), 0);
    } else if (setup == u"case pair") {
        faults::writeFile(src + u"/A.HTM"_s, "page\r\n");
        QCOMPARE(::link(nat(src + u"/A.HTM"_s).constData(), nat(src + u"/a.htm"_s).constData()), 0);
    }
    args << src;
    Tree expected = faults::snapshot(ws.root);
    const Result r = ws.run(args);
    QVERIFY2(!r.crashed && r.exitCode == exitCode, qPrintable(describe(r)));
    QVERIFY2(r.out.contains(summary), qPrintable(describe(r)));
    if (!failed.isEmpty())
        QVERIFY2(r.err.contains(u'"' + failed + u'"'), qPrintable(describe(r)));
    if (setup.startsWith(u"out link")) {
        if (!failed.isEmpty())
            QVERIFY2(r.err.contains(u"вне обрабатываемой папки"_s), qPrintable(describe(r)));
        if (setup == u"out link in output")
            expected.insert(u"out/index.htm"_s, faults::fileNode("New page"));
        else if (mode != u"find")
            expected[u"src/index.htm"_s].bytes = "NewOld page";
    } else if (setup == u"inside link") {
        expected[u"src/sub/home.htm"_s].bytes = "NewOld home";
    } else if (setup == u"hard links") {
        // The first name gets the new page; the other keeps the old file,
        // not changed a second time.
        expected[u"src/a.htm"_s].bytes = "NewOld home";
    } else if (setup == u"case pair") {
        QVERIFY2(r.err.contains(u"уже есть"_s), qPrintable(describe(r)));
    }
    VERIFY_TREE(expected, faults::snapshot(ws.root));
    QCOMPARE(lstatOf(priv + u"/shadow"_s).st_mode & 07777, 0400u);
}

// Nothing that is not a regular file is replaced or waited on: a report
// path that is a device or FIFO takes the report as a stream ("-" is
// standard output), a FIFO nobody reads is refused at once, a FIFO under a
// page's name in the output folder is a failure of that page, and texts
// are read from pipes.
void TestOddFiles::specialFiles_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("inOut");  // what standard output holds
    QTest::addColumn<QString>("inErr");  // what standard error holds
    QTest::newRow("report to a null device") << u"report device"_s << 0 << u"изменено"_s << QString();
    QTest::newRow("report to a FIFO nobody reads")
        << u"report fifo"_s << 3 << u"изменено"_s << u"никто не читает"_s;
    QTest::newRow("report to standard output by -") << u"report -"_s << 0 << u"\r\na.htm\r\n"_s << QString();
    QTest::newRow("report through a link to standard output")
        << u"report stdout link"_s << 0 << u"\r\na.htm\r\n"_s << QString();
    QTest::newRow("a FIFO under a page's name in the output folder")
        << u"fifo output"_s << 3 << u"изменено"_s << u"не обычный файл"_s;
    QTest::newRow("text from standard input") << u"text stdin"_s << 0 << u"изменено файлов -  1"_s << QString();
}

void TestOddFiles::specialFiles() {
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, inOut);
    QFETCH(QString, inErr);
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s), out = ws.path(u"out"_s), special = ws.path(u"special"_s);
    QDir().mkpath(src);
    QDir().mkpath(out);
    faults::writeFile(src + u"/a.htm"_s, "<img SRC=\"P.GIF\">Old\r\n");
    QStringList args = {u"--mode"_s, u"lower-links"_s};
    QByteArray input;
    if (setup == u"report device") {
        if (::mknod(nat(special).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("making a device node needs root");
        args << u"--report"_s << special;
    } else if (setup == u"report fifo") {
        QCOMPARE(::mkfifo(nat(special).constData(), 0644), 0);
        args << u"--report"_s << special;
    } else if (setup == u"report -") {
        args << u"--report"_s << u"-"_s;
    } else if (setup == u"report stdout link") {
        QVERIFY(QFile::link(u"/proc/self/fd/1"_s, special));
        args << u"--report"_s << special;
    } else if (setup == u"fifo output") {
        QCOMPARE(::mkfifo(nat(out + u"/a.htm"_s).constData(), 0644), 0);
        args << u"--output"_s << out;
    } else if (setup == u"text stdin") {
        args = QStringList{u"--mode"_s,     u"replace"_s, u"--text1-file"_s,
                           u"/dev/stdin"_s, u"--text2"_s, u"New"_s};
        input = "Old";
    }
    args << src;
    const Tree before = faults::snapshot(ws.root);
    const Result r = ws.run(args, false, input);
    QVERIFY2(!r.crashed && r.exitCode == exitCode, qPrintable(describe(r)));
    QVERIFY2(r.out.contains(inOut), qPrintable(describe(r)));
    if (!inErr.isEmpty())
        QVERIFY2(r.err.contains(inErr), qPrintable(describe(r)));
    // The special file is still what it was.
    const Tree after = faults::snapshot(ws.root);
    if (before.contains(u"special"_s))
        QVERIFY2(after.value(u"special"_s) == before.value(u"special"_s), qPrintable(describe(r)));
    if (setup == u"report device")
        QVERIFY(S_ISCHR(lstatOf(special).st_mode));
    if (setup == u"report fifo")
        QVERIFY(S_ISFIFO(lstatOf(special).st_mode));
    if (setup == u"fifo output")
        QVERIFY(S_ISFIFO(lstatOf(out + u"/a.htm"_s).st_mode));
    if (setup == u"report -")
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(u"-"_s)));
    if (setup == u"text stdin")
        QCOMPARE(faults::readAll(src + u"/a.htm"_s), QByteArray("<img SRC=\"P.GIF\">New"));
}

// A rewritten page keeps its owner, group, mode, ACL and extended
// attributes, or is not changed and the failure says why; a set-user-ID bit
// never comes to another owner.
void TestOddFiles::owners_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<bool>("changed");
    QTest::newRow("root rewrites a page of nobody:users with an ACL") << u"acl"_s << false << 0640u << true;
    QTest::newRow("root rewrites a set-user-ID page of nobody") << u"setuid"_s << false << 04755u << true;
    QTest::newRow("a group member rewrites a group-writable page of root")
        << u"group"_s << true << 0664u << false;
}

void TestOddFiles::owners() {
    QFETCH(QString, setup);
    QFETCH(bool, asUser);
    QFETCH(unsigned, mode);
    QFETCH(bool, changed);
    if (!faults::isRoot())
        QSKIP("pages of other owners need root (as in CI)");
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s);
    QDir().mkpath(src);
    ::chmod(nat(src).constData(), 0777);
    const QString page = src + u"/a.htm"_s;
    faults::writeFile(page, "Old\r\n", mode);
    uid_t uid = faults::nobodyUid();
    gid_t gid = 100;
    if (setup == u"group") {
        uid = 0;
        gid = faults::nobodyGid();
    }
    QCOMPARE(::chown(nat(page).constData(), uid, gid), 0);
    QCOMPARE(::chmod(nat(page).constData(), mode), 0);  // chown drops the set-ID bits
    const QByteArray acl = sampleAcl();
    if (setup == u"acl") {
        if (::setxattr(nat(page).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()),
                       0) != 0 ||
            ::setxattr(nat(page).constData(), "user.origin", "site", 4, 0) != 0)
            QSKIP("this file system keeps no ACLs or extended attributes");
    }
    const struct stat before = lstatOf(page);
    const Result r = ws.run({u"--mode"_s, u"insert-start"_s, u"--text2"_s, u"New"_s, src}, asUser);
    QVERIFY2(!r.crashed && r.exitCode == (changed ? 0 : 3), qPrintable(describe(r)));
    const struct stat after = lstatOf(page);
    QCOMPARE(faults::readAll(page), changed ? QByteArray("NewOld") : QByteArray("Old\r\n"));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    if (setup == u"acl") {
        QCOMPARE(attribute(page, "system.posix_acl_access"), acl);
        QCOMPARE(attribute(page, "user.origin"), QByteArray("site"));
    }
    if (!changed)
        QVERIFY2(r.err.contains(u"\"a.htm\""_s) && r.err.contains(u"владельца"_s), qPrintable(describe(r)));
    QCOMPARE(faults::leftoverTemps(src), QStringList{});
}

// Lower-case names into an output folder on another file system: a link
// arrives as a link, a file with its owner, group and mode.
void TestOddFiles::moveAcrossFileSystems() {
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s), out = ws.path(u"disk"_s);
    QDir().mkpath(src);
    QDir().mkpath(out);
    faults::Tmpfs disk(out, 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(u"a tmpfs cannot be mounted here (%1)"_s.arg(disk.why())));
    faults::writeFile(src + u"/private.htm"_s, "private\r\n", 0600);
    QVERIFY(QFile::link(u"private.htm"_s, src + u"/LINK.HTM"_s));
    faults::writeFile(src + u"/PAGE.HTM"_s, "page\r\n", 0640);
    QCOMPARE(::chown(nat(src + u"/PAGE.HTM"_s).constData(), faults::nobodyUid(), 100), 0);
    QCOMPARE(::chmod(nat(src + u"/PAGE.HTM"_s).constData(), 0640), 0);
    const Result r = ws.run({u"--mode"_s, u"lower-names"_s, u"--all-files"_s, u"--output"_s, out, src});
    QVERIFY2(!r.crashed && r.exitCode == 0, qPrintable(describe(r)));
    const struct stat link = lstatOf(out + u"/link.htm"_s);
    QVERIFY2(S_ISLNK(link.st_mode), "the link arrived as a copy of its target");
    char target[64] = {};
    QCOMPARE(::readlink(nat(out + u"/link.htm"_s).constData(), target, sizeof target - 1), ssize_t(11));
    QCOMPARE(QByteArray(target), QByteArray("private.htm"));
    const struct stat moved = lstatOf(out + u"/page.htm"_s);
    QCOMPARE(moved.st_uid, faults::nobodyUid());
    QCOMPARE(moved.st_gid, gid_t(100));
    QCOMPARE(moved.st_mode & 07777, 0640u);
    QVERIFY(!QFileInfo::exists(src + u"/PAGE.HTM"_s));
}

// Names that are not UTF-8 are their bytes: found, processed, lowered in
// Windows-1251 and written back as their own bytes, never confused with the
// name their lossy decoding would give; a line end in a name does not break
// a report's lines.
void TestOddFiles::namesAsBytes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArrayList>("names");  // the pages, as bytes
    QTest::addColumn<QByteArrayList>("after");  // the names after the run
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QByteArray>("report");  // what the report holds, or ""
    const QByteArray bad = "a\xff.htm", replacement = "a\xef\xbf\xbd.htm";
    const QByteArray glavnaya = "\xc3\xeb\xe0\xe2\xed\xe0\xff.htm";  // "Главная.htm" in Windows-1251
    const QByteArray upper = "\xc3\xcb\xc0\xc2\xcd\xc0\xdf.HTM";     // "ГЛАВНАЯ.HTM"
    const QByteArray lower = "\xe3\xeb\xe0\xe2\xed\xe0\xff.htm";     // "главная.htm"
    QTest::newRow("a byte that is not UTF-8 beside its replacement character")
        << u"insert-start"_s << QByteArrayList{bad, replacement} << QByteArrayList{bad, replacement}
        << u"изменено файлов -  2"_s
        << QByteArray("\r\n" + bad + "\r\na?.htm\r\n");  // U+FFFD is not in the code page
    QTest::newRow("a Windows-1251 name")
        << u"insert-start"_s << QByteArrayList{glavnaya} << QByteArrayList{glavnaya}
        << u"изменено файлов -  1"_s << QByteArray("\r\n" + glavnaya + "\r\n");
    QTest::newRow("lower-case names in Windows-1251")
        << u"lower-names"_s << QByteArrayList{upper} << QByteArrayList{lower} << u"изменено файлов -  1"_s
        << QByteArray();  // its lists are read anew, unmarked
    QTest::newRow("a line end in a name")
        << u"insert-start"_s << QByteArrayList{"a\nb.htm"} << QByteArrayList{"a\nb.htm"}
        << u"изменено файлов -  1"_s << QByteArray("\r\na?b.htm\r\n");
}

void TestOddFiles::namesAsBytes() {
    QFETCH(QString, mode);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArrayList, after);
    QFETCH(QString, summary);
    QFETCH(QByteArray, report);
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QByteArray src = nat(ws.path(u"src"_s));
    QDir().mkpath(ws.path(u"src"_s));
    for (const QByteArray& n : names) {
        const int fd = ::open(QByteArray(src + '/' + n).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "Old", 3), ssize_t(3));
        ::close(fd);
    }
    // The report's own name is not UTF-8 either: given through the shell as
    // bytes, as a user's command line would.
    const QByteArray reportName = nat(ws.root) + "/r\xff.txt";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    p.setProcessEnvironment(env);
    p.start(u"/bin/sh"_s,
            {u"-c"_s,
             u"exec \"$0\" --mode \"$1\" --text2 New --report \"$(printf '%s/r\\377.txt' \"$2\")\" \"$2/src\""_s,
             ws.program(), mode, ws.root});
    QVERIFY(p.waitForFinished(60000));
    const auto removeReport = qScopeGuard([&] { ::unlink(reportName.constData()); });
    const QString out = QString::fromUtf8(p.readAllStandardOutput()) +
                        QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0 && out.contains(summary), qPrintable(out));
    // Qt cannot remove what it cannot name: the test removes its files itself.
    const auto removeAll = qScopeGuard([&] {
        ::unlink(reportName.constData());
        if (DIR* d = ::opendir(src.constData())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    ::unlinkat(::dirfd(d), e->d_name, 0);
            ::closedir(d);
        }
    });
    QByteArrayList found;
    if (DIR* d = ::opendir(src.constData())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                found << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::sort(after.begin(), after.end());
    QCOMPARE(found, after);
    if (mode == u"insert-start")
        for (const QByteArray& n : after)
            QCOMPARE(rawRead(src + '/' + n), QByteArray("NewOld"));
    const QByteArray reportBytes = rawRead(reportName);
    QVERIFY2(!reportBytes.isNull(), "the report is not under its own name");
    QVERIFY2(reportBytes.endsWith(report), reportBytes.toPercentEncoding().constData());
}

namespace {

// Runs a command; empty when it succeeded, else what it said.
QString command(const QString& program, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return program + u": "_s + p.errorString();
    const QString said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    if (out)
        *out = said;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + u": "_s + (said.isEmpty() ? u"failed"_s : said);
    return {};
}

// A small exFAT image on a loop device, mounted through FUSE as USB sticks
// often are, for as long as it lives; why() says why not where it cannot be.
class ExfatDisk {
public:
    ExfatDisk(const QString& image, const QString& mountPoint) : mountPoint_(mountPoint) {
        if (!faults::isRoot()) {
            why_ = u"a loop device needs root"_s;
            return;
        }
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(8 << 20)) {
            why_ = u"no room for the image"_s;
            return;
        }
        f.close();
        if (!(why_ = command(u"mkfs.exfat"_s, {image})).isEmpty() ||
            !(why_ = command(u"losetup"_s, {u"-f"_s, u"--show"_s, image}, &loop_)).isEmpty())
            return;
        if (!(why_ = command(u"mount.exfat-fuse"_s, {loop_, mountPoint})).isEmpty())
            return;
        mounted_ = true;
    }
    ~ExfatDisk() {
        if (mounted_)
            command(u"umount"_s, {mountPoint_});
        if (!loop_.isEmpty())
            command(u"losetup"_s, {u"-d"_s, loop_});
    }
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }

private:
    QString mountPoint_;
    QString loop_;
    QString why_;
    bool mounted_ = false;
};

}  // namespace

// exFAT through FUSE ignores case, gives each spelling of a name its own
// inode number and has no hard links: lower-case names renames in place and
// moves into it as rename() and mv do.
void TestOddFiles::exfatThroughFuse() {
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    const QString src = ws.path(u"src"_s), stick = ws.path(u"stick"_s);
    QDir().mkpath(src);
    QDir().mkpath(stick);
    ExfatDisk disk(ws.path(u"exfat.img"_s), stick);
    if (!disk.mounted())
        QSKIP(
            qPrintable(u"no exFAT through FUSE here (%1): needs root, a loop device and Debian's "
                       "exfat-fuse and exfatprogs"_s.arg(disk.why())));
    faults::writeFile(stick + u"/INDEX.HTM"_s, "index\r\n");
    faults::writeFile(src + u"/PAGE.HTM"_s, "page\r\n");
    const Result inPlace = ws.run({u"--mode"_s, u"lower-names"_s, stick});
    QVERIFY2(!inPlace.crashed && inPlace.exitCode == 0 && inPlace.out.contains(u"изменено файлов -  1"_s),
             qPrintable(describe(inPlace)));
    const Result into = ws.run({u"--mode"_s, u"lower-names"_s, u"--output"_s, stick, src});
    QVERIFY2(!into.crashed && into.exitCode == 0 && into.out.contains(u"изменено файлов -  1"_s),
             qPrintable(describe(into)));
    QCOMPARE(QDir(stick).entryList(QDir::Files), (QStringList{u"index.htm"_s, u"page.htm"_s}));
    QCOMPARE(faults::readAll(stick + u"/page.htm"_s), QByteArray("page\r\n"));
    QCOMPARE(faults::readAll(stick + u"/index.htm"_s), QByteArray("index\r\n"));
    QCOMPARE(QDir(src).entryList(QDir::Files), QStringList{});
    // Into it again: the name is taken now, whatever its case, and nothing
    // is replaced.
    faults::writeFile(src + u"/PAGE.HTM"_s, "another page\r\n");
    const Result clash = ws.run({u"--mode"_s, u"lower-names"_s, u"--output"_s, stick, src});
    QVERIFY2(!clash.crashed && clash.exitCode == 3 && clash.err.contains(u"уже есть"_s),
             qPrintable(describe(clash)));
    QCOMPARE(faults::readAll(stick + u"/page.htm"_s), QByteArray("page\r\n"));
}

namespace {

// Every file of a folder with what a change of it would change: its bytes,
// inode, number of names, mode and modification time.
QMap<QString, QString> fileStates(const QString& folder) {
    QMap<QString, QString> states;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        const struct stat st = lstatOf(folder + u'/' + name);
        states.insert(name, u"inode %1, %2 names, mode %3, time %4.%5, bytes %6"_s.arg(st.st_ino)
                                .arg(st.st_nlink)
                                .arg(st.st_mode & 07777, 0, 8)
                                .arg(st.st_mtim.tv_sec)
                                .arg(st.st_mtim.tv_nsec)
                                .arg(QString::fromLatin1(faults::readAll(folder + u'/' + name).toHex())));
    }
    return states;
}

// A process of "nobody" (as setpriv would make it: no groups, its group and
// user for real, effective and saved) that points the link "d" of folder at
// "real" and at outside in turn, as fast as it can, for a bounded count and
// time, until it is stopped; each turn is one atomic rename of a new link
// over the old one.
class LinkFlipper {
public:
    LinkFlipper(const QString& folder, const QString& outside) {
        const QByteArray other = nat(outside);
        const int dir = ::open(nat(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        int ready[2];
        if (dir < 0 || ::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const uid_t uid = faults::nobodyUid();
        const gid_t gid = faults::nobodyGid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls here: the child of a fork may not take locks.
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(2);
            ::unlinkat(dir, "d.new", 0);  // a turn a stop cut short
            struct timespec start, now;
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            for (long turn = 0; turn < 20'000'000; ++turn) {
                if (::symlinkat(turn % 2 ? other.constData() : "real", dir, "d.new") != 0)
                    ::_exit(10 + errno % 100);
                if (::renameat(dir, "d.new", dir, "d") != 0)
                    ::_exit(110 + errno % 100);
                if (turn == 1000 && ::write(ready[1], "r", 1) != 1)
                    ::_exit(4);
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                if (now.tv_sec - start.tv_sec > 60)
                    break;
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(dir);
        char c = 0;
        running_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        if (!running_ && pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            why_ = u"the owner's process does not flip the link (exit %1, %2)"_s.arg(status).arg(errno);
        }
    }
    ~LinkFlipper() { stop(); }
    bool running() const { return running_; }
    const QString& why() const { return why_; }
    // Stops it; whether it was still flipping.
    bool stop() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        const bool flipping = ::waitpid(pid_, &status, WNOHANG) == 0;
        if (flipping) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return flipping;
    }

private:
    pid_t pid_ = -1;
    bool running_ = false;
    QString why_;
};

}  // namespace

// Root runs over a site another user owns whose pages are links into a
// folder of it (p1.htm -> d/p1.htm, d -> real), and undoes the run, while
// the owner points d at a folder of root's outside the site and back as
// fast as it can: whatever d is at each moment, no write, mode, time or
// name of the run or the undo reaches the files outside.
void TestOddFiles::linkFlippedMidRun_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("replace") << QStringList{u"--mode"_s, u"replace"_s, u"--text1"_s,
                                            u"Old"_s,    u"--text2"_s, u"New"_s};
    QTest::newRow("insert at the start")
        << QStringList{u"--mode"_s, u"insert-start"_s, u"--text2"_s, u"New"_s};
    QTest::newRow("insert at the end") << QStringList{u"--mode"_s, u"insert-end"_s, u"--text2"_s, u"New"_s};
    QTest::newRow("delete") << QStringList{u"--mode"_s, u"delete"_s, u"--text2"_s, u"Old"_s};
    QTest::newRow("lower-case links") << QStringList{u"--mode"_s, u"lower-links"_s};
    QTest::newRow("site map") << QStringList{u"--mode"_s, u"sitemap"_s};
    QTest::newRow("check links, mend their case") << QStringList{u"--check-links"_s, u"--fix-case"_s};
}

void TestOddFiles::linkFlippedMidRun() {
    QFETCH(QStringList, args);
    if (!faults::isRoot())
        QSKIP("another user's site needs root (as in CI)");
    Workspace ws;
    REQUIRE_PROGRAM(ws);
    constexpr int kPages = 3000;
    const QString site = ws.path(u"site"_s), real = site + u"/real"_s, outside = ws.path(u"secret"_s);
    QDir().mkpath(real);
    QDir().mkpath(outside);
    QCOMPARE(::chmod(nat(outside).constData(), 0700), 0);
    const QByteArray page = "<title>t</title> Old <a href=\"INDEX.HTM\">i</a>\r\n";
    faults::writeFile(site + u"/index.htm"_s, page);
    QStringList names{u"sitemap.html"_s};
    for (int i = 0; i < kPages; ++i)
        names << u"p%1.htm"_s.arg(i);
    for (const QString& name : names) {
        // Read-only both: a page is made writable before it is written,
        // which must not reach a file outside either.
        faults::writeFile(real + u'/' + name, page, 0444);
        faults::writeFile(outside + u'/' + name, "root's own " + page, 0400);
        QVERIFY(QFile::link(u"d/"_s + name, site + u'/' + name));
    }
    QVERIFY(QFile::link(u"real"_s, site + u"/d"_s));
    for (const QString& entry :
         QDir(site).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) + QStringList{u"."_s})
        QCOMPARE(::lchown(nat(site + u'/' + entry).constData(), faults::nobodyUid(), faults::nobodyGid()), 0);
    for (const QString& name : QDir(real).entryList(QDir::Files))
        QCOMPARE(::chown(nat(real + u'/' + name).constData(), faults::nobodyUid(), faults::nobodyGid()), 0);
    const QMap<QString, QString> before = fileStates(outside);
    QCOMPARE(before.size(), kPages + 1);
    const auto untouched = [&](const char* what) {
        const QMap<QString, QString> now = fileStates(outside);
        QStringList changed;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (now.value(it.key()) != it.value())
                changed << it.key() + u": "_s + now.value(it.key(), u"gone"_s);
        QVERIFY2(changed.isEmpty() && now.size() == before.size(),
                 qPrintable(u"%1 changed %2 files outside the site, among them\n"_s.arg(QLatin1String(what))
                                .arg(changed.size()) +
                            changed.mid(0, 3).join(u'\n')));
    };
    Result r;
    const auto flipping = [&](const QStringList& run) {
        LinkFlipper flipper(site, outside);
        QVERIFY2(flipper.running(), qPrintable(flipper.why()));
        r = ws.run(run);
        QVERIFY2(flipper.stop(), "the owner's process stopped before the run ended");
        QVERIFY2(!r.crashed && r.exitCode >= 0, qPrintable(describe(r)));
        QFile::remove(site + u"/d.new"_s);
        QFile::remove(site + u"/d"_s);
        QVERIFY(QFile::link(u"real"_s, site + u"/d"_s));
    };
    flipping(args + QStringList{site});
    untouched("the run");
    if (QTest::currentTestFailed())
        return;
    // The same run with the link left alone changes the pages the first
    // one found out of the site: the undo has thousands to take back.
    const Result again = ws.run(args + QStringList{site});
    QVERIFY2(!again.crashed && again.exitCode == 0, qPrintable(describe(again)));
    const auto count = [](const QString& text, const QString& what) {
        const QRegularExpressionMatch m = QRegularExpression(what + u" -\\s+(\\d+)"_s).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int changed = args.at(1) == u"sitemap" ? 1 : count(again.out, u"изменено файлов"_s);
    QVERIFY2(changed > 0, qPrintable(describe(again)));
    flipping({u"--undo"_s, site});
    untouched("the undo");
    // Every change was looked at: put back, or named with its reason.
    QVERIFY2(count(r.out, u"восстановлено"_s) + count(r.out, u"оставлено как есть"_s) == changed,
             qPrintable(describe(r)));
}

QTEST_GUILESS_MAIN(TestOddFiles)
#include "test_oddfiles.moc"
