// The searches of the engine scan sixteen bytes at a time; short texts never
// reach those loops. These checks put the thing looked for at every place of
// texts long enough to cross several blocks and compare with a plain
// re-statement of each rule.

#include "engine/maps/sitemap.h"
#include "engine/text/textops.h"
#include "linkline.h"

#include <QTest>

using namespace verdaks;
using verdaks::test::lowercaseLinksInLine;

namespace {

qsizetype plainFind(const QByteArray& text, const QByteArray& needle, qsizetype from) {
    for (qsizetype q = from; q + needle.size() <= text.size(); ++q)
        if (text.mid(q, needle.size()) == needle)
            return q;
    return -1;
}

QByteArray plainReadingRule(const QByteArray& raw) {
    QByteArray joined, line;
    bool open = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            joined += line + "\r\n";
            line.clear();
            open = false;
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            line += raw[i];
            open = true;
        }
    }
    if (open)
        joined += line + "\r\n";
    joined.chop(2);
    return joined;
}

// A filler without any of the bytes the tests look for.
QByteArray filler(qsizetype n) {
    QByteArray f;
    for (qsizetype i = 0; i < n; ++i)
        f += char('k' + i % 7);
    return f;
}

}  // namespace

class TestLongTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findAtEveryPlace_data() {
        QTest::addColumn<QByteArray>("needle");
        QTest::newRow("two bytes") << QByteArray("<a");
        QTest::newRow("word") << QByteArray("superuser");
        QTest::newRow("same first and last") << QByteArray("abca");
        QTest::newRow("longer than a block") << QByteArray("<meta name=\"generator\" content=\"x\" />");
        QTest::newRow("Cyrillic bytes") << QByteArray("\xC8\xE7\xEE\xE1\xF0");
    }
    void findAtEveryPlace() {
        QFETCH(QByteArray, needle);
        for (qsizetype length = needle.size(); length < 80; ++length) {
            for (qsizetype at = 0; at + needle.size() <= length; ++at) {
                QByteArray text = filler(length);
                text.replace(at, needle.size(), needle);
                // A near miss before the real one: first and last bytes only.
                if (at >= needle.size() + 1 && needle.size() > 2) {
                    text[0] = needle[0];
                    text[needle.size() - 1] = needle[needle.size() - 1];
                }
                for (qsizetype from : {qsizetype(0), qsizetype(1), at, at + 1}) {
                    if (from > text.size())
                        continue;
                    const qsizetype want = plainFind(text, needle, from);
                    if (findBytes(text, needle, from) != want)
                        QFAIL(qPrintable(
                            QStringLiteral("length %1, at %2, from %3").arg(length).arg(at).arg(from)));
                }
            }
            QCOMPARE(findBytes(filler(length), needle, 0), -1);
        }
    }

    // Many near misses: every position matches the first and last byte.
    void findAmongNearMisses() {
        const QByteArray needle = QByteArray(40, 'a') + 'b' + QByteArray(20, 'a');
        QByteArray text(200000, 'a');
        QCOMPARE(findBytes(text, needle), -1);
        text.replace(150001, needle.size(), needle);
        QCOMPARE(findBytes(text, needle), plainFind(text, needle, 0));
    }

    void readingRuleAtEveryPlace() {
        const QList<QByteArray> ends = {"\r", "\r\n", "\n", "\r\r\n", "\r\n\r"};
        for (qsizetype length = 0; length < 70; ++length) {
            for (const QByteArray& end : ends) {
                for (qsizetype at = 0; at <= length; ++at) {
                    QByteArray raw = filler(length);
                    raw.insert(at, end);
                    if (length % 3 == 0)
                        raw += "\r\n";  // the last line end as well
                    QByteArray scratch;
                    const auto got = applyReadingRule(raw, scratch);
                    QVERIFY(got.has_value());
                    if (got->toByteArray() != plainReadingRule(raw))
                        QFAIL(qPrintable(QStringLiteral("length %1, at %2, end %3")
                                             .arg(length)
                                             .arg(at)
                                             .arg(QString::fromLatin1(end.toHex()))));
                }
            }
        }
    }

    // Links: runs cut by the line's end, tags that close early, keywords that
    // only begin one.
    void linksInLongLines() {
        const QByteArray line =
            "text <td background=\"Form/P102034.JPG\" class=\"SRC\">x</td> <A HREF=Index.HTM>Go SRC</A>"
            " <b>Bold</b> <img SRC=\"My Photo.JPG\" alt=\"HREFx\"> <form action=\"HTTP://X/Y\" value=\"Z\">"
            " <a href=\"A.html\"";
        QByteArray out;
        QVERIFY(lowercaseLinksInLine(line, out));
        QCOMPARE(
            out,
            QByteArray(
                "text <td background=\"form/p102034.jpg\" class=\"src\">x</td> <A href=index.htm>Go src</a>"
                " <b>Bold</b> <img src=\"my Photo.JPG\" alt=\"hrefx\"> <form action=\"http://x/y\" "
                "value=\"Z\">"
                " <a href=\"a.html\""));
    }

    // The title, with line ends inside the tags and the title.
    void titleAcrossLines() {
        const QByteArray text = QByteArray(filler(40) + "<TI\r\nTLE>Main\r\n page\r</ti\r\ntle>") + filler(40);
        QByteArray title;
        QCOMPARE(findTitle(text, title), TitleStatus::Found);
        QCOMPARE(title, QByteArray("Main page\r"));
        QCOMPARE(findTitle(QByteArray(filler(50) + "<title>x"), title), TitleStatus::Unclosed);
        QCOMPARE(findTitle(QByteArray(filler(50) + "</title><title >x"), title), TitleStatus::Missing);
    }

    // The title read from a file's own bytes equals the title of its text
    // after the reading rule, whatever line ends stand around and inside it.
    void titleFromTheFileItself() {
        const QList<QByteArray> ends = {"", "\r", "\n", "\r\n", "\r\r\n", "\n\r"};
        const QList<QByteArray> shapes = {
            "a<title>T</title>b", "<TITLE>T</title>",
            "<title>T",           "x</title><title>",
            "<title></title>",    "<ti@tle>T</ti@tle>",
            "<title>T@</title>",  "@<title>@T@</ti@tle@>@",
            "no title",           "@",
        };
        for (const QByteArray& shape : shapes) {
            for (const QByteArray& end : ends) {
                for (const QByteArray& end2 : ends) {
                    QByteArray raw = shape;
                    const qsizetype at = raw.indexOf('@');
                    if (at >= 0)
                        raw.replace(at, 1, end);
                    raw.replace('@', end2);
                    QByteArray scratch, fromText, fromFile;
                    const auto text = applyReadingRule(raw, scratch);
                    const TitleStatus want = text ? findTitle(*text, fromText) : TitleStatus::Skip;
                    const TitleStatus got = findTitleInFile(raw, fromFile);
                    if (got != want || fromFile != fromText)
                        QFAIL(raw.toHex().constData());
                }
            }
        }
    }
};

QTEST_APPLESS_MAIN(TestLongTexts)
#include "test_longtexts.moc"
