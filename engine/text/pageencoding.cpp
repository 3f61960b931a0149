/*
 * Decides which of seven page encodings a page's bytes are in, and decodes and encodes text in it:
 * Windows-1251, UTF-8 and five single-byte code pages built from 128-entry upper-half tables.
 * decideEncoding tries a UTF-8 byte order mark, then declaredEncoding (an HTML meta prescan, then
 * an XML declaration), then a strict UTF-8 check, and falls back to Windows-1251. The five
 * single-byte pages become SingleByte tables shared through singleByte(), while Windows-1251 work
 * goes to the cp1251 functions. decodePage and encodePage convert in each direction, and
 * encodePage's Missing mode decides what becomes of a character the page cannot hold. lowerTable
 * gives the per-byte lowering map that single-byte pages allow.
 */
#include "engine/text/pageencoding.h"

#include "engine/text/caseconvert.h"
#include "engine/text/cp1251.h"

#include <QHash>
#include <QStringDecoder>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace verdaks {
namespace {

// The upper halves of the single-byte code pages other than Windows-1251,
// as the Encoding Standard's indexes give them.
constexpr char16_t kKoi8R[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555,
    0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9, 0x044E,
    0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C,
    0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437,
    0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
// Laid out like kKoi8R: entry k is the character of byte 0x80 + k, which is how SingleByte's
// constructor reads every one of these tables.
constexpr char16_t kKoi8U[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x0454, 0x2554, 0x0456,
    0x0457, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x0491, 0x045E, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x0404, 0x2563, 0x0406, 0x0407, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x0490, 0x040E, 0x00A9, 0x044E,
    0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C,
    0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437,
    0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
constexpr char16_t kIbm866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
constexpr char16_t kIso8859_5[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C,
    0x008D, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097, 0x0098, 0x0099,
    0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F, 0x00A0, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406,
    0x0407, 0x0408, 0x0409, 0x040A, 0x040B, 0x040C, 0x00AD, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412, 0x0413,
    0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420,
    0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D,
    0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x2116, 0x0451, 0x0452, 0x0453, 0x0454,
    0x0455, 0x0456, 0x0457, 0x0458, 0x0459, 0x045A, 0x045B, 0x045C, 0x00A7, 0x045E, 0x045F,
};
constexpr char16_t kMacCyrillic[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x2020, 0x00B0, 0x0490, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x0406, 0x00AE, 0x00A9, 0x2122, 0x0402, 0x0452, 0x2260, 0x0403, 0x0453, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x0456, 0x00B5, 0x0491, 0x0408, 0x0404, 0x0454, 0x0407, 0x0457, 0x0409, 0x0459, 0x040A, 0x045A, 0x0458,
    0x0405, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x040B, 0x045B, 0x040C,
    0x045C, 0x0455, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x201E, 0x040E, 0x045E, 0x040F,
    0x045F, 0x2116, 0x0401, 0x0451, 0x044F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x20AC,
};

// text must be lower-case ASCII, because sameNoCase lowers only the bytes it is given, never the
// word.
struct Label {
    const char* text;
    PageEncoding encoding;
};

// The standard labels of the encodings we handle.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", PageEncoding::Utf8},
    {"unicode11utf8", PageEncoding::Utf8},
    {"unicode20utf8", PageEncoding::Utf8},
    {"utf-8", PageEncoding::Utf8},
    {"utf8", PageEncoding::Utf8},
    {"x-unicode20utf8", PageEncoding::Utf8},
    {"cp1251", PageEncoding::Windows1251},
    {"windows-1251", PageEncoding::Windows1251},
    {"x-cp1251", PageEncoding::Windows1251},
    {"cskoi8r", PageEncoding::Koi8R},
    {"koi", PageEncoding::Koi8R},
    {"koi8", PageEncoding::Koi8R},
    {"koi8-r", PageEncoding::Koi8R},
    {"koi8_r", PageEncoding::Koi8R},
    {"koi8-ru", PageEncoding::Koi8U},
    {"koi8-u", PageEncoding::Koi8U},
    {"866", PageEncoding::Ibm866},
    {"cp866", PageEncoding::Ibm866},
    {"csibm866", PageEncoding::Ibm866},
    {"ibm866", PageEncoding::Ibm866},
    {"csisolatincyrillic", PageEncoding::Iso8859_5},
    {"cyrillic", PageEncoding::Iso8859_5},
    {"iso-8859-5", PageEncoding::Iso8859_5},
    {"iso-ir-144", PageEncoding::Iso8859_5},
    {"iso8859-5", PageEncoding::Iso8859_5},
    {"iso88595", PageEncoding::Iso8859_5},
    {"iso_8859-5", PageEncoding::Iso8859_5},
    {"iso_8859-5:1988", PageEncoding::Iso8859_5},
    {"x-mac-cyrillic", PageEncoding::MacCyrillic},
    {"x-mac-ukrainian", PageEncoding::MacCyrillic},
};

// A single-byte code page: the character of each byte, the byte of each
// character, and the lower-case table.
struct SingleByte {
    // Bytes below 0x80 map to themselves; the rest come from the 128-entry table passed to the
    // constructor.
    char16_t chars[256];
    // The reverse map. Because QHash::insert replaces, a character held by two bytes ends up with
    // the higher byte.
    QHash<char16_t, unsigned char> bytes;
    // lower[b] is the byte of b's lower-case character, or b itself when the page has no byte for
    // it.
    std::array<unsigned char, 256> lower{};

    // high must point at 128 characters for bytes 0x80 to 0xFF.
    explicit SingleByte(const char16_t* high) {
        for (int b = 0; b < 256; ++b) {
            chars[b] = b < 0x80 ? char16_t(b) : high[b - 0x80];
            bytes.insert(chars[b], static_cast<unsigned char>(b));
        }
        // A second pass, because finding a lower form's byte needs the complete reverse map from
        // the first pass.
        for (int b = 0; b < 256; ++b) {
            const char32_t l = lowerSimple(chars[b]);
            // A lower form above 0xFFFF cannot be a key of the char16_t map, so the lookup is
            // skipped and the byte lowers to itself.
            const auto it = l <= 0xFFFF ? bytes.constFind(char16_t(l)) : bytes.cend();
            lower[b] = it == bytes.cend() ? static_cast<unsigned char>(b) : it.value();
        }
    }
    // Returns -1 for a character outside the BMP or for one that has no byte in this page.
    int byteOf(char32_t c) const {
        if (c > 0xFFFF)
            return -1;
        const auto it = bytes.constFind(char16_t(c));
        return it == bytes.cend() ? -1 : int(it.value());
    }
};

// Returns null for Windows-1251 and UTF-8, which have no SingleByte table.
const SingleByte* singleByte(PageEncoding e) {
    // All five tables are built together on the first call, whichever one was asked for, and then
    // live for the rest of the program; function-local static initialisation makes that first
    // build happen once.
    static const SingleByte koi8r(kKoi8R), koi8u(kKoi8U), ibm866(kIbm866), iso(kIso8859_5), mac(kMacCyrillic);
    switch (e) {
    case PageEncoding::Koi8R: return &koi8r;
    case PageEncoding::Koi8U: return &koi8u;
    case PageEncoding::Ibm866: return &ibm866;
    case PageEncoding::Iso8859_5: return &iso;
    case PageEncoding::MacCyrillic: return &mac;
    default: return nullptr;
    }
}

// ASCII is the same byte in every page handled here, so it is returned before any table is used.
// Otherwise -1 means the page has no byte for c.
int byteOf(char32_t c, PageEncoding e) {
    if (c < 0x80)
        return int(c);
    if (e == PageEncoding::Windows1251)
        return cp1251::fromUnicode(c);
    return singleByte(e)->byteOf(c);
}

// Lowers only ASCII letters; every other byte, including bytes above 0x7F, is returned unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Whether bytes equal a lower-case ASCII word, ASCII case ignored.
bool sameNoCase(QByteArrayView bytes, const char* word) {
    // word must be NUL-terminated; a length mismatch fails before any byte is compared.
    const qsizetype n = qsizetype(std::strlen(word));
    if (bytes.size() != n)
        return false;
    for (qsizetype k = 0; k < n; ++k)
        if (asciiLower(bytes[k]) != word[k])
            return false;
    return true;
}
// The five ASCII whitespace bytes of HTML; vertical tab is not among them.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The HTML prescan over at most 1,024 bytes: comments and tags other than
// meta are passed over, the attributes of a meta tag decide.
class Prescan {
public:
    // p_ points into bytes, so the viewed data must outlive the Prescan; at most the first 1,024
    // bytes are ever read.
    explicit Prescan(QByteArrayView bytes) : p_(bytes.data()), n_(std::min<qsizetype>(bytes.size(), 1024)) {}

    // Walks markup from i_ and returns the first meta tag that declares a known encoding; nullopt
    // at the end of the window, on an unclosed comment or markup, or when a tag runs past the
    // window.
    std::optional<PageEncoding> run() {
        while (i_ < n_) {
            // Jumps straight to the next "<" with memchr, ending the scan when there is none.
            if (p_[i_] != '<') {
                const void* lt = std::memchr(p_ + i_, '<', size_t(n_ - i_));
                if (!lt)
                    break;
                i_ = static_cast<const char*>(lt) - p_;
            }
            // The "-->" search starts at i_ + 2, so "<!-->" closes itself: in it "-->" is found at
            // offset 2, and i_ moves to offset 5.
            if (startsWith("<!--")) {
                const qsizetype end = find("-->", i_ + 2);
                if (end < 0)
                    return std::nullopt;
                i_ = end + 3;
            } else if (startsWithNoCase("<meta") && i_ + 5 < n_ && (isSpace(p_[i_ + 5]) || p_[i_ + 5] == '/')) {
                i_ += 6;
                if (std::optional<PageEncoding> e = meta())
                    return e;
                // The meta tag ran past the window, so nothing later can be trusted to be a tag.
                if (aborted_)
                    return std::nullopt;
            } else if (p_[i_] == '<' && i_ + 1 < n_ &&
                       (isLetter(p_[i_ + 1]) || (p_[i_ + 1] == '/' && i_ + 2 < n_ && isLetter(p_[i_ + 2])))) {
                i_ += p_[i_ + 1] == '/' ? 2 : 1;
                while (i_ < n_ && !isSpace(p_[i_]) && p_[i_] != '>')
                    ++i_;
                Attribute a;
                // attribute() does its work by moving i_, so the loop body stays empty; it stops
                // on ">" or on running out of bytes.
                while (attribute(a)) {
                }
                if (aborted_)
                    return std::nullopt;
                // Steps past the ">" that attribute() left i_ on.
                ++i_;
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const qsizetype end = find(">", i_ + 2);
                if (end < 0)
                    return std::nullopt;
                i_ = end + 1;
            } else {
                // A "<" that starts no markup is passed over by itself.
                ++i_;
            }
        }
        return std::nullopt;
    }

private:
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool startsWith(const char* s) const {
        const qsizetype len = qsizetype(std::strlen(s));
        return n_ - i_ >= len && std::memcmp(p_ + i_, s, size_t(len)) == 0;
    }
    bool startsWithNoCase(const char* s) const {
        const qsizetype len = qsizetype(std::strlen(s));
        if (n_ - i_ < len)
            return false;
        for (qsizetype k = 0; k < len; ++k)
            if (asciiLower(p_[i_ + k]) != s[k])
                return false;
        return true;
    }
    // Returns an absolute index inside the window, or -1; a match must fit wholly within n_.
    qsizetype find(const char* s, qsizetype from) const {
        const qsizetype len = qsizetype(std::strlen(s));
        for (qsizetype k = from; k + len <= n_; ++k)
            if (std::memcmp(p_ + k, s, size_t(len)) == 0)
                return k;
        return -1;
    }

    // Both views point into the scanned bytes; an attribute with no value has an empty value.
    struct Attribute {
        QByteArrayView name, value;
    };

    // One attribute, as views of the bytes (names and values are compared
    // without regard to ASCII case); false at the tag's end (i_ then stands
    // on the ">") or at the end of the bytes (aborted_).
    bool attribute(Attribute& a) {
        // Cleared first, so an attribute without "=" leaves value empty rather than keeping the
        // previous one.
        a = {};
        // Slashes between attributes are skipped like whitespace, so "/>" and "a/b" split there.
        while (i_ < n_ && (isSpace(p_[i_]) || p_[i_] == '/'))
            ++i_;
        if (i_ >= n_)
            return abort();
        if (p_[i_] == '>')
            return false;
        const qsizetype nameStart = i_;
        for (;;) {
            if (i_ >= n_)
                return abort();
            const char c = p_[i_];
            // "=" ends a name only after at least one byte of it, so a leading "=" becomes part of
            // the name: "=x=1" gives name "=x" and value "1".
            if (c == '=' && i_ > nameStart) {
                a.name = QByteArrayView(p_ + nameStart, i_ - nameStart);
                ++i_;
                break;
            }
            // Whitespace after a name: if the next non-space byte is not "=", the attribute has no
            // value and the next call starts there.
            if (isSpace(c)) {
                a.name = QByteArrayView(p_ + nameStart, i_ - nameStart);
                while (i_ < n_ && isSpace(p_[i_]))
                    ++i_;
                if (i_ >= n_)
                    return abort();
                if (p_[i_] != '=')
                    return true;
                ++i_;
                break;
            }
            // "/" or ">" ends a name that has no value; i_ stays on that byte, so the next call
            // skips the "/" or stops at the ">".
            if (c == '/' || c == '>') {
                a.name = QByteArrayView(p_ + nameStart, i_ - nameStart);
                return true;
            }
            ++i_;
        }
        while (i_ < n_ && isSpace(p_[i_]))
            ++i_;
        if (i_ >= n_)
            return abort();
        const char q = p_[i_];
        // A quoted value runs to the matching quote, with ">" and whitespace allowed inside; i_
        // ends just past the closing quote.
        if (q == '"' || q == '\'') {
            const qsizetype start = ++i_;
            while (i_ < n_ && p_[i_] != q)
                ++i_;
            if (i_ >= n_)
                return abort();
            a.value = QByteArrayView(p_ + start, i_ - start);
            ++i_;
            return true;
        }
        // "name=>" yields an empty value, with i_ left on the ">".
        if (q == '>')
            return true;
        const qsizetype start = i_;
        while (i_ < n_ && !isSpace(p_[i_]) && p_[i_] != '>')
            ++i_;
        // A value that reaches the end of the window aborts the tag, even if it might have been
        // complete.
        if (i_ >= n_)
            return abort();
        a.value = QByteArrayView(p_ + start, i_ - start);
        return true;
    }
    // Records that the bytes ran out and returns false, so callers can tell the end of the bytes
    // apart from the end of a tag.
    bool abort() {
        aborted_ = true;
        return false;
    }

    // The attributes of a meta tag; its encoding when it declares one of ours.
    std::optional<PageEncoding> meta() {
        bool gotPragma = false;
        int needPragma = -1;                  // unknown, no, yes
        std::optional<PageEncoding> charset;  // none also for a label of another encoding
        // Bits 1, 2 and 4 stand for http-equiv, content and charset.
        unsigned seen = 0;                    // of the three names that matter, the first of each counts
        Attribute a;
        while (attribute(a)) {
            if (sameNoCase(a.name, "http-equiv")) {
                if (!(seen & 1))
                    gotPragma = sameNoCase(a.value, "content-type");
                seen |= 1;
            } else if (sameNoCase(a.name, "content")) {
                // A charset attribute that already gave an encoding is not overridden by a later
                // content attribute.
                if (!(seen & 2) && !charset) {
                    if (std::optional<QByteArrayView> label = charsetInContent(a.value)) {
                        // A label of some other encoding leaves charset empty and needPragma as it
                        // was.
                        if ((charset = encodingForLabel(*label)))
                            needPragma = 1;
                    }
                }
                seen |= 2;
            } else if (sameNoCase(a.name, "charset")) {
                if (!(seen & 4)) {
                    // A charset attribute replaces any encoding taken earlier from content, even a
                    // foreign label, and needs no http-equiv.
                    charset = encodingForLabel(a.value);
                    needPragma = 0;
                }
                seen |= 4;
            }
        }
        // A meta tag cut off by the end of the window declares nothing.
        if (aborted_)
            return std::nullopt;
        // An encoding from content counts only together with http-equiv="content-type": <meta
        // content="text/html; charset=koi8-r"> alone gives nothing, while adding
        // http-equiv="Content-Type" gives Koi8R.
        if (needPragma < 0 || (needPragma == 1 && !gotPragma))
            return std::nullopt;
        return charset;
    }

    // The label after "charset=" in a Content-Type value.
    static std::optional<QByteArrayView> charsetInContent(QByteArrayView v) {
        // Finds "charset" in any case; if it is not followed by optional whitespace and "=", the
        // search goes on after it, so "charsetx; charset=utf-8" gives "utf-8".
        qsizetype at = 0;
        for (;;) {
            while (at + 7 <= v.size() && !sameNoCase(v.sliced(at, 7), "charset"))
                ++at;
            if (at + 7 > v.size())
                return std::nullopt;
            at += 7;
            while (at < v.size() && isSpace(v[at]))
                ++at;
            if (at < v.size() && v[at] == '=')
                break;
        }
        ++at;
        while (at < v.size() && isSpace(v[at]))
            ++at;
        if (at >= v.size())
            return std::nullopt;
        // A quoted label needs its closing quote, or there is none; an unquoted one ends at
        // whitespace or ";", so "charset = 'koi8-r'" gives koi8-r.
        if (v[at] == '"' || v[at] == '\'') {
            const qsizetype end = v.indexOf(v[at], at + 1);
            if (end < 0)
                return std::nullopt;
            return v.sliced(at + 1, end - at - 1);
        }
        qsizetype end = at;
        while (end < v.size() && !isSpace(v[end]) && v[end] != ';')
            ++end;
        return v.sliced(at, end - at);
    }

    const char* p_;
    qsizetype n_;
    // The cursor that run(), meta() and attribute() all move; each leaves it where the next one
    // has to continue.
    qsizetype i_ = 0;
    bool aborted_ = false;
};

// The encoding of an XML declaration at the very start.
std::optional<PageEncoding> xmlDeclared(QByteArrayView bytes) {
    // Like the prescan, reads only the first 1,024 bytes.
    const QByteArrayView b = bytes.first(std::min<qsizetype>(bytes.size(), 1024));
    // The declaration has to start at byte 0, with exact lower-case "<?xml"; a BOM or leading
    // whitespace in front of it means no declaration.
    if (!b.startsWith("<?xml"))
        return std::nullopt;
    const qsizetype end = b.indexOf('>');
    if (end < 0)
        return std::nullopt;
    // The declaration runs to the first ">"; the first "encoding" inside it is taken.
    const QByteArrayView decl = b.first(end);
    qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return std::nullopt;
    at += 8;
    while (at < decl.size() && decl[at] <= ' ')
        ++at;
    if (at >= decl.size() || decl[at] != '=')
        return std::nullopt;
    ++at;
    while (at < decl.size() && decl[at] <= ' ')
        ++at;
    // Only a quoted value counts; the label lies between the opening quote and the next matching
    // one.
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\''))
        return std::nullopt;
    const qsizetype close = decl.indexOf(decl[at], at + 1);
    if (close < 0)
        return std::nullopt;
    return encodingForLabel(decl.sliced(at + 1, close - at - 1));
}

}  // namespace

// Writes c as one to four UTF-8 bytes; c must be at most 0x10FFFF. For example, U+00E9 becomes
// 0xC3 0xA9.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Compares the trimmed label case-insensitively against kLabels one by one: " KOI8-R " gives
// Koi8R, and a label not in the list gives nullopt.
std::optional<PageEncoding> encodingForLabel(QByteArrayView label) {
    // Leading and trailing ASCII whitespace is no part of a label.
    while (!label.isEmpty() && isSpace(label.front()))
        label = label.sliced(1);
    while (!label.isEmpty() && isSpace(label.back()))
        label.chop(1);
    for (const Label& k : kLabels)
        if (sameNoCase(label, k.text))
            return k.encoding;
    return std::nullopt;
}

// Returns the one name written for each encoding; a value outside the enum gets the Windows-1251
// name after the switch.
QByteArray encodingName(PageEncoding e) {
    switch (e) {
    case PageEncoding::Windows1251: return "windows-1251";
    case PageEncoding::Utf8: return "utf-8";
    case PageEncoding::Koi8R: return "koi8-r";
    case PageEncoding::Koi8U: return "koi8-u";
    case PageEncoding::Ibm866: return "ibm866";
    case PageEncoding::Iso8859_5: return "iso-8859-5";
    case PageEncoding::MacCyrillic: return "x-mac-cyrillic";
    }
    return "windows-1251";
}

bool startsWithUtf8Bom(QByteArrayView b) { return b.startsWith("\xEF\xBB\xBF"); }

// Strict UTF-8 check that rejects overlong forms, surrogates, code points above U+10FFFF and
// cut-off sequences. *multiByte is set only when the bytes are valid, because every failure
// returns early.
bool isValidUtf8(QByteArrayView bytes, bool* multiByte) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    bool multi = false;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII, sixteen bytes at a time.
        while (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0)
            i += 16;
        if (i >= n)
            break;
#endif
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF reach the else branch and fail: continuation
        // bytes and leads that could only start overlong or out-of-range forms.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;  // no overlong forms
            else if (c == 0xED)
                hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;  // nothing beyond U+10FFFF
        } else {
            return false;
        }
        // The length check comes before any continuation byte is read. Only the second byte gets
        // the narrowed range: E0 80 80 fails because 0x80 is below 0xA0.
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (int k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        multi = true;
        i += len;
    }
    if (multiByte)
        *multiByte = multi;
    return true;
}

// A meta tag wins over an XML declaration, because the prescan is asked first.
std::optional<PageEncoding> declaredEncoding(QByteArrayView bytes) {
    if (std::optional<PageEncoding> e = Prescan(bytes).run())
        return e;
    return xmlDeclared(bytes);
}

// Order of precedence: BOM, then a declared encoding, then valid UTF-8 that holds at least one
// multi-byte character, and Windows-1251 otherwise.
PageEncoding decideEncoding(QByteArrayView bytes) {
    if (startsWithUtf8Bom(bytes))
        return PageEncoding::Utf8;
    // A page without any "<" near its top declares nothing: no prescan.
    if (!bytes.isEmpty() && std::memchr(bytes.data(), '<', size_t(std::min<qsizetype>(bytes.size(), 1024))))
        if (std::optional<PageEncoding> e = declaredEncoding(bytes))
            return *e;
    bool multi = false;
    // Pure ASCII is valid UTF-8 but has no multi-byte character, so it falls through to
    // Windows-1251.
    if (isValidUtf8(bytes, &multi) && multi)
        return PageEncoding::Utf8;
    return PageEncoding::Windows1251;
}

QString decodeUtf8(QByteArrayView bytes) {
    if (!startsWithUtf8Bom(bytes))
        return QString::fromUtf8(bytes);
    // ConvertInitialBom keeps the BOM as U+FEFF at the start of the result instead of dropping it;
    // Stateless makes every call independent.
    QStringDecoder d(QStringDecoder::Utf8,
                     QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return d.decode(bytes);
}

QString decodePage(QByteArrayView bytes, PageEncoding e) {
    if (e == PageEncoding::Windows1251)
        return cp1251::decode(bytes);
    if (e == PageEncoding::Utf8)
        return decodeUtf8(bytes);
    const SingleByte* t = singleByte(e);
    // A single-byte page gives exactly one QChar per byte, so the uninitialised string is filled
    // completely by the loop.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(t->chars[static_cast<unsigned char>(bytes[i])]);
    return out;
}

QByteArray encodePage(QStringView text, PageEncoding e, Missing missing, bool* lossy) {
    bool lost = false;
    QByteArray out;
    // cp1251::encode writes the bytes, and lossiness is found by a separate scan that stops at the
    // first character with no byte.
    if (e == PageEncoding::Windows1251 && missing == Missing::Question) {
        out = cp1251::encode(text);  // the bytes written before pages had encodings
        for (qsizetype i = 0; i < text.size() && !lost; ++i)
            lost = text[i].isSurrogate() || cp1251::fromUnicode(text[i].unicode()) < 0;
    } else {
        // Reserves one and a half times the text length as a first guess; the QByteArray grows if
        // more is needed.
        out.reserve(text.size() + text.size() / 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            // A surrogate pair is joined into one code point and both units are consumed.
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pair) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            // A lone surrogate has no byte in any page, UTF-8 included.
            const bool lone = !pair && QChar::isSurrogate(c);
            // 0x100 is a marker meaning "write c as UTF-8"; for a UTF-8 page it is chosen for
            // every non-ASCII character that is not a lone surrogate.
            const int b = lone ? -1 : e == PageEncoding::Utf8 ? (c < 0x80 ? int(c) : 0x100) : byteOf(c, e);
            if (b == 0x100) {
                appendUtf8(out, c);
            } else if (b >= 0) {
                out += char(b);
            } else {
                lost = true;
                // A character missing from the page becomes a decimal reference: U+4E2D gives
                // "&#20013;". A lone surrogate becomes "?" in every mode.
                if (missing == Missing::Reference && !lone)
                    out += "&#" + QByteArray::number(uint(c)) + ';';
                else
                    out += '?';
            }
        }
        if (missing == Missing::Reference)
            lost = false;  // a reference shows the character
    }
    // lossy can only come back true in Question mode.
    if (lossy)
        *lossy = lost && missing == Missing::Question;
    return out;
}

// Returns nullopt if any character cannot be written in e. ASCII text is returned as its Latin-1
// bytes, since ASCII is the same in every page.
std::optional<QByteArray> encodeExactly(QStringView text, PageEncoding e) {
    if (isAscii(text))
        return text.toLatin1();
    // For single-byte pages, every surrogate, paired or not, rejects the text here; for UTF-8 a
    // lone surrogate is caught instead by encodePage's lossy flag.
    for (QChar c : text)
        if (c.isSurrogate() && e != PageEncoding::Utf8)
            return std::nullopt;
    bool lossy = false;
    QByteArray out = encodePage(text, e, Missing::Question, &lossy);
    if (lossy)
        return std::nullopt;
    return out;
}

// Null for UTF-8, whose multi-byte letters cannot be lowered byte by byte. Single-byte tables
// point into storage that singleByte keeps for the life of the program.
const std::array<unsigned char, 256>* lowerTable(PageEncoding e) {
    if (e == PageEncoding::Windows1251)
        return &cp1251::lowerTable();
    if (e == PageEncoding::Utf8)
        return nullptr;
    return &singleByte(e)->lower;
}

// Case-insensitive suffix test: "INDEX.HTM" qualifies, and so does a name that is only ".html".
bool isHtmlFileName(QStringView name) {
    for (const char* ext : {".htm", ".html", ".shtml", ".xhtml"})
        if (name.endsWith(QLatin1StringView(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

// True for empty text.
bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// True for empty bytes; any byte with its top bit set makes it false.
bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace verdaks
