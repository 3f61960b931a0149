// verdaks-batch --check-links against LinkChecker (Debian: linkchecker) on
// two real sites as Debian ships them, the Russian GIMP help (gimp-help-ru)
// and the PostgreSQL manual (postgresql-doc-15, with VERDAKS_LONG_TESTS=1:
// LinkChecker takes a quarter of an hour there): the local targets that do
// not exist, and the anchors that are missing, are the same for both,
// target for target. Then the GIMP help with every name in capitals (the
// suffixes kept): the check finds the case-only links, --fix-case mends
// them all and LinkChecker finds no more broken links than on the help as
// shipped.
// Skips, saying why, where a site or LinkChecker is missing.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

struct Ran {
    int status = -1;
    QByteArray out, err;
};

Ran run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(2400000);  // LinkChecker takes 15 min on the PostgreSQL manual here
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// What a checker says is wrong: local files that are not there, and
// anchors ("file#part") that are not in their page.
struct Findings {
    QSet<QString> missing;
    QSet<QString> anchors;
    int caseOnly = 0;
    int outside = 0;
    int lines = 0;
};

// A local target as a path, the way LinkChecker names it.
QString targetPath(const QString& site, const QString& page, const QString& link, bool withFragment) {
    QString decoded = link;
    decoded.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const QUrl base = QUrl::fromLocalFile(site + u'/' + page);
    const QUrl target = base.resolved(QUrl(decoded));
    const QString path = target.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).toLocalFile();
    return withFragment ? path + u'#' + target.fragment(QUrl::FullyDecoded) : path;
}

Findings ours(const QString& verdaksBatch, const QString& site, int* status) {
    const Ran r = run(verdaksBatch, {QStringLiteral("--check-links"), QStringLiteral("-r"), site});
    *status = r.status;
    Findings f;
    for (const QByteArray& raw : r.out.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype kindAt = line.lastIndexOf(QStringLiteral(": "));
        const qsizetype first = line.indexOf(u':');
        const qsizetype second = line.indexOf(QStringLiteral(": "), first + 1);
        if (kindAt < 0 || first < 0 || second < 0 || second >= kindAt)
            continue;
        const QString kind = line.mid(kindAt + 2), page = line.left(first);
        const QString link = line.mid(second + 2, kindAt - second - 2).trimmed();
        ++f.lines;
        if (kind == u"broken" || kind == u"case-only")
            f.missing.insert(targetPath(site, page, link, false));
        if (kind == u"case-only")
            ++f.caseOnly;
        else if (kind == u"anchor")
            f.anchors.insert(targetPath(site, page, link, true));
        else if (kind == u"outside")
            ++f.outside;
    }
    return f;
}

// One record of LinkChecker's CSV output: fields split by ";", a field in
// quotes may hold one.
QStringList csvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"')
                field += line[++i];
            else
                quoted = !quoted;
        } else if (c == u';' && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

// LinkChecker over the whole folder (its listing leads to every file),
// anchors checked; only what pages link to counts (a style sheet's url()
// is no link of a page). As root it reads the site as "nobody": the copy
// is open to all.
Findings linkChecker(const QString& site, const QString& config, bool* ran) {
    const Ran r = run(QStringLiteral("linkchecker"),
                      {QStringLiteral("-f"), config, QStringLiteral("--no-status"), QStringLiteral("-o"),
                       QStringLiteral("csv"), QStringLiteral("file://") + site + u'/'});
    Findings f;
    QStringList header;
    *ran = r.out.contains("urlname;parentname");
    for (const QByteArray& raw : r.out.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = csvFields(line);
        if (header.isEmpty()) {
            header = fields;
            continue;
        }
        const auto field = [&](const char* name) { return fields.value(header.indexOf(QLatin1String(name))); };
        const QString parent = field("parentname");
        if (!parent.endsWith(QStringLiteral(".html")) && !parent.endsWith(QStringLiteral(".htm")))
            continue;
        ++f.lines;
        const QUrl url(field("url"));
        if (field("valid") == u"False")
            f.missing.insert(url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).toLocalFile());
        else if (field("warningstring").contains(QStringLiteral("Anchor")))
            f.anchors.insert(url.adjusted(QUrl::RemoveFragment).toLocalFile() + u'#' +
                             url.fragment(QUrl::FullyDecoded));
    }
    return f;
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

bool copyOpenToAll(const QString& from, const QString& to) {
    return run(QStringLiteral("cp"), {QStringLiteral("-R"), from, to}).status == 0 &&
           run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), to}).status == 0;
}

// Every folder and file name of the tree in capitals, deepest first; a
// file's suffix stays as it is, by which LinkChecker knows a page.
void capitalise(const QString& root) {
    QStringList paths;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
    for (const QString& p : paths) {
        const QFileInfo info(p);
        const QString suffix = info.isDir() ? QString() : info.suffix();
        const QString name = info.fileName().chopped(suffix.size()).toUpper() + suffix;
        QDir(info.path()).rename(info.fileName(), name);
    }
}

}  // namespace

class TestLinkCheckSites : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString config;

    void needLinkChecker() {
        if (QStandardPaths::findExecutable(QStringLiteral("linkchecker")).isEmpty())
            QSKIP("linkchecker is not installed");
        config = dir.path() + QStringLiteral("/linkcheckerrc");
        QFile rc(config);
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write("[AnchorCheck]\n");
        rc.close();
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                      QFile::ExeGroup));
        QVERIFY(QFile::setPermissions(
            config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));
    }

private Q_SLOTS:
    void sameAsLinkChecker_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("package");
        QTest::newRow("gimp-help-ru") << QStringLiteral("/usr/share/gimp/2.0/help/ru") << "gimp-help-ru";
        // LinkChecker takes a quarter of an hour over the manual's anchors,
        // more than the whole suite may: that comparison runs when asked for.
        if (qEnvironmentVariableIsSet("VERDAKS_LONG_TESTS"))
            QTest::newRow("postgresql-doc-15")
                << QStringLiteral("/usr/share/doc/postgresql-doc-15/html") << "postgresql-doc-15";
    }
    void sameAsLinkChecker() {
        QFETCH(QString, site);
        QFETCH(QString, package);
        if (!QFileInfo(site + QStringLiteral("/index.html")).isFile())
            QSKIP(qPrintable(package + QStringLiteral(" is not installed (no ") + site + u')'));
        needLinkChecker();
        const QString copy = dir.path() + u'/' + package;
        QVERIFY(copyOpenToAll(site, copy));
        QElapsedTimer clock;
        clock.start();
        int status = -1;
        const Findings v = ours(QStringLiteral(VERDAKS_BATCH), copy, &status);
        QCOMPARE(status, v.lines > 0 ? 3 : 0);
        const qint64 ourTime = clock.restart();
        bool ran = false;
        const Findings l = linkChecker(copy, config, &ran);
        QVERIFY2(ran, "LinkChecker wrote no CSV");
        qInfo(
            "%s: verdaks %lld ms, LinkChecker %lld ms; %lld missing targets, %lld missing anchors, "
            "%d links out of the site (LinkChecker leaves those unchecked)",
            qPrintable(package), ourTime, clock.elapsed(), qlonglong(v.missing.size()),
            qlonglong(v.anchors.size()), v.outside);
        QCOMPARE(sorted(v.missing), sorted(l.missing));
        QCOMPARE(sorted(v.anchors), sorted(l.anchors));
    }

    void capitalsMended() {
        const QString site = QStringLiteral("/usr/share/gimp/2.0/help/ru");
        if (!QFileInfo(site + QStringLiteral("/index.html")).isFile())
            QSKIP("gimp-help-ru is not installed");
        needLinkChecker();
        const QString original = dir.path() + QStringLiteral("/original");
        const QString copy = dir.path() + QStringLiteral("/capitals");
        QVERIFY(copyOpenToAll(site, original));
        QVERIFY(copyOpenToAll(site, copy));
        int status = -1;
        const Findings before = ours(QStringLiteral(VERDAKS_BATCH), original, &status);
        capitalise(copy);
        const Findings capitals = ours(QStringLiteral(VERDAKS_BATCH), copy, &status);
        QCOMPARE(status, 3);
        QVERIFY(capitals.caseOnly > before.caseOnly);
        QCOMPARE(capitals.outside, before.outside);  // a case-only link with a missing anchor is case-only
        const Ran fix = run(QStringLiteral(VERDAKS_BATCH),
                            {"--check-links", "-r", "--fix-case", "--no-undo", copy});
        QVERIFY2(fix.status == 0 || fix.status == 3, fix.err.constData());
        const Findings after = ours(QStringLiteral(VERDAKS_BATCH), copy, &status);
        QCOMPARE(after.caseOnly, 0);
        QCOMPARE(after.lines, before.lines);
        QCOMPARE(after.missing.size(), before.missing.size());
        QCOMPARE(after.anchors.size(), before.anchors.size());
        bool ran = false;
        const Findings shipped = linkChecker(original, config, &ran);
        QVERIFY(ran);
        const Findings mended = linkChecker(copy, config, &ran);
        QVERIFY(ran);
        qInfo("capitals: %d case-only links mended; LinkChecker: %lld missing before, %lld after",
              capitals.caseOnly, qlonglong(shipped.missing.size()), qlonglong(mended.missing.size()));
        QVERIFY(mended.missing.size() <= shipped.missing.size());
    }
};

QTEST_GUILESS_MAIN(TestLinkCheckSites)
#include "test_linkcheck_sites.moc"
