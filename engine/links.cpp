#include "links.h"

#include "cp1251.h"

#include <array>
#include <cstring>
#include <iterator>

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
