// sitemap.xml as a search engine meets it: verdaks-batch writes the map, the
// protocol's schema (sitemap.xsd beside this file) validates it through
// xmllint, and every <loc> must parse as an absolute http(s) URL. Skips when
// xmllint, or for the documentation run the Debian package, is not there.

#include "../testfiles.h"
#include "engine/maps/sitemapxml.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

using namespace verdaks;
using verdaks::test::readBytes;
using verdaks::test::writeBytes;

namespace {

const QString kSchema = QStringLiteral(VERDAKS_SITEMAP_XSD);

QString xmllint() { return QStandardPaths::findExecutable(QStringLiteral("xmllint")); }

// xmllint's verdict on one file: empty when valid, else what it said.
QString schemaProblems(const QString& file) {
    QProcess p;
    p.start(xmllint(),
            {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"), kSchema, file});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardError()).left(2000);
}

// The text of every <loc>, entities resolved.
QStringList locsOf(const QByteArray& xml) {
    QStringList locs;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"loc")
            locs << r.readElementText();
    }
    if (r.hasError())
        locs << QStringLiteral("<parse error: %1>").arg(r.errorString());
    return locs;
}

// An absolute http(s) URL in ASCII, as a strict parser takes it.
QString urlProblem(const QString& loc) {
    for (const QChar c : loc)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return QStringLiteral("not ASCII: ") + loc;
    const QUrl u(loc, QUrl::StrictMode);
    if (!u.isValid())
        return u.errorString();
    if (u.isRelative() || (u.scheme() != u"http" && u.scheme() != u"https") || u.host().isEmpty())
        return QStringLiteral("not an absolute http(s) URL: ") + loc;
    if (u.hasQuery() || u.hasFragment())
        return QStringLiteral("part of the name read as query or fragment: ") + loc;
    return QString();
}

int runBatch(const QStringList& args, QByteArray* out) {
    QProcess p;
    p.start(QStringLiteral(VERDAKS_BATCH), args);
    p.waitForFinished(120000);
    *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Maps folder with verdaks-batch into out, validates the map and checks
// that its pages, decoded, are exactly the names given.
void mapAndCheck(const QString& folder, const QString& out, const QString& address, QStringList names) {
    QByteArray said;
    QCOMPARE(runBatch({QStringLiteral("--mode"), QStringLiteral("sitemap"), QStringLiteral("--format"),
                       QStringLiteral("sitemap.xml"), QStringLiteral("--site-address"), address,
                       QStringLiteral("--output"), out, folder},
                      &said),
             0);
    const QString map = out + QStringLiteral("/sitemap.xml");
    const QString problems = schemaProblems(map);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QStringList paths;
    for (const QString& loc : locsOf(readBytes(map))) {
        const QString problem = urlProblem(loc);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(loc.startsWith(QString::fromLatin1(QUrl(address).toEncoded())), qPrintable(loc));
        paths << QUrl(loc).path(QUrl::FullyDecoded).mid(QUrl(address).path().size());
    }
    names.sort();
    paths.sort();
    QCOMPARE(paths, names);
    QVERIFY2(said.contains(QByteArray(QByteArray("в карте страниц -  ") + QByteArray::number(names.size()))),
             said.constData());
}

}  // namespace

class TestSiteMapXmlSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        if (xmllint().isEmpty())
            QSKIP("xmllint is not installed (Debian: libxml2-utils)");
    }

    // Names that break a careless map: blanks, the five XML specials,
    // Cyrillic, the marks that end a URL's path.
    void generatedPages() {
        QTemporaryDir dir;
        const QString site = dir.path() + QStringLiteral("/site");
        const QString out = dir.path() + QStringLiteral("/out");
        QDir().mkpath(site);
        QDir().mkpath(out);
        const QStringList names = {QStringLiteral("index.htm"),
                                   QStringLiteral("my page.htm"),
                                   QStringLiteral("R&D <new> 'x' \"q\".htm"),
                                   QStringLiteral("Привет, мир.html"),
                                   QStringLiteral("100% #1?.htm"),
                                   QStringLiteral("ёлка+ель;a=b.htm")};
        for (const QString& n : names)
            writeBytes(site + u'/' + n, "<title>x</title>");
        mapAndCheck(site, out, QStringLiteral("http://www.example.com/"), names);
        mapAndCheck(site, out, QStringLiteral("https://пример.рф/архив/"), names);

        // The schema is no formality: the same map without its namespace, or
        // with a time that has no zone, is refused.
        const QByteArray good = readBytes(out + QStringLiteral("/sitemap.xml"));
        QByteArray noNamespace = good;
        noNamespace.replace(" xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"", "");
        QByteArray noZone = good;
        const qsizetype at = noZone.indexOf("</lastmod>");
        QVERIFY(at > 6);
        noZone.remove(at - 6, 6);
        for (const QByteArray& bad : {noNamespace, noZone}) {
            writeBytes(out + QStringLiteral("/bad.xml"), bad);
            QVERIFY(!schemaProblems(out + QStringLiteral("/bad.xml")).isEmpty());
        }
    }

    // The index of a split map and its parts are valid as well.
    void indexOfParts() {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        sitemapxml::Builder b("https://www.example.com/docs/", {2, 1 << 20});
        for (const char* n : {"a b.htm", "c&d.htm", "e.htm", "f.htm", "g.htm"})
            b.add(QString::fromLatin1(n), QDateTime::currentDateTime());
        const sitemapxml::Written w = sitemapxml::writeMap(folder, b, QDateTime::currentDateTime());
        QVERIFY(!w.error);
        QCOMPARE(w.files, 3);
        for (const QString name : {"sitemap.xml", "sitemap1.xml", "sitemap2.xml", "sitemap3.xml"}) {
            const QString problems = schemaProblems(folder + name);
            QVERIFY2(problems.isEmpty(), qPrintable(name + u'\n' + problems));
            for (const QString& loc : locsOf(readBytes(folder + name)))
                QVERIFY2(urlProblem(loc).isEmpty(), qPrintable(urlProblem(loc)));
        }
    }

    // Debian's PostgreSQL manual: 1,169 pages written by another tool.
    void postgresqlDoc() {
        const QString html = QStringLiteral("/usr/share/doc/postgresql-doc-15/html");
        if (!QFileInfo(html).isDir())
            QSKIP("postgresql-doc-15 is not installed");
        QStringList names;
        for (const QFileInfo& f : QDir(html).entryInfoList(QDir::Files))
            if (f.suffix().startsWith(QStringLiteral("htm"), Qt::CaseInsensitive) && f.suffix().size() <= 4)
                names << f.fileName();
        QVERIFY(names.size() > 1000);
        QTemporaryDir dir;
        mapAndCheck(html, dir.path(), QStringLiteral("https://www.example.com/docs/15/"), names);
    }
};

QTEST_GUILESS_MAIN(TestSiteMapXmlSchema)
#include "test_sitemapxml_schema.moc"
