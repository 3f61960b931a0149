/*
 * Checks the text primitives: the reading rule that normalises a file's line ends, whole-text
 * replacement, byte search on the normalised text, and conversion of Unicode text to page bytes.
 * Each row states the exact bytes expected, so every line-end case is pinned down.
 */
#include "engine/text/textops.h"

#include <QTest>

using namespace verdaks;

class TestTextOps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingRule_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("hasLines");
        QTest::addColumn<QByteArray>("text");
        // An empty file has no lines, while a file of a single line end has one empty line.
        QTest::newRow("empty file") << QByteArray() << false << QByteArray();
        QTest::newRow("single CR LF") << QByteArray("\r\n") << true << QByteArray();
        QTest::newRow("single CR") << QByteArray("\r") << true << QByteArray();
        // A lone LF is not a line end here; it stays as an ordinary character.
        QTest::newRow("single LF is a character") << QByteArray("\n") << true << QByteArray("\n");
        QTest::newRow("two lines") << QByteArray("x\r\ny\r\n") << true << QByteArray("x\r\ny");
        QTest::newRow("no final line end") << QByteArray("x\r\ny") << true << QByteArray("x\r\ny");
        // Each lone CR becomes CR LF, and one final line end, of either kind, is dropped.
        QTest::newRow("lone CRs") << QByteArray("a\rb\rc") << true << QByteArray("a\r\nb\r\nc");
        QTest::newRow("lone CR at the end") << QByteArray("a\r\nb\r") << true << QByteArray("a\r\nb");
        // The first CR is lone and becomes CR LF; the CR LF after it is the final line end and
        // goes, which leaves "a\r\n".
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << true << QByteArray("a\r\n");
        QTest::newRow("lone CR then LF end") << QByteArray("a\rb\n") << true << QByteArray("a\r\nb\n");
        QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << true << QByteArray("\r\n");
        QTest::newRow("LF endings stay") << QByteArray("a\nb\n") << true << QByteArray("a\nb\n");
        // NUL bytes pass through, so the size-taking constructor is needed to hold them.
        QTest::newRow("NUL bytes") << QByteArray("a\0b\r\n", 5) << true << QByteArray("a\0b", 3);
    }
    void readingRule() {
        QFETCH(QByteArray, raw);
        QFETCH(bool, hasLines);
        QFETCH(QByteArray, text);
        QByteArray scratch;
        const auto got = applyReadingRule(raw, scratch);
        QCOMPARE(got.has_value(), hasLines);
        if (got)
            QCOMPARE(got->toByteArray(), text);
    }

    void replace_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("find");
        QTest::addColumn<QByteArray>("repl");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("result");
        // Matches are taken left to right without overlap and the result is not searched again, so
        // "aa" matches once in "aaa" and putting "aa" for "a" never loops.
        QTest::newRow("no overlap") << QByteArray("aaa") << QByteArray("aa") << QByteArray("b") << true
                                    << QByteArray("ba");
        QTest::newRow("no loop") << QByteArray("a a") << QByteArray("a") << QByteArray("aa") << true
                                 << QByteArray("aa aa");
        QTest::newRow("delete") << QByteArray("xAyAz") << QByteArray("A") << QByteArray() << true
                                << QByteArray("xyz");
        QTest::newRow("case-sensitive")
            << QByteArray("index") << QByteArray("Index") << QByteArray("x") << false << QByteArray();
        // A match counts as found even when the replacement is the same text.
        QTest::newRow("by itself") << QByteArray("abc") << QByteArray("b") << QByteArray("b") << true
                                   << QByteArray("abc");
        // Matching treats line ends as plain bytes.
        QTest::newRow("across lines")
            << QByteArray("one\r\ntwo") << QByteArray("e\r\nt") << QByteArray() << true << QByteArray("onwo");
        QTest::newRow("longer than text")
            << QByteArray("ab") << QByteArray("abc") << QByteArray("x") << false << QByteArray();
        QTest::newRow("whole text") << QByteArray("ab") << QByteArray("ab") << QByteArray() << true
                                    << QByteArray();
    }
    void replace() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, find);
        QFETCH(QByteArray, repl);
        QFETCH(bool, found);
        QFETCH(QByteArray, result);
        QByteArray out;
        // replaceAll returns whether any match was found, and out is compared only in that case.
        QCOMPARE(replaceAll(text, find, repl, out), found);
        if (found)
            QCOMPARE(out, result);
    }

    // A text that ends in CR LF never matches after the last line.
    void searchAtTheEnd() {
        QByteArray scratch;
        const QByteArray raw("x\r\ny\r\n");
        const QByteArrayView text = *applyReadingRule(raw, scratch);
        // The final CR LF is not part of the text once the reading rule has run, so a search for
        // it finds nothing; the third argument is the start position, and an empty pattern is
        // never found.
        QCOMPARE(findBytes(text, "y\r\n"), -1);
        QCOMPARE(findBytes(text, "x\r\n"), 0);
        QCOMPARE(findBytes(text, "y", 4), -1);
        QCOMPARE(findBytes(text, ""), -1);
    }

    // One lone CR (or a CR LF pair) at every position of a long line: the
    // scan goes 32 or 16 bytes at a time, and a CR at a block's last byte
    // looks into the next block for its LF.
    void loneCrAtEveryPosition() {
        QByteArray scratch;
        // Lengths 40, 70 and 97 place the CR on both sides of every 16- and 32-byte block edge.
        for (int n : {40, 70, 97})
            for (int at = 0; at < n; ++at) {
                QByteArray lone(n, 'x');
                lone[at] = '\r';
                QByteArray expected = lone;
                if (at + 1 < n)
                    expected.insert(at + 1, '\n');
                else
                    expected.chop(1);  // a CR at the end is the last line end
                QCOMPARE(applyReadingRule(lone, scratch)->toByteArray(), expected);
                QByteArray pair(n, 'x');
                pair[at] = '\r';
                if (at + 1 < n) {
                    pair[at + 1] = '\n';
                    // A CR LF pair stays as it is unless it ends the text, in which case it is
                    // dropped as the final line end.
                    QCOMPARE(applyReadingRule(pair, scratch)->toByteArray(),
                             at + 2 == n ? pair.chopped(2) : pair);
                }
            }
    }

    void textsForPages() {
        // Characters the page encoding lacks become '?' in the page bytes.
        QCOMPARE(pageBytes(QStringLiteral("Ёж ß")), QByteArray("\xA8\xE6 ?"));
        QCOMPARE(searchBytes(QStringLiteral("Ёж")), std::optional<QByteArray>("\xA8\xE6"));
        // A character that no page can hold is never found, not even as "?".
        QVERIFY(!searchBytes(QStringLiteral("ß")).has_value());
        // Either a CR or an LF on its own counts as a line break.
        QVERIFY(holdsLineBreak("a\nb") && holdsLineBreak("\r") && !holdsLineBreak("ab"));
    }
};

QTEST_APPLESS_MAIN(TestTextOps)
#include "test_textops.moc"
