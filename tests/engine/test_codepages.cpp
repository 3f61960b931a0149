// Every single-byte code page checked byte for byte against the Encoding
// Standard's index of it (tests/engine/encoding-index, copied unchanged from
// the standard), both ways: each byte decodes to the index's character and
// each of those characters encodes back to that byte.
#include "engine/text/pageencoding.h"

#include <QFile>
#include <QTest>

using namespace verdaks;

Q_DECLARE_METATYPE(verdaks::PageEncoding)

namespace {

// The index's pointers 0-127 are the bytes 0x80-0xFF.
std::array<char32_t, 128> readIndex(const QString& name) {
    // Pointers the file never lists stay zero, so their bytes are expected to decode to U+0000.
    std::array<char32_t, 128> high{};
    // VERDAKS_ENCODING_INDEX_DIR is a string macro joined to the literal at compile time, and name
    // picks index-<name>.txt.
    QFile file(QStringLiteral(VERDAKS_ENCODING_INDEX_DIR "/index-%1.txt").arg(name));
    // qFatal ends the whole test run, not just this row.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Data lines are tab-separated: the pointer first, then the code point in hexadecimal; any
        // further fields are ignored.
        const QList<QByteArray> fields = line.split('\t');
        bool ok = false;
        const int pointer = fields.value(0).trimmed().toInt(&ok);
        // A pointer that fails to parse or lies outside 0-127 is skipped.
        if (ok && pointer >= 0 && pointer < 128)
            high[size_t(pointer)] = char32_t(fields.value(1).toUInt(nullptr, 16));
    }
    return high;
}

}  // namespace

class TestCodePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesTheStandard_data() {
        QTest::addColumn<PageEncoding>("encoding");
        QTest::addColumn<QString>("index");
        QTest::newRow("windows-1251") << PageEncoding::Windows1251 << "windows-1251";
        QTest::newRow("koi8-r") << PageEncoding::Koi8R << "koi8-r";
        QTest::newRow("koi8-u") << PageEncoding::Koi8U << "koi8-u";
        QTest::newRow("ibm866") << PageEncoding::Ibm866 << "ibm866";
        QTest::newRow("iso-8859-5") << PageEncoding::Iso8859_5 << "iso-8859-5";
        QTest::newRow("x-mac-cyrillic") << PageEncoding::MacCyrillic << "x-mac-cyrillic";
    }
    void matchesTheStandard() {
        QFETCH(PageEncoding, encoding);
        QFETCH(QString, index);
        const std::array<char32_t, 128> high = readIndex(index);
        for (int b = 0; b < 256; ++b) {
            // Bytes below 0x80 must decode to themselves, so 0x41 gives U+0041; higher bytes look
            // up high[b - 0x80].
            const char32_t expected = b < 0x80 ? char32_t(b) : high[size_t(b - 0x80)];
            const QByteArray byte(1, char(b));
            const QString decoded = decodePage(byte, encoding);
            // The size check comes first, so at(0) is never read on an empty result; the message
            // guards the same case.
            QVERIFY2(
                decoded.size() == 1 && char32_t(decoded.at(0).unicode()) == expected,
                qPrintable(QStringLiteral("byte %1 decodes to U+%2, the standard says U+%3")
                               .arg(b, 2, 16, QLatin1Char('0'))
                               .arg(decoded.isEmpty() ? 0 : decoded.at(0).unicode(), 4, 16, QLatin1Char('0'))
                               .arg(uint(expected), 4, 16, QLatin1Char('0'))));
            // encodeExactly must give back exactly that one byte; an empty optional fails the
            // comparison.
            QCOMPARE(encodeExactly(decoded, encoding), std::optional<QByteArray>(byte));
        }
    }
};

// Starts a QCoreApplication, with no GUI, before running the slots.
QTEST_GUILESS_MAIN(TestCodePages)
#include "test_codepages.moc"
