#include "engine/text/cp1251.h"

#include <QStringDecoder>
#include <QTest>

using namespace verdaks;

class TestCp1251 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every byte decodes to one character and encodes back to itself.
    void everyByteRoundTrips() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = cp1251::decode(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(cp1251::encode(text), all);
        QCOMPARE(text.at(0x98).unicode(), char16_t(0x0098));
        QCOMPARE(text.at(0xC0), QChar(u'А'));
        QCOMPARE(text.at(0xFF), QChar(u'я'));
        QCOMPARE(text.at(0xA8), QChar(u'Ё'));
        QCOMPARE(text.at(0xB8), QChar(u'ё'));
    }

    // The table agrees with Qt's own converter wherever that one knows the page.
    void agreesWithQt() {
        QStringDecoder dec("windows-1251");
        if (!dec.isValid())
            QSKIP("this Qt has no windows-1251 converter");
        for (int b = 0; b < 256; ++b) {
            if (b == 0x98)
                continue;
            const char c = char(b);
            const QString q = dec.decode(QByteArrayView(&c, 1));
            QCOMPARE(QString(QChar(cp1251::toUnicode(uchar(b)))), q);
        }
    }

    void missingCharactersBecomeQuestionMarks() {
        QCOMPARE(cp1251::encode(u"a€ß中😀b"), QByteArray("a\x88???b"));
        QCOMPARE(cp1251::encode(u"😀"), QByteArray("?"));
        QCOMPARE(cp1251::fromUnicode(U'ß'), -1);
    }

    // Lowering bytes through the table equals lowering the decoded text, and
    // nothing outside ASCII lowers into ASCII (the tag keywords rely on it).
    void lowerTableMatchesTextLowering() {
        const auto& lower = cp1251::lowerTable();
        for (int b = 0; b < 256; ++b) {
            const char32_t expected = QChar::toLower(char32_t(cp1251::toUnicode(uchar(b))));
            QCOMPARE(char32_t(cp1251::toUnicode(lower[b])), expected);
            if (b >= 0x80)
                QVERIFY(lower[b] >= 0x80);
        }
    }
};

QTEST_APPLESS_MAIN(TestCp1251)
#include "test_cp1251.moc"
