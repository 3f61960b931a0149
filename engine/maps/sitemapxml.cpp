/*
 * Builds an XML site map in the sitemaps protocol format and the report about it. checkedAddress
 * turns the user's site address into its encoded form. A Builder made with that address takes each
 * page's path and time through add and spreads the url entries over parts under its limits; files
 * then gives either one sitemap.xml, or numbered parts plus an index named sitemap.xml. writeMap
 * first finds the parts an earlier index of the same exact frame named, writes the new files, and
 * only then removes earlier parts the new map no longer has.
 */
#include "engine/maps/sitemapxml.h"

#include "engine/files/fileio.h"
#include "engine/files/filename.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace verdaks::sitemapxml {
namespace {

// Shared by runLimits and setRunLimits: it holds whatever was last set, else a default-constructed
// Limits.
Limits g_runLimits;

// Besides the unreserved characters, what stands for itself in a URL path:
// the sub-delimiters, ":" and "@", and "/" between folders.
const char kKeptInPath[] = "!$&'()*+,;=:@/";

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const char kUrlsetOpen[] = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n";
const char kUrlsetClose[] = "</urlset>\r\n";
const char kIndexOpen[] = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n";
const char kIndexClose[] = "</sitemapindex>\r\n";

// tag is "url" or "sitemap"; loc is XML-escaped here, and lastmod is left out entirely when empty.
// ourIndex and ourPart recognise files of ours by this exact indentation and CR LF layout.
QByteArray entry(const char* tag, QByteArrayView loc, QByteArrayView lastmod) {
    QByteArray e;
    e.reserve(64 + loc.size() * 2);
    e += "  <";
    e += tag;
    e += ">\r\n    <loc>";
    e += escapeXml(loc);
    e += "</loc>\r\n";
    if (!lastmod.isEmpty()) {
        e += "    <lastmod>";
        e += lastmod;
        e += "</lastmod>\r\n";
    }
    e += "  </";
    e += tag;
    e += ">\r\n";
    return e;
}

// Parts are numbered from 1, so partName(2) is "sitemap2.xml".
QString partName(int k) { return QStringLiteral("sitemap%1.xml").arg(k); }

// A count with one blank before it, the place of a sign, as in every summary.
QString num(int v) { return QStringLiteral(" ") + QString::number(v); }

// A reason gets a line only when its count is nonzero. The length shown is kMaxLocLength - 1
// because Builder::add rejects a loc of kMaxLocLength bytes or more.
QStringList leftOutLines(const LeftOut& l) {
    QStringList lines;
    if (l.empty)
        lines << QStringLiteral("      пустые файлы - ") + num(l.empty);
    if (l.tooLong)
        lines << QStringLiteral("      адрес страницы длиннее %1 знаков - ").arg(kMaxLocLength - 1) +
                     num(l.tooLong);
    if (l.unread)
        lines << QStringLiteral("      файл не удалось прочитать - ") + num(l.unread);
    return lines;
}

// Files of ours are told by their exact frame: a look at the start of a part
// is enough, and an index is never larger than the protocol allows.
constexpr qsizetype kPartLook = 4096;
constexpr qsizetype kIndexLook = 52428800 + 4096;

// The escaped address an index of ours names its parts under, and how many
// it names; nothing when bytes are not such an index.
std::optional<std::pair<QByteArray, int>> ourIndex(QByteArrayView bytes) {
    // The exact head and closing tag must frame the bytes, and each entry must begin exactly where
    // the previous one ended.
    const QByteArray open = QByteArray(kHead) + kIndexOpen;
    const QByteArrayView close(kIndexClose);
    if (!bytes.startsWith(open) || !bytes.endsWith(close))
        return std::nullopt;
    const QByteArrayView entryOpen("  <sitemap>\r\n    <loc>"), entryClose("  </sitemap>\r\n");
    const qsizetype end = bytes.size() - close.size();
    QByteArray prefix;
    int count = 0;
    for (qsizetype at = open.size(); at < end;) {
        if (!bytes.sliced(at, end - at).startsWith(entryOpen))
            return std::nullopt;
        at += entryOpen.size();
        const qsizetype locEnd = bytes.indexOf("</loc>", at);
        // Whatever stands between "</loc>" and the entry's close, such as a lastmod, is not
        // checked.
        const qsizetype next = locEnd < 0 ? -1 : bytes.indexOf(entryClose, locEnd);
        if (next < 0 || next + entryClose.size() > end)
            return std::nullopt;
        const QByteArray name = '/' + partName(count + 1).toLatin1();
        const QByteArrayView loc = bytes.sliced(at, locEnd - at);
        if (!loc.endsWith(name) || (count > 0 && loc.chopped(name.size() - 1) != prefix))
            return std::nullopt;
        prefix = loc.chopped(name.size() - 1).toByteArray();
        ++count;
        at = next + entryClose.size();
    }
    // An index with no entries is not taken as ours.
    if (count == 0)
        return std::nullopt;
    return std::pair(prefix, count);
}

// Whether the file at path is a part of ours under the escaped address.
bool ourPart(const QString& path, QByteArrayView address) {
    const QFileInfo info(path);
    QByteArray start;
    // A symbolic link, a non-file or a failed read counts as not ours, so that file is never
    // removed. Only the first kPartLook bytes are read.
    if (info.isSymLink() || !info.isFile() || fileio::readWholeFile(path, start, nullptr, kPartLook))
        return false;
    const QByteArray frame = QByteArray(kHead) + kUrlsetOpen + "  <url>\r\n    <loc>";
    // The part's first loc must begin with the address the index named, so parts made for another
    // site address are left alone.
    return start.startsWith(frame) && QByteArrayView(start).sliced(frame.size()).startsWith(address);
}

}  // namespace

Limits runLimits() { return g_runLimits; }
void setRunLimits(const Limits& limits) { g_runLimits = limits; }

std::optional<QByteArray> checkedAddress(const QString& address, QString* problem) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (address.trimmed().isEmpty())
        *problem = QStringLiteral("адрес не указан");
    else if (!url.isValid() || address.contains(u' ') || address != address.trimmed())
        *problem = QStringLiteral("адрес записан с ошибкой");
    else if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        *problem = QStringLiteral("адрес должен начинаться с http:// или https:// и имени сайта");
    else if (url.hasQuery() || url.hasFragment())
        *problem = QStringLiteral("в адресе не должно быть знаков ? и #");
    else if (!address.endsWith(u'/'))
        *problem = QStringLiteral("адрес должен заканчиваться знаком /");
    else
        return url.toEncoded(QUrl::FullyEncoded);
    return std::nullopt;
}

QString addressErrorText(const QString& address, const QString& problem) {
    return QStringLiteral("Карта sitemap.xml не создана: неверный адрес сайта \"") + address +
           QStringLiteral("\"\r\n(") + problem +
           QStringLiteral(
               ").\r\n\r\nВведите адрес своего сайта в формате\r\nhttp://адрес/ или https://адрес/");
}

// Unreserved characters are kept as well, so "a b/c.html" becomes "a%20b/c.html"; bytes above 127
// are escaped.
QByteArray escapePath(QByteArrayView utf8) { return utf8.toByteArray().toPercentEncoding(kKeptInPath); }

// Only the five markup characters are replaced; every other byte, including those of UTF-8
// sequences, is copied unchanged.
QByteArray escapeXml(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

QByteArray w3cDateTime(const QDateTime& time) {
    // Written out by hand: a format string is parsed again at every call,
    // and a map has a time for every page.
    const int offset = time.offsetFromUtc();
    // Converting to the time's own offset keeps its wall-clock time and ties the printed offset to
    // the one read here.
    const QDateTime at = time.toOffsetFromUtc(offset);
    const QDate d = at.date();
    const QTime t = at.time();
    char text[32];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second());
    // The offset is in seconds and its sign is written separately. 10800 gives "+03:00", -16200
    // gives 270 minutes and "-04:30", and UTC gives "+00:00"; leftover seconds are dropped.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    n += std::snprintf(text + n, sizeof text - size_t(n), "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                       minutes % 60);
    return QByteArray(text, n);
}

QDateTime modifiedUtc(const QString& path) { return fileio::modifiedUtc(path); }

Builder::Builder(QByteArray address, Limits limits) : address_(std::move(address)), limits_(limits) {}

void Builder::startPart() {
    parts_.append(QByteArray());
    partPages_.append(0);
}

// Returns false and adds nothing when the loc would be too long. The loc is the site address
// followed by the path, percent-escaped as UTF-8.
bool Builder::add(const QString& path, const QDateTime& modified) {
    const QByteArray loc = address_ + escapePath(path.toUtf8());
    if (loc.size() >= kMaxLocLength)
        return false;
    const QByteArray e = entry("url", loc, modified.isValid() ? w3cDateTime(modified) : QByteArray());
    // These are the bytes every part carries besides its entries; sizeof counts the trailing NUL,
    // hence the minus ones.
    const qint64 frame = qint64(sizeof kHead - 1 + sizeof kUrlsetOpen - 1 + sizeof kUrlsetClose - 1);
    // A new part starts when there is none yet, when the last part holds maxUrls entries, or when
    // this entry would push it past maxBytes. An entry larger than maxBytes by itself still goes
    // into a fresh part of its own.
    if (parts_.isEmpty() || partPages_.last() >= limits_.maxUrls ||
        (partPages_.last() > 0 && frame + parts_.last().size() + e.size() > limits_.maxBytes))
        startPart();
    parts_.last() += e;
    ++partPages_.last();
    ++pages_;
    return true;
}

// With one part, the urlset itself is sitemap.xml. With several, sitemap1.xml to sitemapN.xml come
// first and the index comes last as sitemap.xml, stamped with written for every part. With no
// parts the list is empty.
QList<Builder::File> Builder::files(const QDateTime& written) const {
    QList<File> out;
    if (parts_.size() == 1) {
        // The parentheses make the first + join a char array with a QByteArray, since two char
        // arrays cannot be added.
        out.append({QStringLiteral("sitemap.xml"), kHead + (kUrlsetOpen + parts_[0]) + kUrlsetClose});
        return out;
    }
    if (parts_.isEmpty())
        return out;
    QByteArray index = QByteArray(kHead) + kIndexOpen;
    const QByteArray stamp = w3cDateTime(written);
    for (qsizetype k = 0; k < parts_.size(); ++k) {
        const QString name = partName(int(k) + 1);
        out.append({name, kHead + (kUrlsetOpen + parts_[k]) + kUrlsetClose});
        index += entry("sitemap", QByteArray(address_ + name.toLatin1()), stamp);
    }
    index += kIndexClose;
    out.append({QStringLiteral("sitemap.xml"), index});
    return out;
}

// Empty when sitemap.xml cannot be read, is not an index of ours, or names no part. A part is
// listed only if its own file also looks like ours.
QStringList earlierParts(const QString& folder) {
    QByteArray index;
    if (fileio::readWholeFile(folder + QStringLiteral("sitemap.xml"), index, nullptr, kIndexLook))
        return {};
    const std::optional<std::pair<QByteArray, int>> ours = ourIndex(index);
    QStringList parts;
    for (int k = 1; ours && k <= ours->second; ++k)
        if (ourPart(folder + partName(k), ours->first))
            parts << partName(k);
    return parts;
}

Written writeMap(const QString& folder, const Builder& builder, const QDateTime& written,
                 const FileWriter& write, const FileRemover& remove, const RemovalFailed& failed) {
    Written w;
    // Read before writing, because writing replaces sitemap.xml, the old index these names come
    // from.
    const QStringList earlier = earlierParts(folder);
    const QList<Builder::File> files = builder.files(written);
    // Counts the files holding pages: the single sitemap.xml, or every part without the index.
    w.files = files.size() == 1 ? 1 : int(files.size()) - 1;
    for (const Builder::File& f : files) {
        w.mapPath = folder + f.name;
        const QByteArrayView bytes(f.bytes);
        // A null write or remove falls back to the fileio functions. On the first failed write,
        // w.error is set and w.mapPath names the failing file; otherwise mapPath ends on
        // sitemap.xml, the last file written.
        if ((w.error = write ? write(w.mapPath, bytes) : fileio::writeFileSafely(w.mapPath, {bytes})))
            return w;
    }
    // Only once the new map stands: a map that failed leaves the old parts.
    for (const QString& name : earlier) {
        // A name the new map also uses was just overwritten, not left over.
        if (std::any_of(files.begin(), files.end(), [&](const Builder::File& f) { return f.name == name; }))
            continue;
        const QString path = folder + name;
        // A failed removal goes to failed, if given, and is left out of removed.
        if (fileio::Error e = remove ? remove(path) : fileio::removeFile(path)) {
            if (failed)
                failed(path, e);
        } else {
            w.removed << name;
        }
    }
    return w;
}

// n is the files in the folder, s those chosen and pages those in the map; s - pages is shown as
// the number left out, followed by one line for each nonzero reason.
QString summaryText(const Written& map, int n, int s, int pages, const LeftOut& leftOut) {
    QStringList lines = {QStringLiteral("Карта сайта создана в файле \"") + map.mapPath + u'"',
                         QStringLiteral("   всего файлов в папке - ") + num(n),
                         QStringLiteral("   из них выбрано - ") + num(s),
                         QStringLiteral("   в карте страниц - ") + num(pages)};
    const QStringList why = leftOutLines(leftOut);
    if (!why.isEmpty())
        lines << QStringLiteral("   не вошли в карту - ") + num(s - pages) + u':' << why;
    if (map.files > 1)
        lines << QStringLiteral("   страницы записаны в файлы sitemap1.xml - sitemap%1.xml,").arg(map.files)
              << QStringLiteral("   а в файле sitemap.xml - их список");
    if (!map.removed.isEmpty())
        lines << QStringLiteral("   удалены части прежней карты, которых нет в новой - ") +
                     num(int(map.removed.size())) + QStringLiteral(": ") +
                     map.removed.join(QStringLiteral(", "));
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Unlike summaryText, the lines end without a final CR LF.
QString nothingToMapText(int s, const LeftOut& leftOut) {
    QStringList lines = {QStringLiteral("Карта sitemap.xml не создана: ни одна из выбранных страниц"),
                         QStringLiteral("не может войти в карту."),
                         QStringLiteral("   выбрано файлов - ") + num(s)};
    lines << leftOutLines(leftOut);
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace verdaks::sitemapxml
