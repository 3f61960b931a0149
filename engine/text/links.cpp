#include "engine/text/links.h"

#include "engine/text/caseconvert.h"
#include "engine/text/cp1251.h"

#include <array>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace verdaks {
namespace {

struct Keyword {
    const char* text;
    qsizetype length;
};

constexpr Keyword kKeywords[] = {
    {"action=\"http", 12}, {"value=\"http", 11}, {"src", 3}, {"href", 4}, {"background", 10}, {"tppabs", 6},
};

// For each byte, 1 + the index of the keyword that a byte of its lower-case
// form begins, or 0. No two keywords share a first letter, so one compare
// per candidate position is enough.
const std::array<unsigned char, 256>& keywordByFirstByte() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        const auto& lower = cp1251::lowerTable();
        for (int b = 0; b < 256; ++b)
            for (size_t k = 0; k < std::size(kKeywords); ++k)
                if (lower[size_t(b)] == static_cast<unsigned char>(kKeywords[k].text[0]))
                    t[size_t(b)] = static_cast<unsigned char>(k + 1);
        return t;
    }();
    return table;
}

bool keywordAt(const unsigned char* p, qsizetype left, const Keyword& k,
               const std::array<unsigned char, 256>& lower) {
    if (left < k.length)
        return false;
    for (qsizetype i = 1; i < k.length; ++i)
        if (lower[p[i]] != static_cast<unsigned char>(k.text[i]))
            return false;
    return true;
}

// Bit b set where position i + b may matter to the rebuild of a file: "<",
// ">", CR, or the first byte of a pair that begins a keyword. A keyword
// begins with one of the pairs ac, va, sr, hr, ba, tp in either case, and
// OR-ing 0x20 lowers exactly the ASCII letters (other bytes may turn into
// letters; they are tested whole afterwards). Sixteen positions, fewer at
// the end of the file.
unsigned eventsAt(const unsigned char* p, qsizetype i, qsizetype n,
                  const std::array<unsigned char, 256>& keywordFor) {
#if defined(__SSE2__)
    if (i + 17 <= n) {
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const auto pair = [](__m128i here, __m128i next, char a, char b) {
            return _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8(a)),
                                 _mm_cmpeq_epi8(next, _mm_set1_epi8(b)));
        };
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i here = _mm_or_si128(raw, caseBit);
        const __m128i next = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)),
                                          caseBit);
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(raw, _mm_set1_epi8('<')),
                                   _mm_cmpeq_epi8(raw, _mm_set1_epi8('>')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(raw, _mm_set1_epi8('\r')));
        hit = _mm_or_si128(hit, pair(here, next, 'a', 'c'));
        hit = _mm_or_si128(hit, pair(here, next, 'v', 'a'));
        hit = _mm_or_si128(hit, pair(here, next, 's', 'r'));
        hit = _mm_or_si128(hit, pair(here, next, 'h', 'r'));
        hit = _mm_or_si128(hit, pair(here, next, 'b', 'a'));
        hit = _mm_or_si128(hit, pair(here, next, 't', 'p'));
        return unsigned(_mm_movemask_epi8(hit));
    }
#endif
    unsigned mask = 0;
    for (qsizetype b = 0; b < 16 && i + b < n; ++b) {
        const unsigned char c = p[i + b];
        if (c == '<' || c == '>' || c == '\r' || keywordFor[c] != 0)
            mask |= 1u << b;
    }
    return mask;
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

int escapedByte(const unsigned char* p, qsizetype at, qsizetype end) {
    if (end - at < 3 || p[at] != '%')
        return -1;
    const int hi = hexValue(p[at + 1]), lo = hexValue(p[at + 2]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The length of the UTF-8 sequence a lead byte begins (0: not a lead byte).
int sequenceLength(unsigned char b) {
    return b < 0x80                 ? 1
           : b >= 0xC2 && b <= 0xDF ? 2
           : b >= 0xE0 && b <= 0xEF ? 3
           : b >= 0xF0 && b <= 0xF4 ? 4
                                    : 0;
}

char32_t decodeSequence(const unsigned char* s, int len) {
    if (len == 1)
        return s[0];
    char32_t c = s[0] & (0x7F >> len);
    for (int k = 1; k < len; ++k)
        c = (c << 6) | (s[k] & 0x3F);
    return c;
}

// Lowers one run of a link: the bytes from q up to end. Returns whether a
// byte changed.
class RunLowering {
public:
    RunLowering(QByteArrayView raw, std::optional<PageEncoding> encoding) : raw_(raw), encoding_(encoding) {}

    bool lower(const unsigned char* p, qsizetype q, qsizetype end, QByteArray& out) {
        const auto& ascii = cp1251::lowerTable();  // equal in ASCII for every encoding
        // The usual run, ASCII without escapes, byte by byte into place.
        qsizetype plain = q;
        while (plain < end && p[plain] < 0x80 && p[plain] != '%')
            ++plain;
        if (plain == end) {
            const qsizetype at = out.size();
            out.resize(at + (end - q));
            char* d = out.data() + at;
            bool changed = false;
            for (qsizetype x = q; x < end; ++x) {
                const unsigned char l = ascii[p[x]];
                changed |= l != p[x];
                *d++ = char(l);
            }
            return changed;
        }
        const qsizetype base = out.size();
        const std::array<unsigned char, 256>* table = nullptr;
        bool decided = false;
        for (qsizetype x = q; x < end;) {
            const unsigned char c = p[x];
            if (c == '%') {
                if (const qsizetype n = escaped(p, x, end, out)) {
                    x += n;
                    continue;
                }
            }
            if (c < 0x80) {
                out += char(ascii[c]);
                ++x;
                continue;
            }
            if (!decided) {
                if (!encoding_)
                    encoding_ = decideEncoding(raw_);
                table = lowerTable(*encoding_);
                decided = true;
            }
            if (table) {
                out += char((*table)[c]);
                ++x;
                continue;
            }
            // UTF-8: a whole character, or a byte that begins none as it is.
            const int len = sequenceLength(c);
            if (len > 1 && end - x >= len && isValidUtf8(QByteArrayView(p + x, len))) {
                const char32_t l = lowerSimple(decodeSequence(p + x, len));
                appendUtf8(out, l);
                x += len;
            } else {
                out += char(c);
                ++x;
            }
        }
        return QByteArrayView(out).sliced(base) != QByteArrayView(p + q, end - q);
    }

private:
    // A percent-escaped UTF-8 character at x: written lowered, as escapes in
    // lower-case hex (the run lowers hex digits anyway). Returns the bytes
    // it took, 0 when none stands there.
    static qsizetype escaped(const unsigned char* p, qsizetype x, qsizetype end, QByteArray& out) {
        unsigned char seq[4];
        const int first = escapedByte(p, x, end);
        if (first < 0)
            return 0;
        seq[0] = static_cast<unsigned char>(first);
        const int len = sequenceLength(seq[0]);
        if (len == 0)
            return 0;
        for (int k = 1; k < len; ++k) {
            const int b = escapedByte(p, x + 3 * k, end);
            if (b < 0)
                return 0;
            seq[k] = static_cast<unsigned char>(b);
        }
        if (!isValidUtf8(QByteArrayView(seq, len)))
            return 0;
        static const char hex[] = "0123456789abcdef";
        QByteArray lowered;
        appendUtf8(lowered, lowerSimple(decodeSequence(seq, len)));
        for (char b : lowered) {
            out += '%';
            out += hex[static_cast<unsigned char>(b) >> 4];
            out += hex[static_cast<unsigned char>(b) & 15];
        }
        return 3 * qsizetype(len);
    }

    QByteArrayView raw_;
    std::optional<PageEncoding> encoding_;
};

// Whether the "#" at x begins a character reference ("&#1055;", "&#x41;")
// rather than a fragment.
bool characterReference(const unsigned char* p, qsizetype x, qsizetype end) {
    return p[x - 1] == '&' && x + 1 < end && ((p[x + 1] >= '0' && p[x + 1] <= '9') || (p[x + 1] | 0x20) == 'x');
}

// Lowers a run, but copies each fragment in it as it stands, from its "#"
// to the end of the value (its closing quote, else the run's end): a
// browser matches a fragment with the target's id exactly, and lower-case
// names renames files, not ids. Returns whether a byte changed.
bool lowerRun(RunLowering& runs, const unsigned char* p, qsizetype q, qsizetype end, QByteArray& out) {
    if (!std::memchr(p + q, '#', size_t(end - q)))
        return runs.lower(p, q, end, out);
    bool changed = false;
    unsigned char quote = 0;  // the quote the value stands in
    qsizetype from = q;
    for (qsizetype x = q; x < end; ++x) {
        const unsigned char c = p[x];
        if (c == '"' || c == '\'') {
            quote = quote == 0 ? c : quote == c ? 0 : quote;
            continue;
        }
        if (c != '#' || characterReference(p, x, end))
            continue;
        changed |= runs.lower(p, from, x, out);
        qsizetype stop = quote ? x : end;
        while (stop < end && p[stop] != quote)
            ++stop;
        out.append(reinterpret_cast<const char*>(p + x), stop - x);
        from = stop;
        x = stop - 1;  // the closing quote is looked at next
    }
    return runs.lower(p, from, end, out) || changed;
}

}  // namespace

bool lowercaseLinksInFile(QByteArrayView raw, QByteArray& out, std::optional<PageEncoding> encoding) {
    out.resize(0);
    out.reserve(raw.size() + raw.size() / 32 + 2);
    const auto& lower = cp1251::lowerTable();
    const auto& keywordFor = keywordByFirstByte();
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const qsizetype n = raw.size();
    bool changed = false;
    RunLowering runs(raw, encoding);
    // The lines are rebuilt as one stream, which gives the same bytes as
    // rebuilding them one by one: a CR LF stays as it is and is copied with
    // the text around it, a lone CR gets its LF, the last line its CR LF. A
    // tag, and a lowered run, end at their line's end. Only the positions
    // that can matter are looked at, sixteen at a time.
    qsizetype copied = 0;
    bool inTag = false;
    qsizetype i = 0;
    while (i < n) {
        unsigned mask = eventsAt(p, i, n, keywordFor);
        qsizetype resume = i + 16;
        while (mask) {
            const qsizetype q = i + __builtin_ctz(mask);
            mask &= mask - 1;
            const unsigned char c = p[q];
            if (c == '\r') {
                inTag = false;
                if (q + 1 >= n || p[q + 1] != '\n') {
                    out.append(reinterpret_cast<const char*>(p + copied), q + 1 - copied);
                    out.append('\n');
                    copied = q + 1;
                }
            } else if (c == '<') {
                inTag = true;
            } else if (c == '>') {
                inTag = false;
            } else if (inTag) {
                const unsigned char k = keywordFor[c];
                if (k == 0 || !keywordAt(p + q, n - q, kKeywords[k - 1], lower))
                    continue;
                qsizetype end = q;
                while (end < n && p[end] != ' ' && p[end] != '>' && p[end] != '\r')
                    ++end;
                out.append(reinterpret_cast<const char*>(p + copied), q - copied);
                changed |= lowerRun(runs, p, q, end, out);
                copied = end;
                // The blank or ">" that ended the run is copied and the tag
                // goes on behind it; a CR is looked at as the line's end.
                resume = end < n && p[end] != '\r' ? end + 1 : end;
                break;
            }
        }
        i = resume;
    }
    out.append(reinterpret_cast<const char*>(p + copied), n - copied);
    const bool ended = n > 0 && (p[n - 1] == '\r' || (n >= 2 && p[n - 2] == '\r' && p[n - 1] == '\n'));
    if (n > 0 && !ended)
        out.append("\r\n", 2);
    return changed;
}

}  // namespace verdaks
