/*
 * Checks lowercaseLinksInLine and lowercaseLinksInFile on windows-1251 text. Each row's line is
 * encoded to windows-1251, and the output is decoded back before the text and the changed flag are
 * compared. The rows show link keywords and their values lowered inside tags, while fragments
 * after # keep their case. The file rows cover how raw bytes are split into lines and ended.
 */
#include "engine/text/cp1251.h"
#include "linkline.h"

#include <QTest>

using namespace verdaks;
using verdaks::test::lowercaseLinksInLine;

class TestLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("changed");
        // background is lowered like src, and the text after the tag stays as it is.
        QTest::newRow("background") << "<td background=\"form/P102034.JPG\">&nbsp;Text</td>"
                                    << "<td background=\"form/p102034.jpg\">&nbsp;Text</td>" << true;
        QTest::newRow("capital keyword") << "<A HREF=Index.htm>Home</A>"
                                         << "<A href=index.htm>Home</A>" << true;
        // An unquoted blank ends the lowered run, so "Photo.JPG" keeps its case.
        QTest::newRow("up to the blank") << "<img src=\"Photos/My Photo.JPG\">"
                                         << "<img src=\"photos/my Photo.JPG\">" << true;
        // A quoted http action is lowered whole, even past its blank. A relative action and an
        // unquoted one are left alone.
        QTest::newRow("action http") << "<form action=\"HTTP://Example.COM/Go now\">"
                                     << "<form action=\"http://example.com/go now\">" << true;
        QTest::newRow("action relative") << "<form action=\"Go.PHP\">"
                                         << "<form action=\"Go.PHP\">" << false;
        QTest::newRow("action without quote") << "<form action=HTTP://X.COM>"
                                              << "<form action=HTTP://X.COM>" << false;
        QTest::newRow("value http") << "<param value=\"Http://A.B/C\">"
                                    << "<param value=\"http://a.b/c\">" << true;
        // The scan goes on after ">", so the SRC in the text is lowered as well.
        QTest::newRow("scan goes on after >") << "<a href=X.htm>Source of the SRC file</a>"
                                              << "<a href=x.htm>Source of the src file</a>" << true;
        QTest::newRow("no tag") << "HREF=Index.htm"
                                << "HREF=Index.htm" << false;
        QTest::newRow("lower already") << "<a href=\"a.htm\">"
                                       << "<a href=\"a.htm\">" << false;
        // The keyword is found inside a longer attribute name, and its value is lowered.
        QTest::newRow("inside a word") << "<x data-SRCSET=ABC>"
                                       << "<x data-srcset=abc>" << true;
        QTest::newRow("tppabs") << "<img tppabs=\"HTTP://X/Y.GIF\">"
                                << "<img tppabs=\"http://x/y.gif\">" << true;
        // A tab does not end the run, so ALT=B is lowered along with it.
        QTest::newRow("tab is no blank") << "<img src=A.GIF\tALT=B>"
                                         << "<img src=a.gif\talt=b>" << true;
        // A line that ends inside a run is still changed.
        QTest::newRow("line ends in a run") << "<img SRC=A.GIF"
                                            << "<img src=a.gif" << true;
        QTest::newRow("cyrillic") << "<a href=\"Папка/Файл.HTM\">"
                                  << "<a href=\"папка/файл.htm\">" << true;
        QTest::newRow("text outside stays") << "ABC <b>X</b> HREF"
                                            << "ABC <b>X</b> HREF" << false;
        // A fragment names an id, which browsers match exactly: it stays.
        QTest::newRow("fragment kept") << "<a HREF=\"Page.HTM#More-Info\">Luma</a>"
                                       << "<a href=\"page.htm#More-Info\">Luma</a>" << true;
        QTest::newRow("fragment alone") << "<a href=\"#Top\">"
                                        << "<a href=\"#Top\">" << false;
        QTest::newRow("fragment unquoted") << "<a href=A.htm#Top>"
                                           << "<a href=a.htm#Top>" << true;
        QTest::newRow("fragment ends at its quote") << "<a href='A.htm#X'TITLE=Y>"
                                                    << "<a href='a.htm#X'title=y>" << true;
        QTest::newRow("other quote in a fragment") << "<a href=\"A.htm#It's\"ID=Z>"
                                                   << "<a href=\"a.htm#It's\"id=z>" << true;
        QTest::newRow("two links in one run") << "<a href=\"A#B\"SRC=\"C#D\">"
                                              << "<a href=\"a#B\"src=\"c#D\">" << true;
        QTest::newRow("action http with a fragment") << "<form action=\"HTTP://X.COM/Go#Now\">"
                                                     << "<form action=\"http://x.com/go#Now\">" << true;
        // The # of a character reference starts no fragment. The rest of the path is lowered, and
        // the reference's X becomes x.
        QTest::newRow("character reference is no fragment") << "<img SRC=\"&#X41;/&#1055;.PNG\">"
                                                            << "<img src=\"&#x41;/&#1055;.png\">" << true;
        QTest::newRow("cyrillic fragment") << "<a href=\"Файл.HTM#Раздел\">"
                                           << "<a href=\"файл.htm#Раздел\">" << true;
    }
    // Encodes the line to windows-1251, lowers it and decodes the result for comparison.
    void lines() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        QByteArray out;
        QCOMPARE(lowercaseLinksInLine(cp1251::encode(line), out), changed);
        QCOMPARE(cp1251::decode(out), expected);
    }

    // Each line starts outside a tag and ends with CR LF.
    void files_data() {
        // Lines end at CR LF or a lone CR, and each gets CR LF. LF stays a character within its
        // line, so a tag split by LF is lowered. A tag split by CR LF is not, because the next
        // line starts outside a tag.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no final line end") << QByteArray("a") << QByteArray("a\r\n");
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
        QTest::newRow("LF is a character") << QByteArray("<a\nHREF=X>\n") << QByteArray("<a\nhref=x>\n\r\n");
        QTest::newRow("tag over two lines") << QByteArray("<a\r\nHREF=X>") << QByteArray("<a\r\nHREF=X>\r\n");
    }
    void files() {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, expected);
        QByteArray out;
        lowercaseLinksInFile(raw, out);
        QCOMPARE(out, expected);
    }
};

// Builds a main function that creates no application object.
QTEST_APPLESS_MAIN(TestLinks)
#include "test_links.moc"
