#include "engine/maps/sitemapentries.h"

#include "engine/files/filename.h"
#include "engine/maps/sitemap.h"

#include <optional>

namespace verdaks {

namespace {

// A file name as the map holds it: its own bytes where the map's encoding
// has its characters, else a percent-escaped UTF-8 link.
QByteArray mapName(const QString& entry, PageEncoding e) {
    const QString name = filename::shown(entry);
    if (std::optional<QByteArray> exact = encodeExactly(name, e))
        return *exact;
    return name.toUtf8().toPercentEncoding("/!$&'()*+,;=:@~");
}

}  // namespace

// The map's encoding: the one its header declares, else the one most of
// its pages have (Windows-1251 on a tie with it, as before).
PageEncoding SiteMapEntries::mapEncoding(const QString& header, bool* declared) const {
    *declared = false;
    if (std::optional<PageEncoding> e = declaredEncoding(header.toUtf8())) {
        *declared = true;
        return *e;
    }
    PageEncoding best = PageEncoding::Windows1251;
    for (int e = 0; e < kPageEncodingCount; ++e)
        if (encodingCounts_[size_t(e)] > encodingCounts_[size_t(best)])
            best = PageEncoding(e);
    return best;
}

QByteArray SiteMapEntries::lines(bool html, PageEncoding e, const QByteArray& address) const {
    QByteArray mapLines;
    for (const Entry& m : entries_) {
        const QByteArray name = mapName(m.fileName, e);
        if (!html) {
            mapLines += address + name + "\r\n";
            continue;
        }
        QByteArray title;
        if (!m.usable)
            title = encodePage(filename::shown(m.fileName), e, Missing::Reference);
        else if (m.encoding == e)
            title = m.title;
        else
            title = encodePage(decodePage(m.title, m.encoding), e, Missing::Reference);
        mapLines += siteMapLine(address, name, title);
    }
    return mapLines;
}

QByteArray SiteMapEntries::bytes(bool html, const QString& header, const QString& footer,
                                 const QString& siteAddress) const {
    bool declared = false;
    const PageEncoding e = mapEncoding(html ? header : QString(), &declared);
    const QByteArray address = encodePage(siteAddress, e, html ? Missing::Reference : Missing::Question);
    if (!html)
        return address + "\r\n" + lines(html, e, address);
    QByteArray head = encodePage(header, e, Missing::Reference);
    // A map in another encoding than the sites of old says which.
    if (!declared && e != PageEncoding::Windows1251) {
        const qsizetype at = head.toLower().indexOf("<head>");
        if (at >= 0)
            head.insert(at + 6, "<meta charset=\"" + encodingName(e) + "\">");
    }
    return head + lines(html, e, address) + encodePage(footer, e, Missing::Reference);
}

}  // namespace verdaks
