/*
 * Tests the page-encoding layer. decideEncoding is tested on its choice among a byte order mark, a
 * meta or XML declaration and the UTF-8 check. The single-byte code pages are tested with their
 * lower-case tables, and encoding with both choices for missing characters. The simple case
 * mappings are checked against UnicodeData.txt, and notTextReason on how it tells binary files
 * from text. Further checks cover UTF-16 round trips through PageText and HTML file-name matching.
 * Each data-driven slot reads its rows from a matching _data slot through QFETCH.
 */
#include "engine/text/caseconvert.h"
#include "engine/text/pageencoding.h"
#include "engine/text/textkind.h"

#include <QFile>
#include <QTest>

using namespace verdaks;

// Registers PageEncoding as a metatype so it can serve as a QTest column type in decision_data.
Q_DECLARE_METATYPE(verdaks::PageEncoding)

class TestPageEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decision_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PageEncoding>("expected");
        using E = PageEncoding;
        const QByteArray cyr1251 = "\xCF\xF0\xE8";
        const QByteArray cyrUtf8 = "\xD0\x9F\xD1\x80";
        // As these rows show, a byte order mark beats any declaration, and a known declaration
        // beats the UTF-8 check; empty input, ASCII-only input and input that is not valid UTF-8
        // all fall back to Windows1251.
        QTest::newRow("empty") << QByteArray() << E::Windows1251;
        QTest::newRow("ASCII only") << QByteArray("<p>hello</p>") << E::Windows1251;
        QTest::newRow("Windows-1251 bytes") << "<p>" + cyr1251 << E::Windows1251;
        QTest::newRow("valid UTF-8") << "<p>" + cyrUtf8 << E::Utf8;
        QTest::newRow("BOM, nothing else") << QByteArray("\xEF\xBB\xBF") << E::Utf8;
        QTest::newRow("BOM beats a declaration") << QByteArray("\xEF\xBB\xBF<meta charset=koi8-r>") << E::Utf8;
        // A cut sequence, an overlong form, a surrogate and a code point beyond U+10FFFF each make
        // the bytes count as invalid UTF-8, so the fallback applies.
        QTest::newRow("UTF-8 cut at the end") << QByteArray("ab\xD0") << E::Windows1251;
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << E::Windows1251;
        QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80") << E::Windows1251;
        QTest::newRow("beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80") << E::Windows1251;
        QTest::newRow("four-byte character") << QByteArray("a\xF0\x9F\x98\x80") << E::Utf8;
        // A declared charset is taken even when the bytes after it are valid UTF-8.
        QTest::newRow("meta charset") << "<meta charset=\"koi8-r\">" + cyrUtf8 << E::Koi8R;
        QTest::newRow("meta charset, single quotes, capitals")
            << QByteArray("<META CharSet='IBM866'>") << E::Ibm866;
        QTest::newRow("meta charset unquoted")
            << QByteArray("<meta charset=cp1251>") + cyrUtf8 << E::Windows1251;
        QTest::newRow("label with blanks") << QByteArray("<meta charset=\" utf-8 \">") << E::Utf8;
        // The "every label" rows check alias labels as well as main names; for example, koi8-ru
        // maps to Koi8U.
        QTest::newRow("every label: koi8-ru") << QByteArray("<meta charset=koi8-ru>") << E::Koi8U;
        QTest::newRow("every label: x-mac-ukrainian")
            << QByteArray("<meta charset=x-mac-ukrainian>") << E::MacCyrillic;
        QTest::newRow("every label: iso_8859-5:1988")
            << QByteArray("<meta charset=iso_8859-5:1988>") << E::Iso8859_5;
        QTest::newRow("every label: unicode-1-1-utf-8")
            << QByteArray("<meta charset=unicode-1-1-utf-8>" + cyr1251) << E::Utf8;
        // The http-equiv form reads the charset from content in either attribute order; without
        // http-equiv the content attribute is ignored and the UTF-8 check decides.
        QTest::newRow("http-equiv") << QByteArray(
                                           "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                           "charset=KOI8-U\">")
                                    << E::Koi8U;
        QTest::newRow("content before http-equiv")
            << QByteArray("<meta content='text/html;charset=iso-8859-5' http-equiv=content-type>")
            << E::Iso8859_5;
        QTest::newRow("content without http-equiv")
            << QByteArray("<meta content=\"text/html; charset=koi8-r\">") + cyrUtf8 << E::Utf8;
        // An unknown label counts as no declaration, so a later known one still applies.
        QTest::newRow("unknown label counts as none")
            << QByteArray("<meta charset=windows-1252>") + cyrUtf8 << E::Utf8;
        QTest::newRow("unknown label, then a known one")
            << QByteArray("<meta charset=latin1><meta charset=koi8-r>") << E::Koi8R;
        // A declaration inside a comment or an attribute value, or in a tag whose name only begins
        // with "meta", is not taken.
        QTest::newRow("declaration in a comment")
            << QByteArray("<!-- <meta charset=koi8-r> -->") + cyr1251 << E::Windows1251;
        QTest::newRow("declaration inside an attribute")
            << QByteArray("<a title='<meta charset=koi8-r>'>") + cyr1251 << E::Windows1251;
        QTest::newRow("meta after a script tag name")
            << QByteArray("<metadata charset=koi8-r>") + cyr1251 << E::Windows1251;
        QTest::newRow("xml declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?><p>") << E::Iso8859_5;
        QTest::newRow("xml declaration, unknown")
            << QByteArray("<?xml version='1.0' encoding='utf-16'?>") + cyr1251 << E::Windows1251;
        // With 1020 spaces the 21-byte tag spans bytes 1020 to 1040 and is ignored; with 1000
        // spaces it ends at byte 1020 and is taken, so the whole tag must lie within the first
        // 1,024 bytes.
        QTest::newRow("beyond 1,024 bytes")
            << QByteArray(1020, ' ') + "<meta charset=koi8-r>" + cyr1251 << E::Windows1251;
        QTest::newRow("just within 1,024 bytes")
            << QByteArray(1000, ' ') + "<meta charset=koi8-r>" + cyr1251 << E::Koi8R;
        // Unlike the declaration scan, the UTF-8 check covers the whole page: one bad sequence
        // after 5,000 bytes still turns the choice to Windows1251.
        QTest::newRow("valid UTF-8 after 1,024 bytes") << QByteArray(5000, 'a') + cyrUtf8 << E::Utf8;
        QTest::newRow("invalid UTF-8 after 1,024 bytes")
            << QByteArray(5000, 'a') + cyrUtf8 + cyr1251 << E::Windows1251;
    }

    void decision() {
        QFETCH(QByteArray, bytes);
        QFETCH(PageEncoding, expected);
        QCOMPARE(decideEncoding(bytes), expected);
    }

    // Each single-byte code page holds 256 distinct characters: every byte
    // decodes to one and encodes back to itself, and its lower-case byte
    // decodes to the simple lower-case form where the code page has it.
    void codePages() {
        // PageEncoding values are built from the ints 0 up to kPageEncodingCount - 1; UTF-8 is
        // skipped because it has no single-byte table.
        for (int e = 0; e < kPageEncodingCount; ++e) {
            const PageEncoding enc = PageEncoding(e);
            if (enc == PageEncoding::Utf8)
                continue;
            // lowerTable gives a 256-entry table, indexed by the byte, that maps each byte to its
            // lower-case byte; it must exist for every single-byte encoding.
            const auto* lower = lowerTable(enc);
            QVERIFY(lower);
            for (int b = 0; b < 256; ++b) {
                const QByteArray one(1, char(b));
                const QString text = decodePage(one, enc);
                QCOMPARE(text.size(), 1);
                // Decoding one byte gives one character, and encodeExactly gives back that same
                // byte, so no two bytes share a character.
                QCOMPARE(encodeExactly(text, enc), std::optional<QByteArray>(one));
                const QString l = decodePage(QByteArray(1, char((*lower)[size_t(b)])), enc);
                const QString expected = toLowerSimple(text);
                // Where the simple lower-case form exists in the code page, the table's byte must
                // decode to it; where it does not, the table must map the byte to itself.
                if (encodeExactly(expected, enc))
                    QCOMPARE(l, expected);
                else
                    QCOMPARE(l, text);
            }
        }
        // These pin a few known decodings, which the round trip alone cannot tell apart from a
        // table with its entries moved around.
        QCOMPARE(decodePage("\xF0\xD2\xC9\xD7\xC5\xD4", PageEncoding::Koi8R), QStringLiteral("Привет"));
        QCOMPARE(decodePage("\x8F\xE0\xA8\xA2\xA5\xE2", PageEncoding::Ibm866), QStringLiteral("Привет"));
        QCOMPARE(decodePage("\xA2\xFF", PageEncoding::MacCyrillic), QStringLiteral("Ґ€"));
        QCOMPARE(decodePage("\xAD", PageEncoding::Koi8U), QStringLiteral("ґ"));
    }

    void encodeMissing() {
        const QString text = QStringLiteral("Ж€中😀");
        bool lossy = false;
        // Missing::Question writes one "?" per missing code point, so the emoji, a surrogate pair
        // in QString, gives one "?" and not two, and the lossy flag is set.
        QCOMPARE(encodePage(text, PageEncoding::Windows1251, Missing::Question, &lossy),
                 QByteArray("\xC6\x88??"));
        QVERIFY(lossy);
        // Missing::Reference writes a decimal character reference of the full code point (20013
        // and 128512 here), which counts as not lossy.
        QCOMPARE(encodePage(text, PageEncoding::Windows1251, Missing::Reference, &lossy),
                 QByteArray("\xC6\x88&#20013;&#128512;"));
        QVERIFY(!lossy);
        // KOI8-R lacks the euro sign as well, so it becomes &#8364;; this call passes no lossy
        // flag.
        QCOMPARE(encodePage(text, PageEncoding::Koi8R, Missing::Reference),
                 QByteArray("\xF6&#8364;&#20013;&#128512;"));
        // UTF-8 holds every character, so the output is the plain UTF-8 bytes and nothing is
        // lossy.
        QCOMPARE(encodePage(text, PageEncoding::Utf8, Missing::Question, &lossy), text.toUtf8());
        QVERIFY(!lossy);
        QVERIFY(!encodeExactly(QStringLiteral("中"), PageEncoding::Ibm866));
        // A lone surrogate cannot be encoded exactly, even in UTF-8.
        QVERIFY(!encodeExactly(QString(QChar(0xD800)), PageEncoding::Utf8));
    }

    // The simple case mappings are those of UnicodeData.txt, for every
    // character (Debian's unicode-data package; skipped without it).
    void caseMappingsFollowTheDatabase() {
        QFile f(QStringLiteral("/usr/share/unicode/UnicodeData.txt"));
        if (!f.open(QIODevice::ReadOnly))
            QSKIP("no UnicodeData.txt (Debian package unicode-data)");
        int checked = 0;
        while (!f.atEnd()) {
            const QList<QByteArray> field = f.readLine().split(';');
            // Lines with fewer than 14 fields are skipped; field 0 holds the code point, field 12
            // the simple upper case and field 13 the simple lower case, all in hex, and an empty
            // field means the character maps to itself.
            if (field.size() < 14)
                continue;
            const char32_t c = field[0].toUInt(nullptr, 16);
            const char32_t upper = field[12].isEmpty() ? c : field[12].toUInt(nullptr, 16);
            const char32_t lower = field[13].isEmpty() ? c : field[13].toUInt(nullptr, 16);
            if (lowerSimple(c) != lower || upperSimple(c) != upper)
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
            ++checked;
        }
        // The count guards against a file that opened but yielded few lines, which would let the
        // loop pass without checking anything.
        QVERIFY(checked > 30000);
        // The simple lower case of İ is one plain "i", unlike the full mapping, which adds a
        // combining dot; so the word lowers to "istanbul" with the same length.
        QCOMPARE(toLowerSimple(QStringLiteral("İSTANBUL")), QStringLiteral("istanbul"));
    }

    // What is no text for the modes that rewrite: a known signature at the
    // start, a NUL within the first 8,000 bytes; a UTF-16 mark makes text.
    void textKinds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // This reason is shared by every row where a NUL byte decides.
        const QString nul = QStringLiteral("двоичный файл: в начале есть нулевой байт");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("page") << QByteArray("<html>\xCF\xF0\xE8") << QString();
        // Each known signature gives its own reason, with or without a NUL after it; look-alikes
        // that match only part of a signature, or WEBP without RIFF in front, stay text.
        QTest::newRow("PNG") << QByteArrayLiteral("\x89PNG\r\n\x1A\n\0\0") << QStringLiteral("рисунок PNG");
        QTest::newRow("JPEG without a NUL")
            << QByteArray("\xFF\xD8\xFF\xE1xyz") << QStringLiteral("рисунок JPEG");
        QTest::newRow("GIF") << QByteArray("GIF89a...") << QStringLiteral("рисунок GIF");
        QTest::newRow("GIF-like text") << QByteArray("GIF8 is a word") << QString();
        QTest::newRow("WebP") << QByteArray("RIFF\x10\x20\x30\x40WEBPVP8 ") << QStringLiteral("рисунок WebP");
        QTest::newRow("WEBP not in RIFF") << QByteArray("12345678WEBP") << QString();
        QTest::newRow("PDF") << QByteArray("%PDF-1.7\n") << QStringLiteral("документ PDF");
        QTest::newRow("ZIP") << QByteArray("PK\x03\x04\x14") << QStringLiteral("архив ZIP");
        QTest::newRow("bzip2") << QByteArray("BZh91AY&SY") << QStringLiteral("архив bzip2");
        QTest::newRow("BZh as text") << QByteArray("BZh91 and more") << QString();
        QTest::newRow("WOFF2") << QByteArray("wOF2\x01") << QStringLiteral("шрифт WOFF2");
        // The length argument keeps the NUL and the bytes after it; built from a plain char
        // pointer, the array would stop at the NUL.
        QTest::newRow("NUL early") << QByteArray("abc\0def", 7) << nul;
        // The NUL scan covers indexes 0 to 7,999: a NUL at index 7,999 counts, one at index 8,000
        // does not.
        QTest::newRow("NUL at 7,999") << QByteArray(7999, 'a') + QByteArray(1, '\0') << nul;
        QTest::newRow("NUL at 8,000") << QByteArray(8000, 'a') + QByteArray(1, '\0') << QString();
        // A UTF-16 mark makes the page text despite its NULs; the UTF-32LE row starts with the
        // same two bytes but expects the NUL reason, so the zero bytes after the mark rule it out
        // as UTF-16.
        QTest::newRow("UTF-16LE") << QByteArray(
                                         "\xFF\xFE"
                                         "a\0b\0",
                                         6)
                                  << QString();
        QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\0a\0b", 6) << QString();
        QTest::newRow("UTF-32LE") << QByteArray("\xFF\xFE\0\0a\0\0\0", 8) << nul;
    }
    void textKinds() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QCOMPARE(notTextReason(bytes), reason);
    }

    // A UTF-16 page goes to UTF-8 and back byte for byte, surrogate pairs
    // too; one that is not well-formed cannot be taken exactly.
    void utf16RoundTrip() {
        // The emoji is a surrogate pair in QString, so the byte loop writes both of its units and
        // the round trip covers pairs.
        const QString text = QStringLiteral("<p>Привет 😀</p>\r\n");
        for (const Utf16 order : {Utf16::LittleEndian, Utf16::BigEndian}) {
            QByteArray bytes = order == Utf16::LittleEndian ? "\xFF\xFE" : "\xFE\xFF";
            for (QChar c : text) {
                // Each 16-bit unit is split into a high and a low byte; little-endian order writes
                // the low byte first.
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                bytes += order == Utf16::LittleEndian ? lo : hi;
                bytes += order == Utf16::LittleEndian ? hi : lo;
            }
            QCOMPARE(utf16Mark(bytes), order);
            // sliced(2) drops the mark, and true asks for strict conversion: malformed input then
            // gives nullopt, while false puts replacement bytes in place of a lone surrogate.
            const std::optional<QByteArray> utf8 = utf16ToUtf8(QByteArrayView(bytes).sliced(2), order, true);
            QCOMPARE(utf8, std::optional<QByteArray>(text.toUtf8()));
            QCOMPARE(utf8ToUtf16(*utf8, order), bytes);
            PageText page;
            QString why;
            QByteArray taken = bytes;
            // take converts the buffer to UTF-8 in place and keeps the byte order, so back can
            // rebuild the original bytes, mark included.
            QVERIFY(page.take(taken, true, &why) && page.isUtf16());
            QCOMPARE(taken, text.toUtf8());
            // The text is passed to back as two pieces split after "<p>", and together they must
            // give the same bytes as the whole page.
            QCOMPARE(page.back({"<p>", QByteArrayView(taken).sliced(3)}).toByteArray(), bytes);
            // Dropping the last byte leaves an odd length, an incomplete unit, which strict
            // conversion refuses.
            QVERIFY(!utf16ToUtf8(QByteArrayView(bytes).sliced(2).chopped(1), order, true));
            const QByteArray lone = order == Utf16::LittleEndian ? QByteArray("\x00\xD8", 2)
                                                                 : QByteArray("\xD8\x00", 2);
            QVERIFY(!utf16ToUtf8(lone, order, true));
            QCOMPARE(*utf16ToUtf8(lone, order, false), QByteArray("\xEF\xBF\xBD"));
        }
    }

    void fileNames() {
        // The match ignores case and accepts the htm, html, shtml and xhtml extensions; a bare
        // "htm" without a dot and an extension with extra characters do not match.
        for (const char* name : {"a.htm", "A.HTML", "x.shtml", "y.xhtml"})
            QVERIFY(isHtmlFileName(QString::fromLatin1(name)));
        for (const char* name : {"a.txt", "htm", "a.htm1", "a.xml"})
            QVERIFY(!isHtmlFileName(QString::fromLatin1(name)));
    }
};

QTEST_GUILESS_MAIN(TestPageEncoding)
#include "test_pageencoding.moc"
