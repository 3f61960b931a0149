/*
 * Converts between Windows-1251 bytes and UTF-16 through one 128-entry table for the upper half;
 * the lower half is ASCII and maps to itself. A Tables object, built on first use, inverts that
 * table into a hash for encoding. It also derives, for each byte, the byte of its lower-case form.
 * decode and toUnicode read the table directly, while fromUnicode, encode and lowerTable go
 * through tables().
 */
#include "engine/text/cp1251.h"

#include <QChar>
#include <QHash>

namespace verdaks::cp1251 {
namespace {

// The upper half of the code page, 0x80 to 0xFF.
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

struct Tables {
    QHash<char16_t, unsigned char> toByte;
    std::array<unsigned char, 256> lower{};
    Tables() {
        for (int b = 0x80; b < 0x100; ++b)
            toByte.insert(kHigh[b - 0x80], static_cast<unsigned char>(b));
        for (int b = 0; b < 0x100; ++b) {
            // Each byte is decoded, lowered by Qt and encoded back. For example, 0x41 'A' gives
            // 0x61 'a'.
            const char32_t lowered = QChar::toLower(char32_t(toUnicode(static_cast<unsigned char>(b))));
            // An ASCII lower form is its own byte; a non-ASCII one is looked up in the inverse
            // table.
            int lb = lowered < 0x80 ? int(lowered) : -1;
            if (const auto it = toByte.constFind(char16_t(lowered)); lowered >= 0x80 && it != toByte.cend())
                lb = it.value();
            // A byte whose lower form the code page lacks keeps its own value (lb stays -1).
            lower[b] = static_cast<unsigned char>(lb < 0 ? b : lb);
        }
    }
};

const Tables& tables() {
    // Built once, on the first call; C++ runs a function-local static's initialisation only once,
    // even when the first calls are concurrent.
    static const Tables t;
    return t;
}

}  // namespace

char16_t toUnicode(unsigned char byte) { return byte < 0x80 ? char16_t(byte) : kHigh[byte - 0x80]; }

int fromUnicode(char32_t ch) {
    if (ch < 0x80)
        return int(ch);
    // A character beyond the BMP cannot be in the 16-bit table. Returning here also keeps the
    // char16_t cast below from folding it onto a BMP character.
    if (ch > 0xFFFF)
        return -1;
    const auto& map = tables().toByte;
    const auto it = map.constFind(char16_t(ch));
    return it == map.cend() ? -1 : int(it.value());
}

QString decode(QByteArrayView bytes) {
    // One character per byte, so the output has exactly the input's length.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(toUnicode(static_cast<unsigned char>(bytes[i])));
    return out;
}

QByteArray encode(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character and becomes a single "?"; the index skips its low
        // half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append('?');
            ++i;
            continue;
        }
        const int b = fromUnicode(c.unicode());
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

const std::array<unsigned char, 256>& lowerTable() { return tables().lower; }

}  // namespace verdaks::cp1251
