#include "sitemap.h"

#include "cp1251.h"

#include <cstring>

namespace verdaks {
namespace {

// Whether byte i of text is half of a CR LF pair: the line ends that are
// taken out before the title is looked for. A CR without LF stays.
inline bool inLineEnd(const char* p, qsizetype n, qsizetype i) {
    return (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') || (p[i] == '\n' && i > 0 && p[i - 1] == '\r');
}

struct TagAt {
    qsizetype start = -1;  // the "<"
    qsizetype end = -1;    // just past the last byte of the tag
};

// The first place at or after from where tag (lower-case ASCII, beginning
// with "<") stands, without regard to case and as if the CR LF pairs were
// not there. The pairs are skipped rather than taken out, so the page is
// never copied: the title usually stands near its beginning.
TagAt findTag(QByteArrayView text, const char* tag, qsizetype tagLength, qsizetype from) {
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
            while (k < n && inLineEnd(p, n, k))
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

}  // namespace

TitleStatus findTitle(QByteArrayView text, QByteArray& scratch, QByteArray& title) {
    Q_UNUSED(scratch);
    title.resize(0);
    if (text.isEmpty())
        return TitleStatus::Skip;
    const TagAt open = findTag(text, "<title>", 7, 0);
    if (open.start < 0)
        return TitleStatus::Missing;
    const TagAt close = findTag(text, "</title>", 8, open.start);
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
            if (inLineEnd(p, n, i))
                i += 2;  // the LF of the pair is inside too: the close tag begins with "<"
            else
                title.append(p[i++]);
        }
    }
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
