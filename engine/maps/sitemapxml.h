#pragma once
// The site map that search engines read: sitemap.xml in the Sitemaps 0.9
// form. One <url> per page, its <loc> the site address followed by the
// page's path, escaped so that every <loc> is a valid absolute URL whatever
// the name holds. A map above the protocol's limits is split into
// sitemap1.xml, sitemap2.xml, ... listed by an index in sitemap.xml.

#include "engine/files/fileio.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>

namespace verdaks::sitemapxml {

// The value of siteMapFormat that chooses this format.
inline constexpr int kFormat = 2;

// The protocol's limits for one file.
struct Limits {
    int maxUrls = 50000;
    qint64 maxBytes = 52428800;  // 50 MB, uncompressed
};

// The limits a run uses: the protocol's, unless a test asks for smaller
// ones to see a split without writing fifty thousand pages.
Limits runLimits();
void setRunLimits(const Limits& limits);

// A <loc> must be shorter than this many characters.
inline constexpr int kMaxLocLength = 2048;

// The site address in the form that starts every <loc> (host in its ASCII
// form, the path percent-escaped), or nothing, with problem set to the
// Russian reason, when it is not an absolute http or https address ending
// with "/".
std::optional<QByteArray> checkedAddress(const QString& address, QString* problem);

// The message of a run stopped at the site address.
QString addressErrorText(const QString& address, const QString& problem);

// A page's path relative to the site address, given as UTF-8 bytes, with
// every byte that may not stand in a URL path percent-escaped; "/" stays
// a separator.
QByteArray escapePath(QByteArrayView utf8);

// The text with & < > ' " written as entity references.
QByteArray escapeXml(QByteArrayView text);

// W3C date and time to the second, with the zone of the time given:
// 2026-12-13T16:39:04+03:00, and +00:00 for UTC as in the protocol's own
// examples.
QByteArray w3cDateTime(const QDateTime& time);

// When the file at path was last modified, in UTC (invalid if unknown). A
// page's <lastmod> is written in UTC: the same map wherever it is made.
QDateTime modifiedUtc(const QString& path);

// Collects the pages of one map in list order and lays out its files.
class Builder {
public:
    explicit Builder(QByteArray address, Limits limits = {});

    // Adds the page at path (relative to the site address, '/' between
    // folders); an invalid time leaves out its <lastmod>. False when the
    // page's address would be too long for the protocol: it is left out.
    bool add(const QString& path, const QDateTime& modified);

    int pages() const { return pages_; }

    struct File {
        QString name;
        QByteArray bytes;
    };
    // One sitemap.xml, or the parts and then their index sitemap.xml, whose
    // entries carry written as their <lastmod>. Empty when no page was added.
    QList<File> files(const QDateTime& written) const;

private:
    void startPart();

    QByteArray address_;
    Limits limits_;
    QList<QByteArray> parts_;  // the <url> entries of each part
    QList<int> partPages_;
    int pages_ = 0;
};

// Pages left out of the map and why.
struct LeftOut {
    int empty = 0;    // files of no bytes, as in the other formats
    int tooLong = 0;  // the address would exceed the protocol's length
    int unread = 0;   // the file could not be read (named in the failures)
};

struct Written {
    QString mapPath;  // sitemap.xml, or the file that failed
    int files = 0;    // files of pages: 1, or the parts behind an index
    fileio::Error error;
    QStringList removed;  // the parts of the earlier map that went, by name
};

// The parts an earlier map of this program left in folder, by name: those
// its index sitemap.xml (this program's index, exactly as it writes one)
// names as sitemap1.xml, sitemap2.xml, ... beside it, where each is still a
// regular file that begins as this program's part for the same address
// does. Nothing else is taken for one: a user's own file of such a name,
// named by no index of ours, or holding something else, is never one.
QStringList earlierParts(const QString& folder);

// Writes the map's files into folder (ending with its separator), each
// safely; the index last, so that it never lists a part that is missing.
// Then the parts of an earlier map (earlierParts, looked at before the
// write) that the new map no longer names are removed, so that a shrunk
// site leaves no stale part to be uploaded; a part that cannot be removed
// is told to failed and left. write and remove, when given, write and
// remove each file instead of a plain safe write and removal.
using FileWriter = std::function<fileio::Error(const QString& path, QByteArrayView bytes)>;
using FileRemover = std::function<fileio::Error(const QString& path)>;
using RemovalFailed = std::function<void(const QString& path, const fileio::Error& error)>;
Written writeMap(const QString& folder, const Builder& builder, const QDateTime& written,
                 const FileWriter& write = {}, const FileRemover& remove = {},
                 const RemovalFailed& failed = {});

// The summary of a run that wrote the map: n entries in File1, s selected.
QString summaryText(const Written& map, int n, int s, int pages, const LeftOut& leftOut);

// The message when no page is left to map.
QString nothingToMapText(int s, const LeftOut& leftOut);

}  // namespace verdaks::sitemapxml
