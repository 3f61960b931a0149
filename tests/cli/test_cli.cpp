#include "../testfiles.h"
#include "../treefixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Result {
    int status = -1;
    QString out, err;
};

Result runBatch(const QStringList& args, const QString& workDir = QString(), const QByteArray& input = {},
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                const QString& program = QStringLiteral(VERDAKS_BATCH)) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    // The installed program has no test hooks; a test that sets one runs the
    // build that has them.
    const bool hooked = env.contains("VERDAKS_BATCH_TEST_SIGNAL_AT") ||
                        env.contains("VERDAKS_BATCH_TEST_KILL_AT");
    p.start(hooked && program == QStringLiteral(VERDAKS_BATCH) ? QStringLiteral(VERDAKS_BATCH_TESTHOOKS)
                                                               : program,
            args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Runs verdaks-batch with arguments given as bytes (through printf in a
// shell, as a user's command line gives names that are not UTF-8).
Result runBatchBytes(const QList<QByteArray>& args) {
    QString script = QStringLiteral("exec \"$0\"");
    for (const QByteArray& a : args) {
        script += QStringLiteral(" \"$(printf '");
        for (char c : a)
            script += QStringLiteral("\\%1").arg(uint(static_cast<unsigned char>(c)), 3, 8, QLatin1Char('0'));
        script += QStringLiteral("')\"");
    }
    return runBatch({QStringLiteral("-c"), script, QStringLiteral(VERDAKS_BATCH)}, {}, {},
                    QProcessEnvironment::systemEnvironment(), QStringLiteral("/bin/sh"));
}

using verdaks::test::readBytes;
using verdaks::test::snapshot;
using verdaks::test::utf16Page;
using verdaks::test::writeBytes;

// Every file below root with its permission bits and bytes.
QMap<QString, QByteArray> treeFiles(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, QByteArray::number(int(QFile::permissions(path)), 16) + ' ' + readBytes(path));
    }
    return out;
}

// Every entry below root (links not followed) with its modification time in
// nanoseconds and its bytes: a tree as a user sees it, times included.
QMap<QString, QString> withTimes(const QString& root) {
    QMap<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        out.insert(path.mid(root.size()), QString::number(st.st_mtim.tv_sec) + '.' +
                                              QString::number(st.st_mtim.tv_nsec) + ' ' +
                                              QString::fromLatin1(readBytes(path).toHex()));
    }
    return out;
}

// A data folder of its own for the undo journal.
QProcessEnvironment withData(const QString& dataHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    return env;
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown mode") << QStringList{"--mode", "paint", "."};
        QTest::newRow("mode 8 has no run") << QStringList{"--mode", "8", "."};
        QTest::newRow("unknown option") << QStringList{"--mode", "find", "--colour", "red", "."};
        QTest::newRow("no folder") << QStringList{"--mode", "find", "--text2", "x"};
        QTest::newRow("missing folder") << QStringList{"--mode", "find", "--text2", "x", "/no/such/folder"};
        QTest::newRow("value missing") << QStringList{"--mode"};
        QTest::newRow("select not in list")
            << QStringList{"--mode", "find", "--text2", "x", "--select", "nope.htm", "@"};
        QTest::newRow("bad format") << QStringList{"--mode", "sitemap", "--format", "sitemap.json", "@"};
        QTest::newRow("bad conversion") << QStringList{"--case", "shout"};
        QTest::newRow("unreadable text file")
            << QStringList{"--mode", "find", "--text2-file", "/no/such", "@"};
        QTest::newRow("unknown encoding")
            << QStringList{"--mode", "find", "--text2", "x", "--encoding", "latin1", "@"};
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        writeBytes(dir.filePath("a.htm"), "x");
        args.replaceInStrings("@", dir.path());
        const Result r = runBatch(args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("verdaks-batch:"));
        QCOMPARE(readBytes(dir.filePath("a.htm")), QByteArray("x"));
    }

    void helpDocumentsTheInterface() {
        const Result r = runBatch({"--help"});
        QCOMPARE(r.status, 0);
        for (const char* word :
             {"replace",     "insert-start", "insert-end",    "delete",       "find",     "lower-names",
              "lower-links", "sitemap",      "sitemap.xml",   "--text1-file", "--select", "--report-other",
              "--case",      "toggle",       "--recursive",   "--dry-run",    "--diff",   "NO_COLOR",
              "--undo",      "--undo-list",  "--ignore-case", "--regex"})
            QVERIFY2(r.out.contains(QLatin1String(word)), word);
    }

    // A replace run: the message on stdout, line breaks of a text file as CR LF,
    // only the named files selected, and the two reports.
    void replaceRunWithReports() {
        QTemporaryDir dir;
        writeBytes(dir.filePath("a.htm"), "one\r\ntwo\r\n");
        writeBytes(dir.filePath("b.htm"), "one\r\nthree\r\n");
        writeBytes(dir.filePath("c.htm"), "one\r\ntwo\r\n");
        writeBytes(dir.filePath("find.txt"), "one\ntwo");
        const Result r = runBatch({"--mode", "replace", "--text1-file", dir.filePath("find.txt"), "--text2",
                                   "1\n2", "--select", "a.htm", "--select", "b.htm", "--report",
                                   dir.filePath("main.txt"), "--report-other", dir.filePath("other.txt"),
                                   dir.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out,
                 QStringLiteral("[warning]         Результат обработки                          \n"
                                "Всего файлов в папке -  3\nиз них выбрано -  2\nизменено файлов -  1\n"
                                "не обработано -  1\n\nПофайловый отчёт можно \nпросмотреть в правом окне \n"
                                "программы\n"));
        QVERIFY(r.err.isEmpty());
        QCOMPARE(readBytes(dir.filePath("a.htm")), QByteArray("1\r\n2"));
        QCOMPARE(readBytes(dir.filePath("b.htm")), QByteArray("one\r\nthree\r\n"));
        QCOMPARE(readBytes(dir.filePath("c.htm")), QByteArray("one\r\ntwo\r\n"));
        QCOMPARE(readBytes(dir.filePath("main.txt")),
                 QByteArray("\xD1\xEF\xE8\xF1\xEE\xEA \xE8\xE7\xEC\xE5\xED\xB8\xED\xED\xFB\xF5 "
                            "\xF4\xE0\xE9\xEB\xEE\xE2\r\na.htm\r\n"));
        QCOMPARE(readBytes(dir.filePath("other.txt")),
                 QByteArray("\xD1\xEF\xE8\xF1\xEE\xEA \xED\xE5\xE8\xE7\xEC\xE5\xED\xB8\xED\xED\xFB\xF5 "
                            "\xF4\xE0\xE9\xEB\xEE\xE2\r\nb.htm\r\n"));
    }

    // Text files in UTF-8 (with or without a byte order mark) or in
    // Windows-1251 give the same text; --encoding reads every page in one.
    void textFileEncodings() {
        QTemporaryDir dir;
        const QByteArray page = "<meta charset=utf-8><p>x";
        writeBytes(dir.filePath("a.htm"), page);
        writeBytes(dir.filePath("utf8.txt"), "\xEF\xBB\xBF\xD0\x96");
        writeBytes(dir.filePath("cp1251.txt"), "\xC6");
        for (const char* file : {"utf8.txt", "cp1251.txt"}) {
            const Result r = runBatch({"--mode", "insert-end", "--text2-file", dir.filePath(file), "--select",
                                       "a.htm", dir.path()});
            QCOMPARE(r.status, 0);
        }
        QCOMPARE(readBytes(dir.filePath("a.htm")), page + "\xD0\x96\xD0\x96");
        // The same bytes, read as KOI8-R: Ж is F6 there.
        Result r = runBatch({"--mode", "insert-end", "--text2", "Ж", "--encoding", "KOI8-R", "--select",
                             "a.htm", dir.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(readBytes(dir.filePath("a.htm")), page + "\xD0\x96\xD0\x96\xF6");
        r = runBatch({"--case", "upper"}, QString(), "\xE6\xE5\xEB\xF2\xFB\xE9");
        QCOMPARE(r.out, QStringLiteral("ЖЕЛТЫЙ"));
    }

    void exitStatuses() {
        QTemporaryDir dir;
        writeBytes(dir.filePath("a.htm"), "<title>x");
        writeBytes(dir.filePath("b.htm"), "abc");
        // Stopped at a check.
        Result r = runBatch({"--mode", "delete", "--text1", "only the first box", dir.path()});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.startsWith("[error]            Ошибка обработки\nВы не ввели текст       \n"));
        // Stopped at the title error.
        r = runBatch({"--mode", "sitemap", dir.path()});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.startsWith("[error]            Критическая ошибка\n"));
        QVERIFY(!QFile::exists(dir.filePath("sitemap.html")));
        // Stopped at the site address of sitemap.xml.
        r = runBatch({"--mode", "sitemap", "--format", "sitemap.xml", "--site-address", "www.example.com",
                      dir.path()});
        QCOMPARE(r.status, 1);
        QVERIFY(r.out.startsWith(
            "[error]            Ошибка обработки\nКарта sitemap.xml не создана: неверный адрес"));
        QVERIFY(!QFile::exists(dir.filePath("sitemap.xml")));
        // Completed, but files failed: named on stderr and in a message.
        r = runBatch({"--mode", "insert-end", "--text2", "!", "--output", dir.filePath("gone"), dir.path()});
        QCOMPARE(r.status, 3);
        QVERIFY(r.err.contains("\"a.htm\"") && r.err.contains("\"b.htm\""));
        QVERIFY(r.out.contains("[error]            Ошибка обработки\n"));
        QCOMPARE(readBytes(dir.filePath("b.htm")), QByteArray("abc"));
        // Completed.
        r = runBatch({"--mode", "4", "--text2", "abc", dir.path()});
        QCOMPARE(r.status, 0);
    }

    // -i and -E: without regard to case, by a regular expression; a pattern
    // with a fault stops the run at its check; -i and -E change nothing in
    // the modes that do not match a text.
    void ignoreCaseAndRegex() {
        QTemporaryDir dir;
        writeBytes(dir.filePath("a.htm"), "<meta name=\"date\" content=\"2019\"> \xCC\xCE\xD1\xCA\xC2\xC0");
        writeBytes(dir.filePath("b.htm"), "<meta name=\"date\" content=\"2020\"> \xEC\xEE\xF1\xEA\xE2\xE0");
        Result r = runBatch({"--mode", "find", "-i", "--text2", "Москва", "--report", "-", dir.path()});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("a.htm") && r.out.contains("b.htm"), qPrintable(r.out));
        r = runBatch(
            {"--mode", "replace", "-E", "--text1", "(content=\")\\d+", "--text2", "${1}2026", dir.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(readBytes(dir.filePath("b.htm")),
                 QByteArray("<meta name=\"date\" content=\"2026\"> \xEC\xEE\xF1\xEA\xE2\xE0"));
        r = runBatch({"--mode", "delete", "--ignore-case", "--regex", "--text2", " м[а-я]+", dir.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(readBytes(dir.filePath("a.htm")), QByteArray("<meta name=\"date\" content=\"2026\">"));
        r = runBatch({"--mode", "replace", "-E", "--text1", "[a", "--text2", "b", dir.path()});
        QCOMPARE(r.status, 1);
        QVERIFY2(
            r.out.startsWith("[error]            Ошибка обработки\nВ регулярном выражении ошибка (знак 3, "
                             "после \"[a\"):\nнет закрывающей скобки ]\n"),
            qPrintable(r.out));
        r = runBatch({"--mode", "insert-end", "-E", "-i", "--text2", "[a", dir.path()});
        QCOMPARE(r.status, 0);
        QVERIFY(readBytes(dir.filePath("a.htm")).endsWith("[a"));
    }

    // -r: the tree's pages by their paths, in --select, the reports and every
    // mode; lower-case names then links leave the links pointing at files.
    void recursiveRuns() {
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        Result r = runBatch({"--mode", "find", "-r", "--text2", "word", "--select", "Ru/Deep/Other.HTM",
                             "--select", "index.htm", "--report", dir.filePath("found.txt"), tree.root});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Всего файлов в папке -  8\n"), qPrintable(r.out));
        QVERIFY(readBytes(dir.filePath("found.txt")).endsWith("\r\nindex.htm\r\nRu/Deep/Other.HTM\r\n"));
        r = runBatch({"--mode", "find", "--text2", "word", "--select", "Ru/Deep/Other.HTM", tree.root});
        QCOMPARE(r.status, 2);  // without -r the list holds the top only
        r = runBatch({"--mode", "lower-names", "--recursive", tree.root});
        QCOMPARE(r.status, 3);  // the two clashes
        QVERIFY(r.err.contains("\"Ru/Deep/Page.htm\"") && r.err.contains("\"Docs\""));
        QVERIFY(QDir().mkpath(tree.root + "copy"));
        r = runBatch({"--mode", "lower-links", "-r", "--output", tree.root + "copy", tree.root});
        QCOMPARE(r.status, 0);
        QVERIFY(readBytes(tree.root + "copy/ru/index.htm").contains("<A href=\"ru/deep/other.htm\">"));
        QVERIFY(QFile::exists(tree.root + "ru/deep/other.htm"));
        // The output folder inside the tree stays out of the next listing.
        r = runBatch({"--mode", "sitemap", "-r", "--output", tree.root + "copy", tree.root});
        QCOMPARE(r.status, 0);
        const QByteArray map = readBytes(tree.root + "copy/sitemap.html");
        QVERIFY(map.contains("ru/deep/other.htm") && !map.contains("copy/"));
    }

    // --dry-run: the whole run, its lines and its status, nothing written;
    // the run after it changes exactly the files it named.
    void dryRunNamesWhatTheRunChanges() {
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        QFile::setPermissions(tree.root + "index.htm", QFileDevice::ReadOwner);
        const QMap<QString, QByteArray> before = treeFiles(dir.path());
        const QStringList replace = {"--mode", "replace", "-r", "--text1", "Deep", "--text2", "Глубоко"};
        Result r = runBatch(replace + QStringList{"--select", "index.htm", "--select", "Ru/Index.HTM",
                                                  "--select", "b.htm", "--dry-run", tree.root});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith("b.htm\nindex.htm\nRu/Index.HTM\n[information] "), qPrintable(r.out));
        QVERIFY(r.out.contains("изменено файлов -  3\n"));
        QVERIFY(r.out.endsWith("Пробная обработка: ни один файл не изменён.\n"));
        QCOMPARE(treeFiles(dir.path()), before);
        // Renames as "old -> new", the clashes and the status as the run's.
        r = runBatch({"--mode", "lower-names", "-r", "-n", tree.root});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.contains("Docs/A.htm -> Docs/a.htm\n") && r.out.contains("Ru/ -> ru/\n") &&
                     r.out.contains("Ru/Deep/ -> Ru/deep/\n"),
                 qPrintable(r.out));
        QVERIFY(r.err.contains("\"Ru/Deep/Page.htm\"") && r.err.contains("\"Docs\""));
        QCOMPARE(treeFiles(dir.path()), before);
        const Result planned = runBatch({"--mode", "lower-names", "-r", "-n", tree.root});
        const Result made = runBatch({"--mode", "lower-names", "-r", tree.root});
        QCOMPARE(made.status, planned.status);
        QCOMPARE(made.err, planned.err);
        // The same messages, after the lines of the changes.
        QCOMPARE(made.out, planned.out.mid(planned.out.indexOf("[information]"))
                               .remove("Пробная обработка: ни один файл не изменён.\n"));
        QVERIFY(QFile::exists(tree.root + "ru/deep/other.htm"));
    }

    // --diff: a Windows-1251 page's changed lines in UTF-8, colours only on
    // a terminal that did not ask for none.
    void diffOfAWindows1251Page() {
        QTemporaryDir dir;
        writeBytes(dir.filePath("ru.htm"), QByteArray("<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>\r\nword\r\n"));
        const QStringList args = {"--mode",  "replace", "--text1", "Привет",
                                  "--text2", "Пока",    "--diff",  dir.path()};
        Result r = runBatch(args);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith("ru.htm\n--- a/ru.htm\n+++ b/ru.htm\n@@ -1,2 +1,2 @@\n-<p>Привет</p>\n"
                                  "-word\n+<p>Пока</p>\n+word\n\\ No newline at end of file\n[information] "),
                 qPrintable(r.out));
        QVERIFY(!r.out.contains('\x1b'));
        QCOMPARE(readBytes(dir.filePath("ru.htm")),
                 QByteArray("<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>\r\nword\r\n"));
        // On a terminal (script(1) gives the program one).
        const QString script = QStandardPaths::findExecutable("script");
        if (script.isEmpty())
            QSKIP("script(1) is not installed");
        QString command = QStringLiteral(VERDAKS_BATCH);
        for (const QString& a : args)
            command += " '" + a + "'";
        for (const bool noColour : {false, true}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("NO_COLOR");
            if (noColour)
                env.insert("NO_COLOR", "1");
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(script, {"-qec", command, "/dev/null"});
            QVERIFY(p.waitForFinished(60000));
            const QByteArray out = p.readAllStandardOutput();
            QVERIFY2(out.contains("Привет"), out.constData());
            QCOMPARE(out.contains("\x1b[31m-"), !noColour);
        }
    }

    // A tree whose folders, the top one too, are named in Windows-1251: found,
    // copied into an output tree of the same bytes, and lowered.
    void recursiveWindows1251Folders() {
        using Tree = verdaks::test::Cp1251Tree;
        QTemporaryDir dir;
        const auto cleanup = qScopeGuard([&] { Tree::clear(dir.path()); });
        const Tree tree = Tree::make(dir.path(), "\xD1\xE0\xE9\xF2");  // "Сайт"
        const QByteArray report = QFile::encodeName(dir.filePath("found.txt"));
        Result r = runBatchBytes({"--mode", "find", "-r", "--text2", "word", "--report", report, tree.root});
        QVERIFY2(r.status == 0 && r.out.contains("текст найден в -  3\n"), qPrintable(r.out + r.err));
        QCOMPARE(readBytes(dir.filePath("found.txt")).split('\n').mid(1, 3),
                 (QList<QByteArray>{"index.htm\r", Tree::deepPage() + '\r', Tree::pages()[2] + '\r'}));
        const QByteArray out = QFile::encodeName(dir.path()) + "/\xE2\xFB\xF5\xEE\xE4/";  // "выход"
        QCOMPARE(::mkdir(out.constData(), 0755), 0);
        r = runBatchBytes(
            {"--mode", "replace", "-r", "--text1", "word", "--text2", "WORD", "--output", out, tree.root});
        QVERIFY2(r.status == 0 && r.out.contains("изменено файлов -  3\n"), qPrintable(r.out + r.err));
        for (const QByteArray& p : Tree::pages())
            QVERIFY2(Tree::read(out + p).contains(" WORD "), p.constData());
        r = runBatchBytes({"--mode", "lower-names", "-r", tree.root});
        QVERIFY2(r.status == 0 && r.out.contains("изменено файлов -  2\n"), qPrintable(r.out + r.err));
        for (const QByteArray& p : Tree::loweredPages())
            QVERIFY2(Tree::read(tree.root + p).contains(" word "), p.constData());
        QVERIFY(!Tree::isFolder(tree.root + Tree::folder()));
        // The undo journal reaches these names again by their bytes, from
        // another process: the renames, then the pages written elsewhere.
        r = runBatchBytes({"--undo", tree.root});
        QVERIFY2(r.status == 0 && r.out.contains("восстановлено - 4\n"), qPrintable(r.out + r.err));
        for (const QByteArray& p : Tree::pages())
            QVERIFY2(Tree::read(tree.root + p).contains(" word "), p.constData());
        r = runBatchBytes({"--undo=2", tree.root});
        QVERIFY2(r.status == 0 && r.out.contains("удалено созданных - 5\n"), qPrintable(r.out + r.err));
        QVERIFY(!Tree::isFolder(out + Tree::folder()));
        QCOMPARE(Tree::read(out + "index.htm"), QByteArray("<missing>"));
    }

    // SIGTERM before the third page (raised by the program itself at that
    // point, through its test hook): two pages replaced, the rest as they
    // were, the summary says stopped, status 4; a site map is not written.
    void stoppedBySignal() {
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VERDAKS_BATCH_TEST_SIGNAL_AT", "3");
        Result r = runBatch({"--mode", "replace", "-r", "--text1", "word", "--text2", "WORD", tree.root}, {},
                            {}, env);
        QCOMPARE(r.status, 4);
        QVERIFY2(r.out.endsWith("Обработка остановлена, не просмотрено файлов -  6\n"), qPrintable(r.out));
        QVERIFY(readBytes(tree.root + "Docs/A.htm").contains("WORD"));
        QVERIFY(readBytes(tree.root + "docs/b.htm").contains(" word "));
        QVERIFY(readBytes(tree.root + "Ru/Index.HTM").contains(" word "));
        QCOMPARE(QDir(tree.root).entryList(QDir::Hidden | QDir::Files).filter(".verdaks-").size(), 0);
        r = runBatch({"--mode", "sitemap", "-r", tree.root}, {}, {}, env);
        QCOMPARE(r.status, 4);
        QVERIFY(!QFile::exists(tree.root + "sitemap.html"));
        QVERIFY(runBatch({"--help"}).out.contains("SIGTERM"));
    }

    // SIGTERM while a pattern searches a page ends the run at once, not
    // after that page's search (minutes for this pattern, unbounded): the
    // program exits by itself with 4, the page in hand and the rest not
    // looked at. The first page is given up on (the bound of a page's
    // search), which says that the search of the second has begun.
    void stoppedBySignalDuringASearch() {
        QTemporaryDir dir;
        const QByteArray hard = QByteArray(QByteArray(20, 'a') + "c\r\n").repeated(4'000) + "b";
        for (int i = 1; i <= 5; ++i)
            verdaks::test::writeBytes(dir.filePath(QStringLiteral("p%1.htm").arg(i)), hard);
        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        p.start(QStringLiteral(VERDAKS_BATCH),
                {"--mode", "find", "-E", "--text2", "(?:a|a){1,24}b", dir.path() + QLatin1Char('/')});
        QVERIFY(p.waitForStarted());
        auto stop = qScopeGuard([&] {
            p.kill();
            p.waitForFinished();
        });
        QByteArray err;
        QDeadlineTimer bound(20'000);
        while (!err.contains("p1.htm") && !bound.hasExpired() && p.state() == QProcess::Running)
            if (p.waitForReadyRead(int(bound.remainingTime())))
                err += p.readAllStandardError();
        QVERIFY2(err.contains("p1.htm"), err.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20'000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 4);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains("Обработка остановлена, не просмотрено файлов -  4\n"), qPrintable(out));
    }

    // Each writing run undone by a new process to the exact tree it found,
    // and the undo undone in turn, with subfolders and an output folder.
    void undoAfterRestart_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("listed");
        QTest::newRow("replace, tree")
            << QStringList{"--mode", "replace", "-r", "--text1", "word", "--text2", "WORD"} << "замена текста";
        QTest::newRow("delete, output folder")
            << QStringList{"--mode", "delete", "-r", "--text2", "word", "--output", "@out"}
            << "удаление текста";
        QTest::newRow("lower-names, tree")
            << QStringList{"--mode", "lower-names", "-r"} << "строчные буквы в именах файлов";
        QTest::newRow("lower-names, output folder")
            << QStringList{"--mode", "lower-names", "-r", "--output", "@out"}
            << "строчные буквы в именах файлов";
        QTest::newRow("lower-links") << QStringList{"--mode", "lower-links", "-r"}
                                     << "строчные буквы в ссылках";
        QTest::newRow("insert-end") << QStringList{"--mode", "insert-end", "--text2", "!"} << "вставка в конец";
        QTest::newRow("sitemap.xml") << QStringList{"--mode",
                                                    "sitemap",
                                                    "-r",
                                                    "--format",
                                                    "sitemap.xml",
                                                    "--site-address",
                                                    "https://example.ru/"}
                                     << "карта сайта";
    }
    void undoAfterRestart() {
        QFETCH(QStringList, args);
        QFETCH(QString, listed);
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        QDir().mkpath(dir.path() + "/out");
        args.replaceInStrings("@", dir.path() + "/");
        const QProcessEnvironment env = withData(dir.path() + "/data");
        const QString all = dir.path() + "/";
        auto site = [&] {
            auto s = snapshot(all);
            s.removeIf([](auto it) { return it.key().startsWith("data"); });
            return s;
        };
        const auto before = site();
        // In place, lower-case names meets the tree's two clashes.
        const bool clashes = args.contains("lower-names") && !args.contains("--output");
        QCOMPARE(runBatch(args << tree.root, {}, {}, env).status, clashes ? 3 : 0);
        const auto after = site();
        QVERIFY(after != before);
        Result r = runBatch({"--undo-list", tree.root}, {}, {}, env);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count('\n'), 1);
        QVERIFY2(r.out.startsWith("1. " + listed + " от "), qPrintable(r.out));
        r = runBatch({"--undo", tree.root}, {}, {}, env);
        QVERIFY2(r.status == 0, qPrintable(r.out));
        QVERIFY2(r.out.startsWith("[information] ") && r.out.contains("Обработка отменена:\n" + listed),
                 qPrintable(r.out));
        QCOMPARE(site(), before);
        r = runBatch({"--undo-list", tree.root}, {}, {}, env);
        QVERIFY2(r.out.startsWith("1. отмена обработки от "), qPrintable(r.out));
        QCOMPARE(runBatch({"--undo", tree.root}, {}, {}, env).status, 0);
        QCOMPARE(site(), after);
        // Nothing was ever written into the site's folders but the run's own files.
        QVERIFY(QDir(dir.path() + "/data/verdaks/undo").exists());
    }

    // --check-links: one problem a line, the counts, exit 3; --fix-case
    // shown by --dry-run, then run, journaled and undone; 0 once all is well.
    void checkLinksAndFixCase() {
        QTemporaryDir dir;
        const QString site = dir.path() + "/site/";
        QDir().mkpath(site + "docs");
        const QByteArray index =
            "<a href=\"Docs/Page.htm\">\r\n<a href=none.htm>\r\n<a href=\"http://e.com/\">";
        const QByteArray page = "<p id=x><a href='../INDEX.HTM#x'>";
        writeBytes(site + "index.htm", index);
        writeBytes(site + "docs/page.htm", page);
        const QProcessEnvironment env = withData(dir.path() + "/data");
        Result r = runBatch({"--check-links", "-r", "--report", "-", site}, {}, {}, env);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.startsWith("docs/page.htm:1: ../INDEX.HTM#x: case-only\n"
                                  "index.htm:1: Docs/Page.htm: case-only\n"
                                  "index.htm:2: none.htm: broken\n"
                                  "Проверено страниц - 2, ссылок - 4\n"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains("внешних адресов (не проверялись) - 1\n"), qPrintable(r.out));
        QVERIFY2(r.out.endsWith("docs/page.htm\r\nindex.htm\r\n"), qPrintable(r.out));  // the report
        r = runBatch({"--check-links", "-r", "--fix-case", "--dry-run", site}, {}, {}, env);
        QVERIFY2(r.out.contains("\ndocs/page.htm\nindex.htm\n"), qPrintable(r.out));
        QVERIFY(r.out.contains("Пробная обработка: ни один файл не изменён."));
        QCOMPARE(readBytes(site + "index.htm"), index);
        r = runBatch({"--check-links", "-r", "--fix-case", site}, {}, {}, env);
        QCOMPARE(r.status, 3);  // the broken link stays
        QCOMPARE(readBytes(site + "index.htm"), QByteArray(index).replace("Docs/Page.htm", "docs/page.htm"));
        QCOMPARE(readBytes(site + "docs/page.htm"), QByteArray(page).replace("INDEX.HTM", "index.htm"));
        r = runBatch({"--undo-list", site}, {}, {}, env);
        QVERIFY2(r.out.startsWith("1. исправление регистра в ссылках от "), qPrintable(r.out));
        QCOMPARE(runBatch({"--undo", site}, {}, {}, env).status, 0);
        QCOMPARE(readBytes(site + "index.htm"), index);
        // The anchor the mended link of docs/page.htm names is there too:
        // what is left is counted after the mending, anchors included.
        writeBytes(site + "index.htm", "<a href=docs/page.htm>");
        QCOMPARE(runBatch({"--check-links", "-r", "--fix-case", site}, {}, {}, env).status, 3);
        writeBytes(site + "index.htm", "<p id=x><a href=docs/page.htm>");
        QCOMPARE(runBatch({"--check-links", "-r", "--fix-case", site}, {}, {}, env).status, 0);
        QCOMPARE(runBatch({"--check-links", "--select", "index.htm", site}, {}, {}, env).status, 0);
        QCOMPARE(runBatch({"--fix-case", site}).status, 2);
        QCOMPARE(runBatch({"--check-links", "--mode", "find", site}).status, 2);
    }

    // Addresses of another host or scheme as a browser reads them leave a
    // clean site clean; a page's control characters never reach the
    // terminal; --fix-case mends UTF-16 pages and the <base href>, and its
    // status counts what a second look still finds.
    void checkLinksOnHostilePages() {
        QTemporaryDir dir;
        const QString site = dir.path() + "/site/";
        QDir().mkpath(site + "docs");
        writeBytes(site + "docs/page.htm", "<p id=x>");
        writeBytes(
            site + "index.htm",
            "<a href=\"/\\example.com/x\"><a href=\"\\/example.com/y\">"
            "<a href=\"java\tscript:alert(1)\"><a href=\"java&#10;script:x\"><a href=docs/page.htm#x>");
        const QProcessEnvironment env = withData(dir.path() + "/data");
        Result r = runBatch({"--check-links", "-r", site}, {}, {}, env);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("внешних адресов (не проверялись) - 4\n"), qPrintable(r.out));

        // ESC, BEL, NUL, VT, FF, DEL, NEL, CSI and U+2028 in a link and in a page's name.
        const QByteArray controls = QByteArray(
            "\x1b]0;t\x07|\0|\x0b|\x0c|\x7f|\xc2\x85|\xc2\x9b|\xe2\x80\xa8", 24);
        writeBytes(site + "bad\x1b[2K\xe2\x80\xa8.htm",
                   "<a href=\"n" + controls + "o.htm\"><a href=INDEX.htm>");
        const auto printable = [](const QString& out) {
            for (QChar c : out)
                if (!(c == u'\n' || c == u'\r' ||
                      (c >= u' ' && c != u'\x7f' && (c < u'\x80' || c > u'\x9f') && c != u'\u2028' &&
                       c != u'\u2029')))
                    return false;
            return true;
        };
        r = runBatch({"--check-links", "-r", "--report", "-", site}, {}, {}, env);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.contains(
                     QString::fromUtf8("bad\u241B[2K<U+2028>.htm:1: n\u241B]0;t\u2407|\u2400|\u240B|\u240C|"
                                       "\u2421|<U+0085>|<U+009B>|<U+2028>o.htm: broken\n")),
                 qPrintable(r.out));
        QVERIFY2(printable(r.out), qPrintable(r.out));
        // The page's name in the lines of --fix-case's dry run as well.
        writeBytes(site + "bad\x1b[2K\xe2\x80\xa8.htm", "<a href=INDEX.htm>");
        r = runBatch({"--check-links", "-r", "--fix-case", "--diff", site}, {}, {}, env);
        QVERIFY2(
            r.out.contains(QString::fromUtf8("\nbad\u241B[2K<U+2028>.htm\n--- a/bad\u241B[2K<U+2028>.htm\n")),
            qPrintable(r.out));
        QVERIFY2(printable(r.out + r.err), qPrintable(r.out));
        QFile::remove(site + "bad\x1b[2K\xe2\x80\xa8.htm");

        // UTF-16 pages in both byte orders, and a base in another case.
        const QString link = QStringLiteral("<a href=\"DOCS/Page.htm#x\">");
        writeBytes(site + "le.htm", utf16Page(link, true));
        writeBytes(site + "be.htm", utf16Page(link, false));
        writeBytes(site + "base.htm", "<base href=\"/Docs/\"><a href=\"page.htm#x\">");
        r = runBatch({"--check-links", "-r", "--fix-case", site}, {}, {}, env);
        QVERIFY2(r.status == 0, qPrintable(r.out));
        const QString mended = QStringLiteral("<a href=\"docs/page.htm#x\">");
        QCOMPARE(readBytes(site + "le.htm"), utf16Page(mended, true));
        QCOMPARE(readBytes(site + "be.htm"), utf16Page(mended, false));
        QCOMPARE(readBytes(site + "base.htm"), QByteArray("<base href=\"/docs/\"><a href=\"page.htm#x\">"));
        QCOMPARE(runBatch({"--check-links", "-r", site}, {}, {}, env).status, 0);

        // A UTF-16 page that cannot be written back as it was (an odd last
        // byte) keeps its link: the second look finds it, and the status says so.
        writeBytes(site + "odd.htm", utf16Page(link, true) + 'x');
        r = runBatch({"--check-links", "-r", "--fix-case", site}, {}, {}, env);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.contains("После исправления остались ссылки с другим регистром букв - 1\n"),
                 qPrintable(r.out));
    }

    // A page edited after the run keeps the edit and is named; the others
    // come back. Killed mid-run (SIGKILL), a run is undone as far as it went.
    void undoLeavesLaterEditsAndKilledRuns() {
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        const QProcessEnvironment env = withData(dir.path() + "/data");
        const QByteArray index = readBytes(tree.root + "index.htm");
        QCOMPARE(runBatch({"--mode", "insert-start", "--text2", "NEW ", tree.root}, {}, {}, env).status, 0);
        writeBytes(tree.root + "b.htm", "edited");
        Result r = runBatch({"--undo", tree.root}, {}, {}, env);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.startsWith("[warning] "), qPrintable(r.out));
        QVERIFY2(r.out.contains("\"b.htm\" - изменён после обработки"), qPrintable(r.out));
        QCOMPARE(readBytes(tree.root + "b.htm"), QByteArray("edited"));
        QCOMPARE(readBytes(tree.root + "index.htm"), index);

        QProcessEnvironment killed = env;
        killed.insert("VERDAKS_BATCH_TEST_KILL_AT", "4");
        const auto before = snapshot(tree.root);
        r = runBatch({"--mode", "replace", "-r", "--text1", "word", "--text2", "WORD", tree.root}, {}, {},
                     killed);
        QCOMPARE(r.status, -1);
        const auto cut = snapshot(tree.root);
        int changed = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            changed += cut.value(it.key()) != it.value();
        QCOMPARE(changed, 2);  // of the first three, b.htm holds no "word" any more
        r = runBatch({"--undo-list", tree.root}, {}, {}, env);
        QVERIFY2(r.out.startsWith("1. замена текста от ") && r.out.contains("(прервана)"), qPrintable(r.out));
        QCOMPARE(runBatch({"--undo", tree.root}, {}, {}, env).status, 0);
        QCOMPARE(snapshot(tree.root), before);
    }

    // A run given relative folders is undone from anywhere.
    void undoOfARunWithRelativeFolders() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("site");
        QDir(dir.path()).mkpath("out");
        writeBytes(dir.filePath("site/Page.htm"), "<A HREF=\"X.HTM\">");
        const QProcessEnvironment env = withData(dir.path() + "/data");
        QCOMPARE(runBatch({"--mode", "lower-links", "site"}, dir.path(), {}, env).status, 0);
        QCOMPARE(runBatch({"--mode", "lower-names", "--output", "out", "site"}, dir.path(), {}, env).status, 0);
        QVERIFY(QFile::exists(dir.filePath("out/page.htm")));
        QCOMPARE(runBatch({"--undo", dir.filePath("site")}, {}, {}, env).status, 0);
        // The undo is the last run now; the lower-case links run before it is
        // the second of the list.
        const Result list = runBatch({"--undo-list", "."}, dir.path() + "/site", {}, env);
        QVERIFY2(list.out.startsWith("1. отмена обработки от ") &&
                     list.out.contains("\n2. строчные буквы в ссылках"),
                 qPrintable(list.out));
        QCOMPARE(runBatch({"--undo=3", "."}, dir.path() + "/site", {}, env).status, 2);
        QCOMPARE(runBatch({"--undo=2", "."}, dir.path() + "/site", {}, env).status, 0);
        QCOMPARE(readBytes(dir.filePath("site/Page.htm")), QByteArray("<A HREF=\"X.HTM\">"));
        QVERIFY(!QFile::exists(dir.filePath("out/page.htm")));
    }

    // Which runs the journal keeps: --help says it, and --undo-list under its
    // list on standard error (standard output stays the numbered list).
    void undoListAndHelpSayWhichRunsAreKept() {
        const QString rule =
            "Журнал отмены хранит последние обработки каждой папки, до 20;\n"
            "когда в нём больше 2 ГиБ, первыми удаляются самые старые обработки любой папки.\n";
        const QString help = runBatch({"--help"}).out;
        QVERIFY2(help.contains("Хранятся последние 20 обработок\n  каждой исходной папки") &&
                     help.contains("больше 2 ГиБ, первыми удаляются самые\n  старые обработки любой папки"),
                 qPrintable(help));
        QTemporaryDir dir;
        writeBytes(dir.filePath("a.htm"), "word");
        const QProcessEnvironment env = withData(dir.path() + "/data");
        Result r = runBatch({"--undo-list", dir.path()}, {}, {}, env);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, rule);
        QCOMPARE(
            runBatch({"--mode", "replace", "--text1", "word", "--text2", "x", dir.path()}, {}, {}, env).status,
            0);
        r = runBatch({"--undo-list", dir.path()}, {}, {}, env);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith("1. замена текста от ") && r.out.count('\n') == 1, qPrintable(r.out));
        QCOMPARE(r.err, rule);
    }

    void undoUsage() {
        QTemporaryDir dir;
        const QProcessEnvironment env = withData(dir.path() + "/data");
        Result r = runBatch({"--undo", dir.path()}, {}, {}, env);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("нет обработки, которую можно отменить"), qPrintable(r.out));
        QCOMPARE(runBatch({"--undo-list", dir.path()}, {}, {}, env).out, QString());
        QCOMPARE(runBatch({"--undo", "--mode", "find", dir.path()}, {}, {}, env).status, 2);
        QCOMPARE(runBatch({"--undo", "/no/such/folder"}, {}, {}, env).status, 2);
        QCOMPARE(runBatch({"--undo-list"}, {}, {}, env).status, 2);
        // A journal that cannot be written: the run does not start.
        writeBytes(dir.path() + "/data", "not a folder");
        writeBytes(dir.path() + "/a.htm", "word");
        r = runBatch({"--mode", "replace", "--text1", "word", "--text2", "x", dir.path()}, {}, {}, env);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("Обработка не начата") && r.out.contains("журнала отмены"), qPrintable(r.out));
        QCOMPARE(readBytes(dir.path() + "/a.htm"), QByteArray("word"));
        // Without a journal, asked for: the run goes on, and leaves none.
        r = runBatch({"--mode", "replace", "--no-undo", "--text1", "word", "--text2", "x", dir.path()}, {},
                     {}, env);
        QCOMPARE(r.status, 0);
        QCOMPARE(readBytes(dir.path() + "/a.htm"), QByteArray("x"));
    }

    // Relative folders stay relative; the site-map summary names the map so.
    void relativeFoldersAndAllFiles() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("site"));
        QVERIFY(QDir(dir.path()).mkpath("out"));
        writeBytes(dir.filePath("site/page.txt"), "<title>T</title>");
        const Result r = runBatch({"--mode", "sitemap", "--all-files", "--format", "urllist.txt",
                                   "--site-address", "http://www.example.net/", "--output", "out", "site"},
                                  dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Карта сайта создана в файле \"out/urllist.txt\"\n"), qPrintable(r.out));
        QCOMPARE(readBytes(dir.filePath("out/urllist.txt")),
                 QByteArray("http://www.example.net/\r\nhttp://www.example.net/page.txt\r\n"));
    }

    void headerAndFooterFiles() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("site"));
        writeBytes(dir.filePath("site/a.htm"), "<title>\xCF\xF0\xE8\xE2\xE5\xF2</title>");
        writeBytes(dir.filePath("head.txt"), "<html>\n");
        writeBytes(dir.filePath("foot.txt"), "</html>\r\n");
        const Result r = runBatch({"--mode", "sitemap", "--header-file", dir.filePath("head.txt"),
                                   "--footer-file", dir.filePath("foot.txt"), dir.filePath("site")});
        QCOMPARE(r.status, 0);
        QCOMPARE(
            readBytes(dir.filePath("site/sitemap.html")),
            QByteArray(
                "<html>\r\n<p><a href=\"http://www.example.com/a.htm\">\xCF\xF0\xE8\xE2\xE5\xF2</a></p>\r\n"
                "</html>\r\n"));
    }

    void caseConversionsOnAPipe_data() {
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("toggle") << "toggle"
                                << "Олег Попов - Солнечный клоун"
                                << "оЛЕГ пОПОВ - сОЛНЕЧНЫЙ КЛОУН";
        QTest::newRow("by digit") << "2"
                                  << "abc\nё"
                                  << "ABC\nЁ";
        QTest::newRow("nothing added") << "remove-formatting"
                                       << "x\r\n"
                                       << "x\r\n";
        QTest::newRow("empty") << "title"
                               << ""
                               << "";
    }
    void caseConversionsOnAPipe() {
        QFETCH(QString, conversion);
        QFETCH(QString, in);
        QFETCH(QString, out);
        const Result r = runBatch({"--case", conversion}, QString(), in.toUtf8());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, out);
    }

    // An undo takes none of a run's options but a dry run: -n, --dry-run and
    // --diff show what it would restore and write nothing; the others are
    // refused.
    void undoOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("--dry-run") << QStringList{"--undo", "--dry-run"} << 0
                                   << "Ru/Index.HTM\nRu/Deep/page.htm\n";
        QTest::newRow("-n") << QStringList{"-n", "--undo"} << 0 << "Пробная отмена, ни один файл не изменён";
        QTest::newRow("--diff") << QStringList{"--undo", "--diff"} << 0 << "+++ b/Ru/Index.HTM\n";
        QTest::newRow("--select") << QStringList{"--undo", "--select", "index.htm"} << 2
                                  << "--undo не сочетается с --select";
        QTest::newRow("--report") << QStringList{"--undo", "--report", "@report"} << 2 << "--report";
        QTest::newRow("--output") << QStringList{"--undo", "--output", "@out"} << 2 << "--output";
        QTest::newRow("-r") << QStringList{"--undo=1", "-r"} << 2 << "не сочетается с -r";
        QTest::newRow("--undo-list -n") << QStringList{"--undo-list", "-n"} << 2 << "--undo-list не сочетается";
    }
    void undoOptions() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        QDir().mkpath(dir.path() + "/out");
        const QProcessEnvironment env = withData(dir.path() + "/data");
        QCOMPARE(runBatch({"--mode", "insert-start", "-r", "--text2", "NEW ", tree.root}, {}, {}, env).status,
                 0);
        const auto site = snapshot(tree.root);
        const auto journal = snapshot(dir.path() + "/data/");
        args.replaceInStrings("@", dir.path() + "/");
        const Result r = runBatch(args << tree.root, {}, {}, env);
        QCOMPARE(r.status, status);
        const QString all = r.out + r.err;
        QVERIFY2(all.contains(shown), qPrintable(all));
        QCOMPARE(snapshot(tree.root), site);
        QCOMPARE(snapshot(dir.path() + "/data/"), journal);
        QVERIFY(!QFile::exists(dir.path() + "/report"));
    }

    // Names, links and two maps undone in order from the command line (the
    // newest run that is not an undo is number N of the list after N - 1
    // undos): the tree comes back whole, times included.
    void chainUndoneInOrder() {
        QTemporaryDir dir;
        const auto tree = verdaks::test::SiteTree::make(dir.path());
        const QProcessEnvironment env = withData(dir.path() + "/data");
        const auto before = withTimes(tree.root);
        QCOMPARE(runBatch({"--mode", "lower-names", "-r", tree.root}, {}, {}, env).status, 3);  // two clashes
        QCOMPARE(runBatch({"--mode", "lower-links", "-r", tree.root}, {}, {}, env).status, 0);
        QCOMPARE(runBatch({"--mode", "sitemap", "-r", tree.root}, {}, {}, env).status, 0);
        QCOMPARE(runBatch({"--mode", "sitemap", "-r", tree.root}, {}, {}, env).status, 0);
        for (const char* undo : {"--undo", "--undo=2", "--undo=3", "--undo=4"}) {
            const Result r = runBatch({undo, tree.root}, {}, {}, env);
            QVERIFY2(r.status == 0, qPrintable(undo + (": " + r.out)));
        }
        QCOMPARE(withTimes(tree.root), before);
    }

    // Root undoes a run over a site its owner (another user) may change:
    // whatever the owner plants there after the run leads the undo nowhere
    // outside the site, and a run folder planted in root's journal is not
    // used.
    void rootUndoOnAUsersSite() {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("needs root and setpriv");
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7755)));
        const QString site = dir.path() + "/site/", secret = dir.path() + "/secret/";
        QDir().mkpath(site);
        QDir().mkpath(secret);
        QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        writeBytes(site + "index.htm", "<title>t</title> word");
        writeBytes(site + "b.htm", "word");
        QCOMPARE(::chown(QFile::encodeName(site).constData(), 65534, 65534), 0);
        const QProcessEnvironment env = withData(dir.path() + "/data");
        // Made under umask 000, the journal's folders are root's alone all the same.
        Result r = runBatch(
            {"-c", "umask 000; exec \"$0\" --mode insert-start --text2 NEW " + site, VERDAKS_BATCH}, {}, {},
            env, "/bin/sh");
        QCOMPARE(r.status, 0);
        QCOMPARE(QFileInfo(dir.path() + "/data/verdaks/undo").permissions() & 0x0077, 0);
        // The owner swaps the page for a link to a root-only file holding the run's result.
        writeBytes(secret + "x", readBytes(site + "index.htm"));
        const QString owner = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c ";
        r = runBatch({"-c", owner + "'rm " + site + "index.htm && ln -s " + secret + "x " + site +
                                "index.htm && mkdir " + dir.path() + "/data/verdaks/undo/planted'"},
                     {}, {}, env, "/bin/sh");
        QVERIFY2(r.status != 0 && QFileInfo(site + "index.htm").isSymLink(), qPrintable(r.err));
        QVERIFY(!QFile::exists(dir.path() + "/data/verdaks/undo/planted"));
        const QByteArray held = readBytes(secret + "x");
        r = runBatch({"--undo", site}, {}, {}, env);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.contains("\"index.htm\" - не отменено: это ссылка на файл вне"), qPrintable(r.out));
        QCOMPARE(readBytes(secret + "x"), held);
        QCOMPARE(readBytes(site + "b.htm"), QByteArray("word"));
        // A run folder in root's journal that another user owns is left out, and named.
        r = runBatch({"--mode", "insert-start", "--text2", "NEW ", site}, {}, {}, env);
        const QString store = dir.path() + "/data/verdaks/undo/";
        const QString real = QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot).last();
        QVERIFY(QDir().mkpath(store + "30000101-000000000-0000001-1"));
        for (const char* f : {"/index", "/summary"})
            QFile::copy(store + real + f, store + "30000101-000000000-0000001-1" + f);
        QCOMPARE(::chown(QFile::encodeName(store + "30000101-000000000-0000001-1").constData(), 65534, 65534),
                 0);
        r = runBatch({"--undo-list", site}, {}, {}, env);
        QCOMPARE(r.out.count('\n'), 2);  // the run and the undo
        QVERIFY2(r.err.contains("30000101-000000000-0000001-1/\" пропущена"), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
