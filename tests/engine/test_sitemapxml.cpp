/*
 * Checks the XML sitemap engine: path and XML escaping, W3C date-times, site address checking, and
 * the Builder that puts pages into one file or into numbered parts plus an index. Expected files
 * are built with the urlset and url helpers so that line ends and indentation match byte for byte.
 * writing drives writeMap and earlierParts on a temporary folder, and summaries checks the report
 * text.
 */
#include "../testfiles.h"
#include "engine/maps/sitemapxml.h"
#include "engine/text/cp1251.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace verdaks;
using namespace verdaks::sitemapxml;
using verdaks::test::readBytes;

namespace {

// Wraps url entries in the XML declaration and a urlset element, with CR LF after each line as the
// builder writes them.
QByteArray urlset(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n" +
           entries + "</urlset>\r\n";
}

// A lastmod line appears only when a date is given, matching pages added with a null QDateTime.
QByteArray url(const QByteArray& loc, const QByteArray& lastmod = {}) {
    QByteArray e = "  <url>\r\n    <loc>" + loc + "</loc>\r\n";
    if (!lastmod.isEmpty())
        e += "    <lastmod>" + lastmod + "</lastmod>\r\n";
    return e + "  </url>\r\n";
}

int count(const QByteArray& bytes, const char* what) { return int(bytes.count(what)); }

}  // namespace

class TestSiteMapXml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A page's path as it stands in its address; then the XML text of it.
    void pathEscaping_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("path");
        // A byte stays when it is unreserved or a kept URL mark; blanks, characters a URL cannot
        // hold, '#', '?' and '%' itself are percent-escaped, while '&' and ''' stay for escapeXml
        // to handle.
        QTest::newRow("plain") << "index.htm" << QByteArray("index.htm");
        QTest::newRow("blanks") << "my page .htm" << QByteArray("my%20page%20.htm");
        QTest::newRow("ampersand and quote stay for XML") << "a&b's.htm" << QByteArray("a&b's.htm");
        QTest::newRow("not in a URL") << "q\"<>\\^`{|}.htm" << QByteArray("q%22%3C%3E%5C%5E%60%7B%7C%7D.htm");
        QTest::newRow("would end the path") << "a#b?c.htm" << QByteArray("a%23b%3Fc.htm");
        QTest::newRow("percent") << "100%.htm" << QByteArray("100%25.htm");
        // Non-ASCII names are escaped as their UTF-8 bytes, one %XX per byte; the slashes between
        // subfolders stay.
        QTest::newRow("Cyrillic") << "Главная ёЁ.htm"
                                  << QByteArray(
                                         "%D0%93%D0%BB%D0%B0%D0%B2%D0%BD%D0%B0%D1%8F%20%D1%91%D0%81.htm");
        QTest::newRow("subfolders") << "docs/часть 1/x.htm"
                                    << QByteArray("docs/%D1%87%D0%B0%D1%81%D1%82%D1%8C%201/x.htm");
        QTest::newRow("kept marks") << "a-b_c.d~e!$()*+,;=:@.htm" << QByteArray("a-b_c.d~e!$()*+,;=:@.htm");
        QTest::newRow("control and DEL") << QString::fromLatin1("a\tb\x7f.htm") << QByteArray("a%09b%7F.htm");
        // A character outside the BMP is one four-byte UTF-8 sequence, so it becomes four escapes.
        QTest::newRow("beyond the BMP")
            << QString::fromUtf8("\xF0\x9F\x98\x80.htm") << QByteArray("%F0%9F%98%80.htm");
    }
    void pathEscaping() {
        QFETCH(QString, name);
        QFETCH(QByteArray, path);
        QCOMPARE(escapePath(name.toUtf8()), path);
        // Whatever the name, the page's address is a valid absolute URL.
        const QUrl u(QString::fromLatin1("http://www.example.com/" + path), QUrl::StrictMode);
        QVERIFY2(u.isValid() && !u.isRelative(), qPrintable(u.errorString()));
        QCOMPARE(u.path(QUrl::FullyDecoded), u'/' + name);
    }

    void xmlEscaping() {
        // An existing entity is escaped again, so escapeXml must be applied exactly once to a
        // text.
        QCOMPARE(escapeXml("a&b<c>d'e\"f&amp;"), QByteArray("a&amp;b&lt;c&gt;d&apos;e&quot;f&amp;amp;"));
        QCOMPARE(escapeXml("\xD0\x93 plain"), QByteArray("\xD0\x93 plain"));
    }

    void dateTimes_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QByteArray>("text");
        const QDate d(2026, 12, 13);
        // Milliseconds are dropped and the offset is written as signed hours and minutes: 3 * 3600
        // seconds gives +03:00.
        QTest::newRow("east") << QDateTime(d, QTime(16, 39, 4, 987), Qt::OffsetFromUTC, 3 * 3600)
                              << QByteArray("2026-12-13T16:39:04+03:00");
        // A negative offset of 5 * 3600 + 1800 seconds gives -05:30; UTC below is written as
        // +00:00 rather than Z.
        QTest::newRow("west, half hours")
            << QDateTime(d, QTime(1, 2, 3), Qt::OffsetFromUTC, -(5 * 3600 + 1800))
            << QByteArray("2026-12-13T01:02:03-05:30");
        QTest::newRow("UTC") << QDateTime(d, QTime(0, 0), Qt::UTC) << QByteArray("2026-12-13T00:00:00+00:00");
    }
    void dateTimes() {
        QFETCH(QDateTime, time);
        QFETCH(QByteArray, text);
        QCOMPARE(w3cDateTime(time), text);
    }

    // Local times carry the offset of their own date.
    void localTimeHasItsZone() {
        const QDateTime local(QDate(2026, 7, 1), QTime(12, 0), Qt::LocalTime);
        const QByteArray text = w3cDateTime(local);
        // Parsing the text back must give the same instant, so the offset written is the one in
        // force on that date.
        QCOMPARE(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate), local);
        QVERIFY(text.at(text.size() - 6) == '+' || text.at(text.size() - 6) == '-');
    }

    void addresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("encoded");  // empty: refused
        QTest::addColumn<QString>("problem");
        // A non-empty encoded column is the accepted form; an empty one means refusal, with the
        // expected problem text.
        QTest::newRow("root") << "http://www.example.com/" << QByteArray("http://www.example.com/") << "";
        QTest::newRow("with a path") << "https://example.com/docs/v1/"
                                     << QByteArray("https://example.com/docs/v1/") << "";
        QTest::newRow("port") << "http://example.com:8080/" << QByteArray("http://example.com:8080/") << "";
        // Scheme and host are lower-cased while the path keeps its case.
        QTest::newRow("capitals") << "HTTP://Example.COM/Docs/" << QByteArray("http://example.com/Docs/") << "";
        // An internationalised host is written in its ASCII-compatible form and the path's UTF-8
        // bytes are percent-escaped.
        QTest::newRow("Cyrillic host and path")
            << "http://пример.рф/карта/"
            << QByteArray("http://xn--e1afmkfd.xn--p1ai/%D0%BA%D0%B0%D1%80%D1%82%D0%B0/") << "";
        QTest::newRow("escaped path kept")
            << "http://example.com/a%20b/" << QByteArray("http://example.com/a%20b/") << "";
        const QString form = "адрес должен начинаться с http:// или https:// и имени сайта";
        const QString slash = "адрес должен заканчиваться знаком /";
        const QString bad = "адрес записан с ошибкой";
        QTest::newRow("empty") << "" << QByteArray() << "адрес не указан";
        QTest::newRow("no scheme") << "www.example.com/" << QByteArray() << form;
        QTest::newRow("relative") << "/docs/" << QByteArray() << form;
        QTest::newRow("ftp") << "ftp://example.com/" << QByteArray() << form;
        QTest::newRow("no host") << "http:///docs/" << QByteArray() << form;
        // The address must name a folder, so both a missing final slash and a page name after the
        // last slash are refused.
        QTest::newRow("no slash") << "http://www.example.com" << QByteArray() << slash;
        QTest::newRow("a page, not a folder") << "http://www.example.com/index.htm" << QByteArray() << slash;
        QTest::newRow("query") << "http://www.example.com/?p=1/" << QByteArray()
                               << "в адресе не должно быть знаков ? и #";
        QTest::newRow("fragment") << "http://www.example.com/#x/" << QByteArray()
                                  << "в адресе не должно быть знаков ? и #";
        QTest::newRow("blank inside") << "http://www.exa mple.com/" << QByteArray() << bad;
        // Leading blanks are refused rather than trimmed.
        QTest::newRow("blank around") << " http://www.example.com/" << QByteArray() << bad;
        QTest::newRow("bad escape") << "http://example.com/%zz/" << QByteArray() << bad;
    }
    void addresses() {
        QFETCH(QString, address);
        QFETCH(QByteArray, encoded);
        QFETCH(QString, problem);
        QString got;
        // On refusal the optional is empty and got holds the problem; on success got stays empty.
        const std::optional<QByteArray> e = checkedAddress(address, &got);
        QCOMPARE(e.value_or(QByteArray()), encoded);
        QCOMPARE(got, problem);
    }

    // Names with blanks, "&" and Cyrillic, the last both as UTF-8 and as a
    // Windows-1251 name decoded: the same page gets the same address.
    void oneFile() {
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3 * 3600);
        for (const QByteArray& encoded :
             {QByteArray("http://www.example.com/"), QByteArray("https://example.org/old%20site/")}) {
            // The same four pages are built against a root base and against one with an escaped
            // folder, and each loc starts with the base exactly as given.
            Builder b(encoded);
            QVERIFY(b.add("my page.htm", t));
            // A null QDateTime leaves the entry without lastmod; the name is path-escaped first,
            // so the blank becomes %20, then XML-escaped, so '&' and ''' become entities.
            QVERIFY(b.add("R&D 'x'.htm", QDateTime()));
            QVERIFY(b.add("Привет.htm", t));
            // The Windows-1251 bytes are decoded to Unicode first, and the expected output gives
            // this page the same address as the one before it.
            QVERIFY(b.add(cp1251::decode("\xCF\xF0\xE8\xE2\xE5\xF2.htm"), t));
            QCOMPARE(b.pages(), 4);
            // With four pages everything fits one file, named sitemap.xml, and no index is made.
            const QList<Builder::File> files = b.files(t);
            QCOMPARE(files.size(), 1);
            QCOMPARE(files[0].name, QStringLiteral("sitemap.xml"));
            const QByteArray cyr = encoded + "%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82.htm";
            QCOMPARE(files[0].bytes,
                     urlset(url(encoded + "my%20page.htm", "2026-01-02T03:04:05+03:00") +
                            url(encoded + "R&amp;D%20&apos;x&apos;.htm") +
                            url(cyr, "2026-01-02T03:04:05+03:00") + url(cyr, "2026-01-02T03:04:05+03:00")));
        }
        Builder path("https://example.org/docs/v15/");
        path.add("index.html", QDateTime());
        QVERIFY(path.files(t)[0].bytes.contains("<loc>https://example.org/docs/v15/index.html</loc>"));
    }

    // 50,001 pages: two files of pages and the index that lists them.
    void splitAtFiftyThousand() {
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        Builder b("http://www.example.com/");
        // 50,001 pages pass the 50,000-URL limit by one, so the first part takes 50,000 pages and
        // the second takes the last page alone.
        for (int i = 0; i < 50001; ++i)
            QVERIFY(b.add(QStringLiteral("p%1.htm").arg(i), QDateTime()));
        const QList<Builder::File> files = b.files(t);
        QCOMPARE(files.size(), 3);
        QCOMPARE(files[0].name, QStringLiteral("sitemap1.xml"));
        QCOMPARE(files[1].name, QStringLiteral("sitemap2.xml"));
        // The index comes last, after the parts it names; it is named sitemap.xml and the parts
        // are numbered from 1.
        QCOMPARE(files[2].name, QStringLiteral("sitemap.xml"));
        QCOMPARE(count(files[0].bytes, "<url>"), 50000);
        QVERIFY(files[0].bytes.contains("<loc>http://www.example.com/p49999.htm</loc>"));
        QCOMPARE(files[1].bytes, urlset(url("http://www.example.com/p50000.htm")));
        // Each index entry holds the part's address under the site base, with the time passed to
        // files as its lastmod.
        QCOMPARE(files[2].bytes,
                 QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n"
                            "  <sitemap>\r\n    <loc>http://www.example.com/sitemap1.xml</loc>\r\n"
                            "    <lastmod>2026-01-02T03:04:05+00:00</lastmod>\r\n  </sitemap>\r\n"
                            "  <sitemap>\r\n    <loc>http://www.example.com/sitemap2.xml</loc>\r\n"
                            "    <lastmod>2026-01-02T03:04:05+00:00</lastmod>\r\n  </sitemap>\r\n"
                            "</sitemapindex>\r\n"));

        // One page fewer fits one file.
        Builder exact("http://www.example.com/");
        for (int i = 0; i < 50000; ++i)
            exact.add(QStringLiteral("p%1.htm").arg(i), QDateTime());
        // Exactly 50,000 pages still fit one file, so the limit is inclusive.
        QCOMPARE(exact.files(t).size(), 1);
    }

    // The size limit splits too, and no file goes over it.
    void splitBySize() {
        // Because the names are zero-padded to two digits, every url entry has the same size as
        // this one.
        const QByteArray one = urlset(url("http://e.com/p00.htm"));
        // The byte limit is one single-url file plus two more entries, so a part holds at most
        // three urls: seven pages go 3, 3 and 1, which makes three parts and an index.
        Builder b("http://e.com/", Limits{50000, one.size() + 2 * url("http://e.com/p00.htm").size()});
        for (int i = 0; i < 7; ++i)
            b.add(QStringLiteral("p%1.htm").arg(i, 2, 10, QLatin1Char('0')), QDateTime());
        const QList<Builder::File> files = b.files(QDateTime::currentDateTime());
        QCOMPARE(files.size(), 3 + 1);
        for (int k = 0; k < 3; ++k)
            QVERIFY(files[k].bytes.size() <= one.size() + 2 * url("http://e.com/p00.htm").size());
        QCOMPARE(
            count(files[0].bytes, "<url>") + count(files[1].bytes, "<url>") + count(files[2].bytes, "<url>"),
            7);
        QCOMPARE(count(files[3].bytes, "<sitemap>"), 3);
    }

    // An address the protocol does not allow is left out, not cut.
    void tooLongAddress() {
        Builder b("http://www.example.com/");
        // The base is 23 bytes and ".htm" 4, so 2020 letters make an address of exactly 2047
        // bytes, which is accepted; one letter more is refused.
        const QString fits = QString(2047 - 23 - 4, u'a') + ".htm";
        QVERIFY(b.add(fits, QDateTime()));
        QVERIFY(!b.add(QString(2048 - 23 - 4, u'a') + ".htm", QDateTime()));
        // 500 such letters escape to 3000 bytes, so add returns false and the page is not counted.
        QVERIFY(!b.add(QString(500, u'я'), QDateTime()));  // 6 characters each once escaped
        QCOMPARE(b.pages(), 1);
    }

    // The parts first, then the index; a failure names the file and writes
    // no index that would list a missing part.
    void writing() {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        // With at most two urls per part, three pages make sitemap1.xml, sitemap2.xml and the
        // index; w.files counts the parts only.
        Builder b("http://e.com/", Limits{2, 1 << 20});
        for (const char* n : {"a.htm", "b.htm", "c.htm"})
            b.add(QString::fromLatin1(n), QDateTime());
        const Written w = writeMap(folder, b, QDateTime::currentDateTime());
        QVERIFY(!w.error);
        QCOMPARE(w.files, 2);
        QCOMPARE(w.mapPath, folder + "sitemap.xml");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"sitemap.xml", "sitemap1.xml", "sitemap2.xml"}));
        QVERIFY(readBytes(folder + "sitemap.xml").contains("<loc>http://e.com/sitemap2.xml</loc>"));

        // When the folder does not exist, the first part fails and mapPath names that part, not
        // the index.
        const Written missing = writeMap(folder + "missing/", b, QDateTime::currentDateTime());
        QVERIFY(bool(missing.error));
        QCOMPARE(missing.mapPath, folder + "missing/sitemap1.xml");

        // A map of one file after it: the parts of ours go, a look-alike
        // that our index does not name stays.
        QCOMPARE(earlierParts(folder), (QStringList{"sitemap1.xml", "sitemap2.xml"}));
        // sitemap3.xml holds a real part's bytes but no index names it, so it must survive the
        // shrink.
        QVERIFY(QFile::copy(folder + "sitemap2.xml", folder + "sitemap3.xml"));
        Builder one("http://e.com/");
        one.add(QStringLiteral("a.htm"), QDateTime());
        const Written shrunk = writeMap(folder, one, QDateTime::currentDateTime());
        // removed lists just the parts the earlier index named; once the one-file map replaces
        // that index, earlierParts finds none.
        QCOMPARE(shrunk.removed, (QStringList{"sitemap1.xml", "sitemap2.xml"}));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"sitemap.xml", "sitemap3.xml"}));
        QVERIFY(earlierParts(folder).isEmpty());
    }

    void summaries() {
        // The names given last are the removed parts; they are empty here, so no removal line
        // appears.
        Written one{QStringLiteral("/out/sitemap.xml"), 1, {}, {}};
        // The three numbers fill the lines for files in the folder, files selected and pages in
        // the map.
        QCOMPARE(summaryText(one, 5, 4, 4, {}),
                 QStringLiteral("Карта сайта создана в файле \"/out/sitemap.xml\"\r\n"
                                "   всего файлов в папке -  5\r\n   из них выбрано -  4\r\n"
                                "   в карте страниц -  4\r\n"));
        Written split{QStringLiteral("/out/sitemap.xml"), 3, {}, {}};
        // The LeftOut counts (empty files, addresses over 2047 characters, unreadable files) add
        // up to the left-out total of 3; with three parts the text names sitemap1.xml to
        // sitemap3.xml and says that sitemap.xml holds their list.
        QCOMPARE(summaryText(split, 9, 9, 6, LeftOut{1, 1, 1}),
                 QStringLiteral("Карта сайта создана в файле \"/out/sitemap.xml\"\r\n"
                                "   всего файлов в папке -  9\r\n   из них выбрано -  9\r\n"
                                "   в карте страниц -  6\r\n"
                                "   не вошли в карту -  3:\r\n"
                                "      пустые файлы -  1\r\n"
                                "      адрес страницы длиннее 2047 знаков -  1\r\n"
                                "      файл не удалось прочитать -  1\r\n"
                                "   страницы записаны в файлы sitemap1.xml - sitemap3.xml,\r\n"
                                "   а в файле sitemap.xml - их список\r\n"));
        Written shrunk{QStringLiteral("/out/sitemap.xml"), 1, {}, {"sitemap1.xml", "sitemap2.xml"}};
        // Removed parts get a single line with their count and their names joined by commas.
        QCOMPARE(summaryText(shrunk, 1, 1, 1, {}),
                 QStringLiteral("Карта сайта создана в файле \"/out/sitemap.xml\"\r\n"
                                "   всего файлов в папке -  1\r\n   из них выбрано -  1\r\n"
                                "   в карте страниц -  1\r\n"
                                "   удалены части прежней карты, которых нет в новой -  2: "
                                "sitemap1.xml, sitemap2.xml\r\n"));
    }
};

QTEST_APPLESS_MAIN(TestSiteMapXml)
#include "test_sitemapxml.moc"
