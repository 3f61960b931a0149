/*
 * Table-driven checks of convertCase over every conversion kind, run with the default letter and
 * upper alphabets, plus a check that no conversion changes a string's length. conversions_data
 * pairs a conversion number with an input and its expected output. QTest then calls conversions
 * once per row, which casts the number to CaseConversion and compares the result. lengthIsKept
 * runs every conversion below kCaseConversionCount over strings whose full case mappings would
 * grow or shrink.
 */
#include "engine/text/caseconvert.h"

#include <QTest>

using namespace verdaks;

class TestCaseConvert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversions_data() {
        QTest::addColumn<int>("conversion");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The rows carry plain ints, so each value must equal its CaseConversion's position for
        // the cast in conversions to pick the right kind.
        const int rf = 0, lo = 1, up = 2, se = 3, ti = 4, to = 5;
        QTest::newRow("remove formatting") << rf << "AbВг"
                                           << "AbВг";
        QTest::newRow("lower") << lo << "ÀBCЁЖ ß"
                               << "àbcёж ß";
        // ß stays ß rather than becoming two letters, so the length holds.
        QTest::newRow("upper keeps length") << up << "straße ёж"
                                            << "STRAßE ЁЖ";
        QTest::newRow("sentence example")
            << se
            << "жили у Бабуси два веСЁлых ГУСЯ, Но Она их съела! тут и сказке конец. ктО не слушал - МОЛОДЕЦ."
            << "Жили у бабуси два весёлых гуся, но она их съела! Тут и сказке конец. Кто не слушал - "
               "молодец.";
        QTest::newRow("sentence leading part") << se << "  12, «hello»"
                                               << "  12, «Hello»";
        // Nothing here is capitalized: the accented capitals are only lowered.
        QTest::newRow("sentence no letter") << se << "123 ÀÉ"
                                            << "123 àé";
        // The point in 3.5 ends a sentence, so the next word gets a capital.
        QTest::newRow("sentence number") << se << "it is 3.5 times more"
                                         << "It is 3.5 Times more";
        QTest::newRow("sentence ?,") << se << "what?, no"
                                     << "What?, no";
        // é is passed over and stays small, and the capital lands on the c after it.
        QTest::newRow("sentence accented") << se << "end. éclair ok"
                                           << "End. éClair ok";
        QTest::newRow("sentence yo") << se << "ёлка. ёж"
                                     << "Ёлка. Ёж";
        QTest::newRow("sentence line break") << se << "a.\r\nb"
                                             << "A.\r\nB";
        // A capital follows only the start, a space, a tab or a line break, never a hyphen or a
        // comma.
        QTest::newRow("title") << ti << "hello-world, foo,bar\tbaz\nqux"
                               << "Hello-world, Foo,bar\tBaz\nQux";
        // A word opened by a quote or a bracket gets no capital, and the capitals inside it are
        // lowered.
        QTest::newRow("title quote") << ti << "«слово» (ДА)"
                                     << "«слово» (да)";
        QTest::newRow("toggle example") << to << "Олег Попов - Солнечный клоун"
                                        << "оЛЕГ пОПОВ - сОЛНЕЧНЫЙ КЛОУН";
        // ё and Ё swap, but the accented capital stays and the accented small letter turns
        // capital.
        QTest::newRow("toggle yo and accents") << to << "ЁёÀà"
                                               << "ёЁÀÀ";
        QTest::newRow("empty") << se << ""
                               << "";
    }
    void conversions() {
        QFETCH(int, conversion);
        QFETCH(QString, in);
        QFETCH(QString, out);
        const QString got = convertCase(in, CaseConversion(conversion), defaultLetterAlphabet(),
                                        defaultUpperAlphabet());
        QCOMPARE(got, out);
    }

    // No conversion changes the length, whatever the script.
    void lengthIsKept() {
        // Surrogate pairs, a NUL and titlecase digraphs sit among letters whose full mappings
        // change length.
        const QString samples[] = {QStringLiteral("ßŉǰΐ ﬀ İı ẞ"), QStringLiteral("𐐀𐐨 😀 ") + QChar(0) + u'x',
                                   QStringLiteral("ǅǈǋ")};
        for (const QString& s : samples)
            for (int c = 0; c < kCaseConversionCount; ++c)
                QCOMPARE(
                    convertCase(s, CaseConversion(c), defaultLetterAlphabet(), defaultUpperAlphabet()).size(),
                    s.size());
        // Supplementary-plane letters map too (Deseret).
        QCOMPARE(toLowerSimple(QStringLiteral("𐐀")), QStringLiteral("𐐨"));
    }
};

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestCaseConvert)
#include "test_caseconvert.moc"
