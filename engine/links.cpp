#include "links.h"

#include "cp1251.h"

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
    {"action=\"http", 12}, {"value=\"http", 11}, {"src", 3},
    {"href", 4},           {"background", 10},   {"tppabs", 6},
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

// The first position from i on (before n) that holds ">" or may begin a
// keyword, or n. Most bytes of a tag are neither, so the scan skips them
// sixteen at a time: a keyword begins with one of the pairs ac, va, sr, hr,
// ba, tp in either case, and OR-ing 0x20 lowers exactly the ASCII letters
// (other bytes may turn into letters; they are tested whole afterwards).
qsizetype nextStop(const unsigned char* p, qsizetype i, qsizetype n,
                   const std::array<unsigned char, 256>& keywordFor) {
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const auto pair = [](__m128i here, __m128i next, char a, char b) {
        return _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8(a)), _mm_cmpeq_epi8(next, _mm_set1_epi8(b)));
    };
    for (; i + 17 <= n; i += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i here = _mm_or_si128(raw, caseBit);
        const __m128i next = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)), caseBit);
        __m128i stop = _mm_cmpeq_epi8(raw, _mm_set1_epi8('>'));
        stop = _mm_or_si128(stop, pair(here, next, 'a', 'c'));
        stop = _mm_or_si128(stop, pair(here, next, 'v', 'a'));
        stop = _mm_or_si128(stop, pair(here, next, 's', 'r'));
        stop = _mm_or_si128(stop, pair(here, next, 'h', 'r'));
        stop = _mm_or_si128(stop, pair(here, next, 'b', 'a'));
        stop = _mm_or_si128(stop, pair(here, next, 't', 'p'));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(stop)))
            return i + __builtin_ctz(mask);
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '>' || keywordFor[p[i]] != 0)
            return i;
    return n;
}

}  // namespace

bool lowercaseLinksInLine(QByteArrayView line, QByteArray& out) {
    const auto& lower = cp1251::lowerTable();
    const auto& keywordFor = keywordByFirstByte();
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype n = line.size();
    bool changed = false;
    // Everything but the lowered runs is copied as it stands, in spans:
    // bytes from copied up to the scan position are still to be copied.
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        const void* lt = std::memchr(p + i, '<', size_t(n - i));
        if (!lt)
            break;
        qsizetype j = static_cast<const unsigned char*>(lt) - p;
        while (j < n) {
            j = nextStop(p, j, n, keywordFor);
            if (j >= n)
                break;
            const unsigned char c = p[j];
            if (c == '>')
                break;
            const unsigned char k = keywordFor[c];
            if (k == 0 || !keywordAt(p + j, n - j, kKeywords[k - 1], lower)) {
                ++j;
                continue;
            }
            // Lower the run up to a blank, ">" or the end of the line. The
            // byte that ends it is copied, and the tag scan goes on behind
            // it even when it is ">".
            qsizetype end = j;
            while (end < n && p[end] != ' ' && p[end] != '>')
                ++end;
            out.append(reinterpret_cast<const char*>(p + copied), j - copied);
            const qsizetype base = out.size();
            out.resize(base + (end - j));
            char* d = out.data() + base;
            for (qsizetype x = j; x < end; ++x) {
                const unsigned char l = lower[p[x]];
                changed |= l != p[x];
                *d++ = char(l);
            }
            copied = end;
            j = end < n ? end + 1 : end;
        }
        i = j < n ? j + 1 : n;  // past the ">" that ended the tag
    }
    out.append(reinterpret_cast<const char*>(p + copied), n - copied);
    return changed;
}

bool lowercaseLinksInFile(QByteArrayView raw, QByteArray& out) {
    out.resize(0);
    out.reserve(raw.size() + raw.size() / 32 + 2);
    const char* p = raw.data();
    const qsizetype n = raw.size();
    bool changed = false;
    qsizetype start = 0;
    while (start < n) {
        const void* cr = std::memchr(p + start, '\r', size_t(n - start));
        const qsizetype end = cr ? static_cast<const char*>(cr) - p : n;
        changed |= lowercaseLinksInLine(QByteArrayView(p + start, end - start), out);
        out.append("\r\n", 2);
        start = end + 1;
        if (cr && start < n && p[start] == '\n')
            ++start;
    }
    return changed;
}

}  // namespace verdaks
