// The Russian GIMP help as Debian ships it (gimp-help-ru), a copy of its
// whole tree worked on with subfolders as a user would: a find of a Cyrillic
// word lists the files grep -rlF lists; lower-case names and then lower-case
// links, of the pages and then of every file ("*.*", as the remembered mask
// would have it), leave every picture and font as it was and LinkChecker no
// more broken links nor missing anchors than before; the site map links
// every page once. Skips, saying why, where the help or LinkChecker is
// missing.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kHelp = QStringLiteral("/usr/share/gimp/2.0/help/ru");

struct Ran {
    int status = -1;
    QByteArray out, err;
};

Ran run(const QString& program, const QStringList& args, const QString& workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    p.waitForFinished(600000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The broken links LinkChecker finds from the site's index, the fragments
// whose anchor its AnchorCheck plugin does not find in the page linked to
// (a warning each), and the links it checked. As root it reads the site as
// "nobody": the copy and its configuration are open to all.
struct Checked {
    int broken = -1, links = -1, anchorsMissing = -1;
    QString said;
};

Checked linkCheck(const QString& site, const QString& config) {
    const Ran r = run(QStringLiteral("linkchecker"),
                      {QStringLiteral("--no-status"), QStringLiteral("--config"), config,
                       QStringLiteral("file://") + site + QStringLiteral("/index.html")});
    Checked c;
    c.said = QString::fromUtf8(r.out + r.err);
    c.anchorsMissing = 0;
    for (auto it = QRegularExpression(QStringLiteral("Warning +\\[[^\\]]*\\] Anchor `")).globalMatch(c.said);
         it.hasNext(); it.next())
        ++c.anchorsMissing;
    const auto errors = QRegularExpression(QStringLiteral("(\\d+) errors? found")).match(c.said);
    const auto links = QRegularExpression(QStringLiteral("(\\d+) links? in \\d+ URLs? checked")).match(c.said);
    if (errors.hasMatch() && links.hasMatch()) {
        c.broken = errors.captured(1).toInt();
        c.links = links.captured(1).toInt();
    }
    return c;
}

QStringList sortedLines(const QByteArray& text, const QString& prefix = {}) {
    QStringList out;
    for (const QByteArray& line : text.split('\n')) {
        const QString l = QString::fromUtf8(line.trimmed());
        if (!l.isEmpty())
            out << (l.startsWith(prefix) ? l.mid(prefix.size()) : l);
    }
    out.sort();
    return out;
}

}  // namespace

class TestGimpHelp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeSite() {
        if (!QFileInfo(kHelp + QStringLiteral("/index.html")).isFile())
            QSKIP("gimp-help-ru is not installed (no /usr/share/gimp/2.0/help/ru)");
        if (QStandardPaths::findExecutable(QStringLiteral("linkchecker")).isEmpty())
            QSKIP("linkchecker is not installed");
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::ExeOther));
        const QString site = dir.path() + QStringLiteral("/ru");
        QVERIFY(run(QStringLiteral("cp"), {QStringLiteral("-R"), kHelp, site}).status == 0);
        QElapsedTimer clock;
        clock.start();
        const auto lap = [&](const char* what) { qInfo("%s: %lld ms", what, clock.restart()); };

        // A Cyrillic word in every file of the tree, as grep -rlF finds it.
        const QString word = QStringLiteral("Изображение");
        const QString report = dir.path() + QStringLiteral("/found.txt");
        Ran r = run(QStringLiteral(VERDAKS_BATCH),
                    {"--mode", "find", "-r", "--all-files", "--text2", word, "--report", report, site});
        QVERIFY2(r.status == 0, QByteArray(r.out + r.err).constData());
        QFile found(report);
        QVERIFY(found.open(QIODevice::ReadOnly));
        QByteArray lines = found.readAll().replace('\r', "");
        const QStringList listed = sortedLines(lines.mid(lines.indexOf('\n') + 1));  // less the heading
        const Ran grep = run(QStringLiteral("grep"), {"-rlF", "--", word, "."}, site);
        QCOMPARE(grep.status, 0);
        const QStringList grepped = sortedLines(grep.out, QStringLiteral("./"));
        QCOMPARE(listed, grepped);
        qInfo("find: %lld files found by both", qlonglong(listed.size()));
        lap("find");

        const QString config = dir.path() + QStringLiteral("/linkcheckerrc");
        QFile rc(config);
        QVERIFY(rc.open(QIODevice::WriteOnly) && rc.write("[AnchorCheck]\n") > 0);
        rc.close();
        QVERIFY(QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        const Checked before = linkCheck(site, config);
        QVERIFY2(before.broken >= 0 && before.links > 1000, qPrintable(before.said.right(2000)));
        lap("LinkChecker before");

        // Pictures and fonts, by their lower-case paths: lower-case links over
        // "*.*" must leave every one as it is.
        QMap<QString, QByteArray> noText;
        QDirIterator files(site, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            static const QRegularExpression binary(QStringLiteral("\\.(png|jpg|mng|eot|ttf|woff2?)$"));
            if (binary.match(path).hasMatch()) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                noText[QDir(site).relativeFilePath(path).toLower()] = QCryptographicHash::hash(
                    f.readAll(), QCryptographicHash::Sha256);
            }
        }
        QVERIFY(noText.size() > 1900);
        r = run(QStringLiteral(VERDAKS_BATCH), {"--mode", "lower-names", "-r", "--all-files", site});
        QVERIFY2(r.status == 0, QByteArray(r.out + r.err).constData());
        r = run(QStringLiteral(VERDAKS_BATCH), {"--mode", "lower-links", "-r", site});
        QVERIFY2(r.status == 0, QByteArray(r.out + r.err).constData());
        r = run(QStringLiteral(VERDAKS_BATCH), {"--mode", "lower-links", "-r", "--all-files", site});
        QVERIFY2(r.status == 0, QByteArray(r.out + r.err).constData());
        const QString summary = QString::fromUtf8(r.out);
        QVERIFY2(summary.contains(QStringLiteral("Не текстовые файлы - %1.").arg(noText.size())),
                 qPrintable(summary.left(2000)));
        for (auto it = noText.cbegin(); it != noText.cend(); ++it) {
            QFile f(site + u'/' + it.key());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(it.key()));
            QVERIFY2(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) == it.value(),
                     qPrintable(it.key()));
        }
        qInfo("lower-case links over *.*: %lld pictures and fonts left as they were", qlonglong(noText.size()));
        lap("lower-case names, then links");
        QDirIterator capitals(site, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                              QDirIterator::Subdirectories);
        while (capitals.hasNext()) {
            const QString name = QFileInfo(capitals.next()).fileName();
            QVERIFY2(name == name.toLower(), qPrintable(name));
        }
        const Checked after = linkCheck(site, config);
        QVERIFY2(after.broken >= 0, qPrintable(after.said.right(2000)));
        lap("LinkChecker after");
        qInfo(
            "LinkChecker: %d broken of %d links and %d anchors missing before, %d broken of %d and %d after",
            before.broken, before.links, before.anchorsMissing, after.broken, after.links,
            after.anchorsMissing);
        QVERIFY2(after.broken <= before.broken, qPrintable(after.said.right(4000)));
        QVERIFY2(after.anchorsMissing <= before.anchorsMissing, qPrintable(after.said.right(4000)));
        QVERIFY(after.links >= before.links);

        // One map at the top: every page once, by its path.
        r = run(QStringLiteral(VERDAKS_BATCH),
                {"--mode", "sitemap", "-r", "--site-address", "http://docs.example/", site});
        QVERIFY2(r.status == 0, QByteArray(r.out + r.err).constData());
        QFile mapFile(site + QStringLiteral("/sitemap.html"));
        QVERIFY(mapFile.open(QIODevice::ReadOnly));
        const QByteArray map = mapFile.readAll();
        int pages = 0;
        QDirIterator it(site, {QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(site).relativeFilePath(it.next());
            if (path == QStringLiteral("sitemap.html"))
                continue;
            ++pages;
            QVERIFY2(map.count(QByteArray("<a href=\"http://docs.example/" + path.toUtf8() + "\">")) == 1,
                     qPrintable(path));
        }
        QCOMPARE(map.count("<a href="), pages);
        qInfo("site map: %d pages", pages);
        lap("site map");
    }
};

QTEST_GUILESS_MAIN(TestGimpHelp)
#include "test_gimphelp.moc"
