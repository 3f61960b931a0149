#include "sitemap.h"

#include "cp1251.h"

#include <cstring>

namespace verdaks {
namespace {

// First position at or after from where tag (lower-case ASCII) stands in
// text without regard to case, or -1.
qsizetype findTag(QByteArrayView text, const char* tag, qsizetype tagLength, qsizetype from) {
    const auto& lower = cp1251::lowerTable();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype n = text.size();
    qsizetype i = from;
    while (i + tagLength <= n) {
        const void* lt = std::memchr(p + i, '<', size_t(n - tagLength + 1 - i));
        if (!lt)
            return -1;
        i = static_cast<const unsigned char*>(lt) - p;
        qsizetype k = 1;
        while (k < tagLength && lower[p[i + k]] == static_cast<unsigned char>(tag[k]))
            ++k;
        if (k == tagLength)
            return i;
        ++i;
    }
    return -1;
}

}  // namespace

TitleStatus findTitle(QByteArrayView text, QByteArray& scratch, QByteArray& title) {
    title.resize(0);
    if (text.isEmpty())
        return TitleStatus::Skip;
    // Each CR with the LF after it goes; every other character stays.
    scratch.resize(0);
    scratch.reserve(text.size());
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        const void* cr = std::memchr(p + start, '\r', size_t(n - start));
        qsizetype end = cr ? static_cast<const char*>(cr) - p : n;
        if (cr && end + 1 < n && p[end + 1] == '\n') {
            scratch.append(p + start, end - start);
            start = end + 2;
        } else {
            if (cr)
                ++end;  // a CR without LF is an ordinary character here
            scratch.append(p + start, end - start);
            start = end;
        }
    }
    const qsizetype open = findTag(scratch, "<title>", 7, 0);
    if (open < 0)
        return TitleStatus::Missing;
    const qsizetype close = findTag(scratch, "</title>", 8, open);
    if (close < 0)
        return TitleStatus::Unclosed;
    title = scratch.mid(open + 7, close - open - 7);
    return TitleStatus::Found;
}

QByteArray siteMapLine(QByteArrayView address, QByteArrayView fileName, QByteArrayView title) {
    QByteArray line;
    line.reserve(32 + address.size() + fileName.size() + title.size());
    line.append("<p><a href=\"");
    line.append(address);
    line.append(fileName);
    line.append("\">");
    line.append(title);
    line.append("</a></p>\r\n");
    return line;
}

}  // namespace verdaks
