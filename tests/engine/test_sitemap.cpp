/*
 * Checks title extraction from page bytes, what the reading rule does to a page that is only a
 * line end, and the layout of one HTML sitemap line. Each titles row is encoded to Windows-1251
 * before the search and the found bytes are decoded back, so rows can be written as Unicode text.
 */
#include "engine/maps/sitemap.h"
#include "engine/text/cp1251.h"
#include "engine/text/textops.h"

#include <QTest>

using namespace verdaks;

class TestSiteMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows show that tag case is ignored, blanks inside the title are kept, CR LF is dropped
    // even inside the tag name while a lone LF stays, a close tag before the open one counts as
    // unclosed, and only the first title is taken.
    void titles_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::newRow("capitals, blanks kept")
            << "<TITLE> Главная </TITLE>" << int(TitleStatus::Found) << " Главная ";
        QTest::newRow("spans two lines")
            << "<title>Over\r\nlines</title>" << int(TitleStatus::Found) << "Overlines";
        QTest::newRow("tag itself split") << "<ti\r\ntle>X</title>" << int(TitleStatus::Found) << "X";
        QTest::newRow("none") << "<html><body>x" << int(TitleStatus::Missing) << "";
        QTest::newRow("empty title") << "<title></title>" << int(TitleStatus::Found) << "";
        QTest::newRow("unclosed") << "<title>x" << int(TitleStatus::Unclosed) << "";
        QTest::newRow("close only before") << "</title><title>x" << int(TitleStatus::Unclosed) << "";
        QTest::newRow("at the very end") << "<title>End</title>" << int(TitleStatus::Found) << "End";
        QTest::newRow("attributes not recognised")
            << "<title lang=ru>x</title>" << int(TitleStatus::Missing) << "";
        QTest::newRow("first of two") << "<title>A</title><title>B</title>" << int(TitleStatus::Found) << "A";
        QTest::newRow("LF alone stays") << "<title>a\nb</title>" << int(TitleStatus::Found) << "a\nb";
        QTest::newRow("only line ends") << "\r\n" << int(TitleStatus::Missing) << "";
    }
    void titles() {
        QFETCH(QString, page);
        QFETCH(int, status);
        QFETCH(QString, title);
        QByteArray got;
        // The status is compared as an int so it can sit in a data column; an empty title and a
        // missing one are told apart only by this status.
        QCOMPARE(int(findTitle(cp1251::encode(page), got)), status);
        QCOMPARE(cp1251::decode(got), title);
    }

    // A file of a single line end has an empty text: it gets no line at all.
    void singleLineEndIsSkipped() {
        QByteArray title, rule;
        const QByteArrayView text = *applyReadingRule("\r\n", rule);
        QCOMPARE(findTitle(text, title), TitleStatus::Skip);
    }

    void lineLayout() {
        QCOMPARE(siteMapLine("http://www.example.com/", "index.htm", "Home"),
                 QByteArray("<p><a href=\"http://www.example.com/index.htm\">Home</a></p>\r\n"));
    }
};

QTEST_APPLESS_MAIN(TestSiteMap)
#include "test_sitemap.moc"
