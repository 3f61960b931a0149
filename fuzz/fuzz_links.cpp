// Link lowercasing against a literal transcription of its rule (positions
// counted from 1, as the rule is told; a fragment is kept as it stands),
// plus: a second pass finds nothing left to lower, and only letter case ever
// changes.

#include "engine/text/cp1251.h"
#include "engine/text/links.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace verdaks;

namespace {

unsigned char lowered(char c) { return cp1251::lowerTable()[static_cast<unsigned char>(c)]; }

bool keywordStartsAt(const QByteArray& line, qsizetype j) {
    static const char* const keywords[] = {"action=\"http", "value=\"http", "src",
                                           "href",          "background",   "tppabs"};
    for (const char* k : keywords) {
        const qsizetype length = qsizetype(std::strlen(k));
        if (line.size() - (j - 1) < length)
            continue;
        bool match = true;
        for (qsizetype t = 0; t < length && match; ++t)
            match = lowered(line[j - 1 + t]) == static_cast<unsigned char>(k[t]);
        if (match)
            return true;
    }
    return false;
}

QByteArray rebuild(const QByteArray& line, bool& changed) {
    const qsizetype n = line.size();
    auto at = [&](qsizetype pos) { return line[pos - 1]; };
    QByteArray rebuilt;
    qsizetype i = 1;
    while (i <= n) {
        if (at(i) == '<') {
            qsizetype j = i;
            while (j <= n) {
                if (at(j) == '>')
                    break;
                if (keywordStartsAt(line, j)) {
                    qsizetype k = j;
                    char quote = 0;         // the quote the value stands in
                    bool fragment = false;  // from a "#" to the value's end: as it stands
                    while (k <= n && at(k) != ' ' && at(k) != '>') {
                        const char c = at(k);
                        if (fragment && quote != 0 && c == quote)
                            fragment = false;
                        if (!fragment && (c == '"' || c == '\''))
                            quote = quote == 0 ? c : quote == c ? 0 : quote;
                        else if (!fragment && c == '#')
                            fragment = !(at(k - 1) == '&' && k + 1 <= n &&
                                         ((at(k + 1) >= '0' && at(k + 1) <= '9') || at(k + 1) == 'x' ||
                                          at(k + 1) == 'X'));
                        const char l = fragment ? c : char(lowered(c));
                        rebuilt += l;
                        changed |= l != c;
                        ++k;
                    }
                    j = k;
                }
                if (j <= n)
                    rebuilt += at(j);
                ++j;
            }
            i = j;
        }
        if (i <= n)
            rebuilt += at(i);
        ++i;
    }
    return rebuilt;
}

QByteArray referenceFile(QByteArrayView raw, bool& changed) {
    QByteArray out;
    QByteArray line;
    bool lineOpen = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            out += rebuild(line, changed) + "\r\n";
            line.clear();
            lineOpen = false;
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            line += raw[i];
            lineOpen = true;
        }
    }
    if (lineOpen)
        out += rebuild(line, changed) + "\r\n";
    return out;
}

// The file with its line ends made CR LF and nothing else changed.
QByteArray lineEndsOnly(QByteArrayView raw) {
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            out += "\r\n";
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            out += raw[i];
        }
    }
    if (!raw.isEmpty() && raw.back() != '\r' && !(raw.size() >= 2 && raw.endsWith("\r\n")))
        out += "\r\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A Windows-1251 page without percent escapes (fuzz_encoding has those
    // and UTF-8): the rule's own bytes.
    QByteArray page(reinterpret_cast<const char*>(data), qsizetype(size));
    page.replace('%', '&');
    const QByteArrayView raw(page);
    QByteArray out;
    const bool changed = lowercaseLinksInFile(raw, out, PageEncoding::Windows1251);
    bool expectedChanged = false;
    const QByteArray expected = referenceFile(raw, expectedChanged);
    FUZZ_CHECK(out == expected);
    FUZZ_CHECK(changed == expectedChanged);

    // Only letter case changes: lowering both sides gives the same bytes.
    const QByteArray normalised = lineEndsOnly(raw);
    FUZZ_CHECK(out.size() == normalised.size());
    for (qsizetype i = 0; i < out.size(); ++i)
        FUZZ_CHECK(lowered(out[i]) == lowered(normalised[i]));

    // Everything that could be lowered was.
    QByteArray second;
    FUZZ_CHECK(!lowercaseLinksInFile(out, second, PageEncoding::Windows1251));
    FUZZ_CHECK(second == out);
    return 0;
}
