#include "engine/text/textops.h"

#include "engine/text/cp1251.h"

#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace verdaks {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// findLoneCr's scan over 32 positions at once, on processors with AVX2
// (every page is scanned whole before any mode works on it). Returns where
// the narrow scan goes on, or the lone CR found (*found set).
__attribute__((target("avx2"))) qsizetype loneCrWide(const char* p, qsizetype n, qsizetype i, bool* found) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; i + 33 <= n; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        const unsigned lone = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, cr))) &
                              ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(next, lf)));
        if (lone) {
            *found = true;
            return i + __builtin_ctz(lone);
        }
    }
    return i;
}
#endif

// Position of the first CR at or after from that is followed by something
// other than LF (a CR in the last byte does not count), or -1.
qsizetype findLoneCr(const char* p, qsizetype n, qsizetype from) {
    qsizetype i = from;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        bool found = false;
        i = loneCrWide(p, n, i, &found);
        if (found)
            return i;
    }
#endif
#if defined(__SSE2__)
    // Sixteen positions at a time: a CR here and no LF one byte further on.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const unsigned lone = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, cr))) &
                              ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(next, lf)));
        if (lone)
            return i + __builtin_ctz(lone);
    }
#endif
    for (; i + 1 < n; ++i)
        if (p[i] == '\r' && p[i + 1] != '\n')
            return i;
    return -1;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The filter of findBytes over 32 positions at once, testing the second
// byte as well, on processors with AVX2 (a third fewer cycles on pages, and
// far fewer whole-compares). Returns the position, or -2 with from moved
// on to where the caller's search goes on.
__attribute__((target("avx2"))) qsizetype findWide(const char* h, qsizetype n, const char* nd, qsizetype m,
                                                   qsizetype& from) {
    const __m256i first = _mm256_set1_epi8(nd[0]);
    const __m256i second = _mm256_set1_epi8(nd[1]);
    const __m256i last = _mm256_set1_epi8(nd[m - 1]);
    qsizetype budget = 1 << 16;
    qsizetype i = from;
    while (budget > 0 && i + m - 1 + 32 <= n) {
        // The blocks without a candidate, in a loop that calls nothing, so
        // that the three patterns stay in registers.
        unsigned hits = 0;
        for (; i + m - 1 + 32 <= n; i += 32, budget += 8) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + 1));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + m - 1));
            hits = unsigned(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second)),
                                 _mm256_cmpeq_epi8(c, last))));
            if (hits)
                break;
        }
        if (!hits)
            break;
        while (hits) {
            const int bit = __builtin_ctz(hits);
            if (m <= 3 || std::memcmp(h + i + bit + 2, nd + 2, size_t(m - 3)) == 0)
                return i + bit;
            budget -= m;
            hits &= hits - 1;
        }
        budget += 8;
        i += 32;
    }
    from = i;
    return -2;
}
#endif

}  // namespace

std::optional<QByteArrayView> applyReadingRule(QByteArrayView raw, QByteArray& scratch) {
    const qsizetype n = raw.size();
    if (n == 0)
        return std::nullopt;
    const char* p = raw.data();
    // Look for a lone CR; the usual page has none and needs no copy. A lone
    // CR at the very end is just the last line end.
    const qsizetype firstLone = findLoneCr(p, n, 0);
    if (firstLone < 0) {
        qsizetype len = n;
        if (len >= 2 && p[len - 2] == '\r' && p[len - 1] == '\n')
            len -= 2;
        else if (p[len - 1] == '\r')
            len -= 1;
        return QByteArrayView(p, len);
    }
    scratch.resize(0);
    scratch.reserve(n + n / 16 + 2);
    scratch.append(p, firstLone);
    for (qsizetype i = firstLone; i < n; ++i) {
        const char c = p[i];
        if (c == '\r') {
            scratch.append("\r\n", 2);
            if (i + 1 < n && p[i + 1] == '\n')
                ++i;
        } else {
            scratch.append(c);
        }
    }
    // Every line end is CR LF now; the one after the last line goes.
    if (scratch.endsWith("\r\n") && (p[n - 1] == '\r' || p[n - 1] == '\n'))
        scratch.chop(2);
    return QByteArrayView(scratch);
}

QByteArray pageBytes(const QString& text) { return cp1251::encode(text); }

std::optional<QByteArray> searchBytes(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = cp1251::fromUnicode(c.unicode());
        if (b < 0 || c.isSurrogate())
            return std::nullopt;
        out.append(char(b));
    }
    return out;
}

qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from) {
    if (needle.isEmpty() || from < 0 || haystack.size() - from < needle.size())
        return -1;
    const qsizetype m = needle.size();
    if (m == 1) {
        const void* hit = std::memchr(haystack.data() + from, needle[0], size_t(haystack.size() - from));
        return hit ? static_cast<const char*>(hit) - haystack.data() : -1;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        const qsizetype found = findWide(haystack.data(), haystack.size(), needle.data(), m, from);
        if (found != -2)
            return found;
    }
#endif
#if defined(__SSE2__)
    {
        // Sixteen positions at a time, keeping those whose first and last
        // bytes match; only these are compared whole. Some three times
        // faster than memmem on pages. Should a text make the whole-compares
        // costly (many near misses), memmem takes over.
        const char* h = haystack.data();
        const qsizetype n = haystack.size();
        const char* nd = needle.data();
        const __m128i first = _mm_set1_epi8(nd[0]);
        const __m128i last = _mm_set1_epi8(nd[m - 1]);
        qsizetype budget = 1 << 16;
        qsizetype i = from;
        for (; i + m - 1 + 16 <= n && budget > 0; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
            unsigned hits = unsigned(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (hits) {
                const int bit = __builtin_ctz(hits);
                if (std::memcmp(h + i + bit + 1, nd + 1, size_t(m - 2)) == 0)
                    return i + bit;
                budget -= m;
                hits &= hits - 1;
            }
            budget += 4;
        }
        from = i;
        if (n - from < m)
            return -1;
    }
#endif
#if defined(__GLIBC__)
    const void* hit = ::memmem(haystack.data() + from, size_t(haystack.size() - from), needle.data(),
                               size_t(needle.size()));
    return hit ? static_cast<const char*>(hit) - haystack.data() : -1;
#else
    const auto it = std::search(haystack.begin() + from, haystack.end(),
                                std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return it == haystack.end() ? -1 : it - haystack.begin();
#endif
}

bool replaceAll(QByteArrayView text, QByteArrayView needle, QByteArrayView replacement, QByteArray& out) {
    qsizetype found = findBytes(text, needle, 0);
    if (found < 0)
        return false;
    out.resize(0);
    // The new text's size, reserved at once: growing by appends would leave
    // up to twice that (a file of 380 MB took three times its size).
    qsizetype size = text.size();
    if (replacement.size() > needle.size()) {
        qsizetype count = 0;
        for (qsizetype at = found; at >= 0; at = findBytes(text, needle, at + needle.size()))
            ++count;
        size += count * (replacement.size() - needle.size());
    }
    out.reserve(size);
    qsizetype searchStart = 0;
    while (found >= 0) {
        out.append(text.data() + searchStart, found - searchStart);
        out.append(replacement.data(), replacement.size());
        searchStart = found + needle.size();
        found = findBytes(text, needle, searchStart);
    }
    out.append(text.data() + searchStart, text.size() - searchStart);
    return true;
}

bool holdsLineBreak(QByteArrayView bytes) { return bytes.contains('\r') || bytes.contains('\n'); }

}  // namespace verdaks
