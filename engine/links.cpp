#include "links.h"

#include "cp1251.h"

#include <cstring>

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

bool keywordAt(const unsigned char* p, qsizetype left, const std::array<unsigned char, 256>& lower) {
    for (const Keyword& k : kKeywords) {
        if (left < k.length)
            continue;
        qsizetype i = 0;
        while (i < k.length && lower[p[i]] == static_cast<unsigned char>(k.text[i]))
            ++i;
        if (i == k.length)
            return true;
    }
    return false;
}

}  // namespace

bool lowercaseLinksInLine(QByteArrayView line, QByteArray& out) {
    const auto& lower = cp1251::lowerTable();
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype n = line.size();
    bool changed = false;
    qsizetype i = 0;
    while (i < n) {
        // Text outside tags is copied as it stands.
        const void* lt = std::memchr(p + i, '<', size_t(n - i));
        const qsizetype tagStart = lt ? static_cast<const unsigned char*>(lt) - p : n;
        out.append(reinterpret_cast<const char*>(p + i), tagStart - i);
        i = tagStart;
        if (i >= n)
            break;
        qsizetype j = i;
        while (j < n) {
            if (p[j] == '>')
                break;
            if (keywordAt(p + j, n - j, lower)) {
                qsizetype k = j;
                while (k < n && p[k] != ' ' && p[k] != '>') {
                    const unsigned char l = lower[p[k]];
                    changed |= l != p[k];
                    out.append(char(l));
                    ++k;
                }
                j = k;
            }
            if (j < n)
                out.append(char(p[j]));
            ++j;
        }
        i = j;
        if (i < n)
            out.append(char(p[i]));  // the ">" that ended the tag
        ++i;
    }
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
