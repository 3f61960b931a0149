#include "engine/maps/sitemap.h"

#include "engine/text/cp1251.h"

#include <cstring>

namespace verdaks {
namespace {

// Whether byte i of text belongs to a line end that is taken out before
// the title is looked for: half of a CR LF pair; in a file's raw bytes
// (before the reading rule) also a lone CR, which that rule makes a line end.
inline bool inLineEnd(const char* p, qsizetype n, qsizetype i, bool raw) {
    if (p[i] == '\r')
        return raw || (i + 1 < n && p[i + 1] == '\n');
    return p[i] == '\n' && i > 0 && p[i - 1] == '\r';
}

struct TagAt {
    qsizetype start = -1;  // the "<"
    qsizetype end = -1;    // just past the last byte of the tag
};

// The first place at or after from where tag (lower-case ASCII, beginning
// with "<") stands, without regard to case and as if the CR LF pairs were
// not there. The pairs are skipped rather than taken out, so the page is
// never copied: the title usually stands near its beginning.
TagAt findTag(QByteArrayView text, const char* tag, qsizetype tagLength, qsizetype from, bool raw) {
    const auto& lower = cp1251::lowerTable();
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = from;
    while (i < n) {
        const void* lt = std::memchr(p + i, '<', size_t(n - i));
        if (!lt)
            return {};
        i = static_cast<const char*>(lt) - p;
        qsizetype k = i + 1;
        qsizetype t = 1;
        for (; t < tagLength; ++t, ++k) {
            while (k < n && inLineEnd(p, n, k, raw))
                ++k;
            if (k >= n || lower[static_cast<unsigned char>(p[k])] != static_cast<unsigned char>(tag[t]))
                break;
        }
        if (t == tagLength)
            return {i, k};
        ++i;
    }
    return {};
}

TitleStatus titleOf(QByteArrayView text, QByteArray& title, bool raw) {
    title.resize(0);
    const TagAt open = findTag(text, "<title>", 7, 0, raw);
    if (open.start < 0)
        return TitleStatus::Missing;
    const TagAt close = findTag(text, "</title>", 8, open.start, raw);
    if (close.start < 0)
        return TitleStatus::Unclosed;
    // The bytes between the tags, without the CR LF pairs among them.
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = open.end;
    while (i < close.start) {
        const void* cr = std::memchr(p + i, '\r', size_t(close.start - i));
        const qsizetype stop = cr ? static_cast<const char*>(cr) - p : close.start;
        title.append(p + i, stop - i);
        i = stop;
        if (i < close.start) {
            if (!inLineEnd(p, n, i, raw))
                title.append(p[i]);
            else if (p[i + 1] == '\n')
                ++i;  // the LF of the pair is inside too: the close tag begins with "<"
            ++i;
        }
    }
    return TitleStatus::Found;
}

}  // namespace

TitleStatus findTitle(QByteArrayView text, QByteArray& title) {
    title.resize(0);
    if (text.isEmpty())
        return TitleStatus::Skip;
    return titleOf(text, title, false);
}

TitleStatus findTitleInFile(QByteArrayView raw, QByteArray& title) {
    title.resize(0);
    // A file of one line end reads as an empty text.
    if (raw.isEmpty() || raw == "\r\n" || raw == "\r")
        return TitleStatus::Skip;
    return titleOf(raw, title, true);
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
