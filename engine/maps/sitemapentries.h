#pragma once
// The entries of a site map page (sitemap.html) or URL list (urllist.txt)
// as a run collects them, page by page, and the map's bytes made of them
// at the end.

#include "engine/text/pageencoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

namespace verdaks {

class SiteMapEntries {
public:
    // Every page read counts towards the map's encoding.
    void count(PageEncoding encoding) { ++encodingCounts_[size_t(encoding)]; }
    // The page fileName (a File1 entry), with its title in its own
    // encoding; without a usable title its name stands for it.
    void add(const QString& fileName, const QByteArray& title, PageEncoding encoding, bool usable) {
        entries_.append({fileName, title, encoding, usable});
    }
    // The map: html, the page with its header and footer (the site map's
    // texts), else the URL list; each entry's address begins with siteAddress.
    QByteArray bytes(bool html, const QString& header, const QString& footer, const QString& siteAddress) const;

private:
    PageEncoding mapEncoding(const QString& header, bool* declared) const;
    QByteArray lines(bool html, PageEncoding e, const QByteArray& address) const;

    struct Entry {
        QString fileName;
        QByteArray title;  // in the page's encoding
        PageEncoding encoding;
        bool usable;
    };
    QList<Entry> entries_;
    std::array<int, kPageEncodingCount> encodingCounts_{};
};

}  // namespace verdaks
