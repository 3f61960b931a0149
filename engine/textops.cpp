/*
 * Applies the reading rule to a page's raw bytes, and searches and replaces byte strings.
 * applyReadingRule first scans for a lone CR. Without one it returns a trimmed view of the input;
 * with one it rebuilds the text in the caller's scratch buffer. searchBytes gives the Windows-1251
 * bytes that findBytes and replaceAll then look for.
 */
#include "textops.h"

#include "cp1251.h"

#include <cstring>
#include <functional>

namespace verdaks {

std::optional<QByteArrayView> applyReadingRule(QByteArrayView raw, QByteArray& scratch) {
    const qsizetype n = raw.size();
    if (n == 0)
        return std::nullopt;
    const char* p = raw.data();
    // Look for a lone CR; the usual page has none and needs no copy.
    qsizetype firstLone = -1;
    for (const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(n))); cr;) {
        const qsizetype i = cr - p;
        if (i + 1 >= n || p[i + 1] != '\n') {
            if (i + 1 < n) {  // a lone CR at the very end is just the last line end
                firstLone = i;
                break;
            }
            break;
        }
        cr = static_cast<const char*>(std::memchr(p + i + 2, '\r', size_t(n - i - 2)));
    }
    // With no lone CR only the final line end is cut, so "a\r\nb\r\n" becomes a view of "a\r\nb".
    // A trailing LF alone stays, being an ordinary character.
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
    // For "a\rb\r\n", firstLone is 1. Scratch starts with "a", the lone CR and the CR LF each give
    // "\r\n", and the final cut leaves "a\r\nb".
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
        // A negative result from cp1251::fromUnicode, or a surrogate half, means the text can
        // occur on no page.
        if (b < 0 || c.isSurrogate())
            return std::nullopt;
        out.append(char(b));
    }
    return out;
}

qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from) {
    // An empty needle finds nothing, and the size test also rejects a from beyond the end.
    if (needle.isEmpty() || from < 0 || haystack.size() - from < needle.size())
        return -1;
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

bool replaceAll(QByteArrayView text, QByteArrayView needle, QByteArrayView replacement,
                QByteArray& out) {
    qsizetype found = findBytes(text, needle, 0);
    if (found < 0)
        return false;
    out.resize(0);
    qsizetype searchStart = 0;
    // With "aaaa", "aa" and "b", the hits are at 0 and 2 and out becomes "bb". Each search starts
    // past the last hit, so hits never overlap; the replacement goes only to out, so it is never
    // searched.
    while (found >= 0) {
        out.append(text.data() + searchStart, found - searchStart);
        out.append(replacement.data(), replacement.size());
        searchStart = found + needle.size();
        found = findBytes(text, needle, searchStart);
    }
    out.append(text.data() + searchStart, text.size() - searchStart);
    return true;
}

bool holdsLineBreak(QByteArrayView bytes) {
    return bytes.contains('\r') || bytes.contains('\n');
}

}  // namespace verdaks
