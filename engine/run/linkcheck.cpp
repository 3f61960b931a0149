#include "engine/run/linkcheck.h"

#include "engine/files/fileio.h"
#include "engine/files/filename.h"
#include "engine/text/cp1251.h"
#include "engine/text/linediff.h"
#include "engine/text/textkind.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_map>

namespace verdaks::linkcheck {

QString kindWord(Kind kind) {
    switch (kind) {
    case Kind::InOrder: return QStringLiteral("ok");
    case Kind::CaseOnly: return QStringLiteral("case-only");
    case Kind::Broken: return QStringLiteral("broken");
    case Kind::Outside: return QStringLiteral("outside");
    case Kind::NoAnchor: return QStringLiteral("anchor");
    case Kind::External: return QStringLiteral("external");
    }
    return {};
}

QString kindText(Kind kind) {
    switch (kind) {
    case Kind::InOrder: return QStringLiteral("в порядке");
    case Kind::CaseOnly: return QStringLiteral("только другой регистр букв");
    case Kind::Broken: return QStringLiteral("нет такого файла");
    case Kind::Outside: return QStringLiteral("ведёт за пределы сайта");
    case Kind::NoAnchor: return QStringLiteral("нет такого якоря");
    case Kind::External: return QStringLiteral("внешний адрес");
    }
    return {};
}

int Counts::problems() const {
    return byKind[size_t(Kind::CaseOnly)] + byKind[size_t(Kind::Broken)] + byKind[size_t(Kind::Outside)] +
           byKind[size_t(Kind::NoAnchor)];
}

// ---------------------------------------------------------------------------
// The scan of a page's tags.

namespace {

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether bytes are the ASCII word lower, in any case (the length first:
// most attributes are no word of ours).
template <size_t N>
bool equalsLower(QByteArrayView bytes, const char (&lower)[N]) {
    if (size_t(bytes.size()) != N - 1)
        return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (lowerAscii(static_cast<unsigned char>(bytes[qsizetype(i)])) != static_cast<unsigned char>(lower[i]))
            return false;
    return true;
}

// Line numbers of positions met in increasing order.
class LineCounter {
public:
    explicit LineCounter(QByteArrayView text) : p_(text.data()), n_(text.size()) {}
    // Each LF ends a line, and each CR that no LF follows; jumping from
    // one to the next, as lines are long beside the bytes that end them.
    int lineAt(qsizetype pos) {
        pos = std::min(pos, n_);
        if (pos <= at_)
            return line_;
        for (const char* q = p_ + at_;
             (q = static_cast<const char*>(std::memchr(q, '\n', size_t(p_ + pos - q)))); ++q)
            ++line_;
        for (const char* q = p_ + at_;
             (q = static_cast<const char*>(std::memchr(q, '\r', size_t(p_ + pos - q)))); ++q)
            if (q + 1 >= p_ + n_ || q[1] != '\n')
                ++line_;
        at_ = pos;
        return line_;
    }

private:
    const char* p_;
    qsizetype n_;
    qsizetype at_ = 0;
    int line_ = 1;
};

// Where the text of a raw-text element (script, style) ends: at its end tag.
template <size_t N>
qsizetype rawTextEnd(QByteArrayView page, qsizetype from, const char (&name)[N]) {
    const qsizetype length = qsizetype(N - 1);
    for (qsizetype i = from; i < page.size(); ++i) {
        const void* lt = std::memchr(page.data() + i, '<', size_t(page.size() - i));
        if (!lt)
            return page.size();
        i = static_cast<const char*>(lt) - page.data();
        if (i + 2 + length <= page.size() && page[i + 1] == '/' && equalsLower(page.sliced(i + 2, length), name))
            return i;
    }
    return page.size();
}

class TagScanner {
public:
    explicit TagScanner(QByteArrayView page) : page_(page), n_(page.size()), lines_(page) {}

    PageScan scan() {
        qsizetype i = 0;
        while (i < n_) {
            const void* lt = std::memchr(page_.data() + i, '<', size_t(n_ - i));
            if (!lt)
                break;
            i = static_cast<const char*>(lt) - page_.data();
            i = afterMarkup(i);
        }
        return std::move(out_);
    }

private:
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(page_[i]); }

    // From a "<" to the position after what it begins.
    qsizetype afterMarkup(qsizetype i) {
        if (page_.sliced(i).startsWith("<!--")) {
            const qsizetype end = page_.indexOf("-->", i + 4);
            return end < 0 ? n_ : end + 3;
        }
        if (i + 1 >= n_)
            return n_;
        const unsigned char c = at(i + 1);
        if (c == '/' || c == '!' || c == '?') {
            const qsizetype end = page_.indexOf('>', i + 1);
            return end < 0 ? n_ : end + 1;
        }
        if (!((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            return i + 1;
        return afterTag(i + 1);
    }

    qsizetype afterTag(qsizetype i) {
        const qsizetype nameFrom = i;
        while (i < n_ && !isBlank(at(i)) && at(i) != '>' && at(i) != '/')
            ++i;
        const QByteArrayView name = page_.sliced(nameFrom, i - nameFrom);
        const bool isA = equalsLower(name, "a"), isBase = equalsLower(name, "base");
        while (i < n_) {
            while (i < n_ && (isBlank(at(i)) || at(i) == '/'))
                ++i;
            if (i >= n_ || at(i) == '>')
                break;
            const qsizetype attrFrom = i;
            while (i < n_ && !isBlank(at(i)) && at(i) != '>' && at(i) != '=' && (at(i) != '/' || i == attrFrom))
                ++i;
            const QByteArrayView attr = page_.sliced(attrFrom, i - attrFrom);
            qsizetype j = i;
            while (j < n_ && isBlank(at(j)))
                ++j;
            if (j >= n_ || at(j) != '=')
                continue;
            ++j;
            while (j < n_ && isBlank(at(j)))
                ++j;
            qsizetype from = j, to;
            if (j < n_ && (at(j) == '"' || at(j) == '\'')) {
                from = j + 1;
                const qsizetype close = page_.indexOf(page_[j], from);
                to = close < 0 ? n_ : close;
                i = close < 0 ? n_ : close + 1;
            } else {
                to = j;
                while (to < n_ && !isBlank(at(to)) && at(to) != '>')
                    ++to;
                i = to;
            }
            take(attr, LinkSpan{from, to, 0}, isA, isBase);
        }
        const qsizetype end = i < n_ ? i + 1 : n_;
        if (equalsLower(name, "script"))
            return rawTextEnd(page_, end, "script");
        if (equalsLower(name, "style"))
            return rawTextEnd(page_, end, "style");
        return end;
    }

    void take(QByteArrayView attr, LinkSpan span, bool isA, bool isBase) {
        const auto lined = [&] {
            span.line = lines_.lineAt(span.from);
            return span;
        };
        if (equalsLower(attr, "id") || (isA && equalsLower(attr, "name"))) {
            out_.anchors.append(lined());
            return;
        }
        const bool link = equalsLower(attr, "href") || equalsLower(attr, "src") ||
                          equalsLower(attr, "background") || equalsLower(attr, "action") ||
                          equalsLower(attr, "tppabs");
        if (!link)
            return;
        if (isBase && equalsLower(attr, "href")) {
            if (!out_.base)
                out_.base = lined();
            return;
        }
        out_.links.append(lined());
    }

    QByteArrayView page_;
    qsizetype n_;
    LineCounter lines_;
    PageScan out_;
};

}  // namespace

PageScan scanPage(QByteArrayView page) { return TagScanner(page).scan(); }

QByteArray scannable(QByteArrayView raw, bool* utf16) {
    const Utf16 order = utf16Mark(raw);
    *utf16 = order != Utf16::None;
    if (!*utf16)
        return QByteArray::fromRawData(raw.data(), raw.size());
    return utf16ToUtf8(raw.sliced(2), order, false).value_or(QByteArray());
}

// ---------------------------------------------------------------------------
// A link's value as text.

namespace {

// Named references a link may hold; numeric ones are read whole.
const std::pair<const char*, char16_t> kNamed[] = {{"amp", u'&'},  {"lt", u'<'},    {"gt", u'>'},
                                                   {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00A0'}};

int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString decodeReferences(const QString& text) {
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        qsizetype j = i + 1;
        if (j < text.size() && text[j] == u'#') {
            const bool hex = j + 1 < text.size() && (text[j + 1] == u'x' || text[j + 1] == u'X');
            qsizetype k = j + (hex ? 2 : 1);
            const qsizetype digits = k;
            char32_t value = 0;
            while (k < text.size() && k - digits < 8) {
                const int d = hexDigit(text[k].unicode());
                if (d < 0 || (!hex && d > 9))
                    break;
                value = value * (hex ? 16 : 10) + char32_t(d);
                ++k;
            }
            if (k > digits && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                out += QString::fromUcs4(&value, 1);
                i = k < text.size() && text[k] == u';' ? k : k - 1;
                continue;
            }
        } else {
            bool named = false;
            for (const auto& [name, ch] : kNamed) {
                const QLatin1StringView n(name);
                if (QStringView(text).sliced(j).startsWith(n)) {
                    out += QChar(ch);
                    const qsizetype end = j + n.size();
                    i = end < text.size() && text[end] == u';' ? end : end - 1;
                    named = true;
                    break;
                }
            }
            if (named)
                continue;
        }
        out += text[i];
    }
    return out;
}

// Bytes a server gets from a percent-escape, as a file name reads them:
// UTF-8 where they are, else Windows-1251 (the rule of names on disk).
QString nameFromBytes(QByteArrayView bytes) {
    return isValidUtf8(bytes) ? decodeUtf8(bytes) : cp1251::decode(bytes);
}

QString decodePercent(const QString& text) {
    if (!text.contains(u'%'))
        return text;
    QString out;
    QByteArray run;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'%' && i + 2 < text.size() && hexDigit(text[i + 1].unicode()) >= 0 &&
            hexDigit(text[i + 2].unicode()) >= 0) {
            run += char(hexDigit(text[i + 1].unicode()) * 16 + hexDigit(text[i + 2].unicode()));
            i += 3;
            continue;
        }
        if (!run.isEmpty()) {
            out += nameFromBytes(run);
            run.clear();
        }
        out += text[i++];
    }
    if (!run.isEmpty())
        out += nameFromBytes(run);
    return out;
}

// A piece of a link's value as the browser reads it: line breaks and tabs
// dropped, references and escapes decoded, other bytes in the page's
// encoding.
QString valueText(QByteArrayView raw, PageEncoding encoding) {
    // Most parts of a path are plain ASCII, the same in every encoding a
    // page is read in: taken as they are.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return c > ' ' && c < 0x7f && c != '%' && c != '&'; }))
        return QString::fromLatin1(raw);
    QByteArray kept;
    kept.reserve(raw.size());
    for (char c : raw)
        if (c != '\n' && c != '\r' && c != '\t')
            kept += c;
    return decodePercent(decodeReferences(decodePage(kept, encoding)));
}

bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The value without the blanks and control characters a browser strips
// at its ends.
std::pair<qsizetype, qsizetype> trimmed(QByteArrayView page, const LinkSpan& span) {
    qsizetype from = span.from, to = span.to;
    while (from < to && isControlOrBlank(page[from]))
        ++from;
    while (to > from && isControlOrBlank(page[to - 1]))
        --to;
    return {from, to};
}

// The character reference at v[i] ("&#9;", "&#x6A;", "&amp;"), read as
// decodeReferences reads it: its character and length, or 0.
qsizetype referenceAt(QByteArrayView v, qsizetype i, char32_t* ch) {
    qsizetype j = i + 1;
    if (j < v.size() && v[j] == '#') {
        const bool hex = j + 1 < v.size() && (v[j + 1] == 'x' || v[j + 1] == 'X');
        qsizetype k = j + (hex ? 2 : 1);
        const qsizetype digits = k;
        char32_t value = 0;
        while (k < v.size() && k - digits < 8) {
            const int d = hexDigit(char16_t(static_cast<unsigned char>(v[k])));
            if (d < 0 || (!hex && d > 9))
                break;
            value = value * (hex ? 16 : 10) + char32_t(d);
            ++k;
        }
        if (k == digits || value == 0 || value > 0x10FFFF)
            return 0;
        *ch = value;
        return (k < v.size() && v[k] == ';' ? k + 1 : k) - i;
    }
    for (const auto& [name, c] : kNamed) {
        const QByteArrayView n(name);
        if (v.sliced(j).startsWith(n)) {
            *ch = c;
            const qsizetype end = j + n.size();
            return (end < v.size() && v[end] == ';' ? end + 1 : end) - i;
        }
    }
    return 0;
}

// Whether the value is an address of another scheme ("http:", "mailto:")
// or of another host ("//host"), read as a browser reads it: references
// decoded, tabs and line breaks dropped ("java&#9;script:"), and "\" taken
// for "/" ("/\host"). Only the start is read, however long the value.
bool isExternal(QByteArrayView v) {
    qsizetype i = 0;
    const auto next = [&]() -> char32_t {
        while (i < v.size()) {
            char32_t c = static_cast<unsigned char>(v[i]);
            qsizetype length = 1;
            if (c == '&')
                length = std::max<qsizetype>(1, referenceAt(v, i, &c));
            i += length;
            if (c != '\t' && c != '\n' && c != '\r')
                return c;
        }
        return 0;
    };
    const auto slash = [](char32_t c) { return c == '/' || c == '\\'; };
    const auto letter = [](char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    const char32_t first = next();
    if (slash(first))
        return slash(next());
    if (!letter(first))
        return false;
    for (;;) {
        const char32_t c = next();
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return c == ':';
    }
}

QString foldedName(const QString& name) { return name.toCaseFolded(); }

}  // namespace

// ---------------------------------------------------------------------------
// The site's folders.

struct Site::Impl {
    using Type = fileio::EntryKind;
    struct Entry {
        QString name;
        Type type;
    };
    // A real folder of the site, remembered once however many paths lead to
    // it (folder links that loop make endless paths to a few folders).
    struct Folder {
        QString path;  // how it was first reached, relative to the site: "" or ending with "/"
        std::vector<Entry> entries;
        QHash<QString, int> exact;
        QHash<QString, int> folded;  // the first entry, in name order, of each folded name
        std::vector<Folder*> into;   // the folder each entry leads to, once looked at
    };

    QString root;  // ends with "/"
    QByteArray realRoot;
    std::unordered_map<fileio::FileId, std::unique_ptr<Folder>, fileio::FileIdHash> folders;
    Folder* top = nullptr;
    std::unique_ptr<Folder> unreadable;  // the top where it is no folder
    // The ids and names of pages that links with "#" lead to.
    std::unordered_map<QString, QSet<QString>> anchors;
    // Resolved links, by the folder they are resolved from and their value.
    struct Resolution {
        Kind kind;
        QString path;      // relative to the site through its real folders; a folder's index page
        QString fragment;  // decoded; empty without "#"
        bool hasFragment;
        QString exact;
        QList<Fix> fixes;      // relative to the value's start
        QList<Fix> baseFixes;  // in the page's <base href>, relative to its start
    };
    QHash<QByteArray, Resolution> resolved;
    // What the cache holds, roughly in bytes: past a bound it starts again,
    // so that a page of endless distinct links costs no more than its size.
    qsizetype resolvedBytes = 0;
    static constexpr qsizetype kResolvedBound = 16 << 20;
    // The part of the key that a page's links share: its folder, encoding
    // and base.
    const char* keyPage = nullptr;
    qsizetype keyPageSize = -1;
    const char* keyBaseAt = nullptr;
    QString keyEntry;
    QByteArray keyBase;
    PageEncoding keyEncoding = PageEncoding::Windows1251;
    QByteArray keyPrefix;
    QHash<QByteArray, quint64> baseIds;
    quint64 nextBaseId = 0;
    QByteArray key;
    // The anchors of the page in hand, for its links to itself.
    const char* selfPage = nullptr;
    qsizetype selfSize = -1;
    QString selfEntry;
    QSet<QString> selfAnchors;

    explicit Impl(const QString& r)
        : root(r.endsWith(u'/') ? r : r + u'/'), realRoot(fileio::realFolder(root)) {
        if (const std::optional<fileio::FileId> id = fileio::folderId(root))
            top = remember(*id, QString());
        else
            top = (unreadable = std::make_unique<Folder>()).get();
    }

    Folder* remember(fileio::FileId id, const QString& relative) {
        auto it = folders.find(id);
        if (it != folders.end())
            return it->second.get();
        auto f = std::make_unique<Folder>();
        f->path = relative;
        read(*f);
        return folders.emplace(id, std::move(f)).first->second.get();
    }

    void read(Folder& f) const {
        for (fileio::FolderEntry& e : fileio::folderEntries(root + f.path, realRoot))
            f.entries.push_back({std::move(e.name), e.kind});
        std::sort(f.entries.begin(), f.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (int i = 0; i < int(f.entries.size()); ++i) {
            f.exact.insert(f.entries[size_t(i)].name, i);
        }
        // The last insert wins: backwards, so that the first name stays.
        for (int i = int(f.entries.size()) - 1; i >= 0; --i)
            f.folded.insert(foldedName(f.entries[size_t(i)].name), i);
        f.into.assign(f.entries.size(), nullptr);
    }

    // The real folder that the folder entry i of f leads to; null where it
    // is gone since f was read.
    Folder* child(Folder& f, int i) {
        Folder*& known = f.into[size_t(i)];
        if (!known) {
            const QString path = f.path + f.entries[size_t(i)].name + u'/';
            if (const std::optional<fileio::FileId> id = fileio::folderId(root + path))
                known = remember(*id, path);
        }
        return known;
    }

    const QSet<QString>& anchorsOf(const QString& path) {
        auto it = anchors.find(path);
        if (it != anchors.end())
            return it->second;
        QSet<QString> names;
        QByteArray raw;
        if (!fileio::readWholeFile(root + path, raw)) {
            bool utf16 = false;
            const QByteArray page = scannable(raw, &utf16);
            const PageEncoding e = utf16 ? PageEncoding::Utf8 : decideEncoding(page);
            for (const LinkSpan& a : scanPage(page).anchors)
                names.insert(decodeReferences(decodePage(page.sliced(a.from, a.to - a.from), e)));
        }
        return anchors.emplace(path, std::move(names)).first->second;
    }

    struct Segment {
        enum class From : unsigned char { Page, Base, Link };
        QString text;
        qsizetype from = -1, to = -1;  // in the base or the link's value
        From origin = From::Page;
    };

    // The segments of a path, "." and ".." applied to the stack; false
    // where ".." climbs above the site.
    // endsWithSlash: the path names a folder ("a/", "a/.", "a/..").
    // depth, where given: the levels of a base below the stack, that ".."
    // goes back through once the stack is empty.
    static bool push(QList<Segment>& stack, QByteArrayView value, qsizetype from, qsizetype to,
                     PageEncoding encoding, Segment::From origin, bool* endsWithSlash,
                     qsizetype* depth = nullptr) {
        qsizetype start = from;
        for (qsizetype i = from; i <= to; ++i) {
            if (i < to && value[i] != '/' && value[i] != '\\')
                continue;
            const QString text = valueText(value.sliced(start, i - start), encoding);
            if (text == u"..") {
                if (!stack.isEmpty())
                    stack.removeLast();
                else if (depth && *depth > 0)
                    --*depth;
                else
                    return false;
            } else if (!text.isEmpty() && text != u".") {
                stack.append({text, start, i, origin});
            }
            if (i == to)
                *endsWithSlash = text.isEmpty() || text == u"." || text == u"..";
            start = i + 1;
        }
        return true;
    }

    // The folder part of a page's entry as segments.
    static QList<Segment> folderOf(const QString& entry) {
        QList<Segment> out;
        const QStringList parts = entry.split(u'/');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            out.append({parts[i]});
        return out;
    }

    // Where a page's relative links start from.
    struct Base {
        QList<Segment> stack;
        bool above = false;  // a base above the site: every relative link is outside
    };
    static Base baseOf(const QString& entry, const QByteArrayView* base, PageEncoding encoding) {
        // The page's folder, or its <base href> where that is inside the site
        // (a base outside makes every relative link external, one above the
        // site every relative link outside).
        Base out;
        if (!base || isExternal(*base)) {
            out.stack = folderOf(entry);
            return out;
        }
        const QByteArrayView b = *base;
        qsizetype end = b.size();
        for (char stop : {'?', '#'})
            if (const qsizetype at = b.first(end).indexOf(stop); at >= 0)
                end = at;
        const bool fromTop = !b.isEmpty() && (b[0] == '/' || b[0] == '\\');
        if (!fromTop)
            out.stack = folderOf(entry);
        bool slash = false;
        if (!push(out.stack, b, fromTop ? 1 : 0, end, encoding, Segment::From::Base, &slash)) {
            out.stack.clear();
            out.above = true;
        } else if (!slash && !out.stack.isEmpty()) {
            out.stack.removeLast();  // the base's own file
        }
        return out;
    }

    // The folders of the base (or of the page's own folder), walked once for
    // all the page's links: a link starts from one of its levels (each ".."
    // of the link that climbs into the base goes back one), so however long
    // the base, a link costs the walk of its own parts only.
    struct BaseWalk {
        bool above = false;
        qsizetype parts = 0;
        std::vector<Folder*> level;   // the folder after each number of parts, up to the first that fails
        Kind failure = Kind::Broken;  // why the level after the last cannot be reached
        QString exact;                // the parts reached, in the names on disk, each with its "/"
        std::vector<qsizetype> exactLength;
        std::vector<int> cases;  // the parts in another case, up to each level
        QList<Fix> fixes;        // of the base's parts in another case, in order
        std::vector<qsizetype> fixCount;
    };
    BaseWalk baseWalk;
    bool baseWalked = false;

    void walkBase(const Base& base) {
        BaseWalk& w = baseWalk;
        w = BaseWalk{};
        w.above = base.above;
        w.parts = base.stack.size();
        Folder* f = top;
        int cases = 0;
        const auto reached = [&] {
            w.level.push_back(f);
            w.exactLength.push_back(w.exact.size());
            w.cases.push_back(cases);
            w.fixCount.push_back(w.fixes.size());
        };
        reached();
        for (const Segment& s : base.stack) {
            auto hit = f->exact.constFind(s.text);
            if (hit == f->exact.constEnd()) {
                hit = f->folded.constFind(foldedName(s.text));
                if (hit == f->folded.constEnd())
                    return;  // Broken
                ++cases;
                // A part of the page's own folder is the name on disk: nothing to mend.
                if (s.origin == Segment::From::Base)
                    w.fixes.append({s.from, s.to, f->entries[size_t(*hit)].name.toUtf8()});
            }
            const Entry& e = f->entries[size_t(*hit)];
            if (e.type == Type::Outside) {
                w.failure = Kind::Outside;
                return;
            }
            if (e.type != Type::Folder || !(f = child(*f, *hit)))
                return;  // Broken
            w.exact += e.name;
            w.exact += u'/';
            reached();
        }
    }

    Resolution resolveValue(const BaseWalk& base, bool baseExternal, QByteArrayView v, PageEncoding encoding,
                            const QString& entry) {
        Resolution r{Kind::InOrder, {}, {}, false, {}, {}, {}};
        if (isExternal(v) || (baseExternal && !v.startsWith('/') && !v.startsWith('\\'))) {
            r.kind = Kind::External;
            return r;
        }
        qsizetype pathEnd = v.size();
        qsizetype hash = v.indexOf('#');
        while (hash > 0 && v[hash - 1] == '&')  // "&#105;" is a character, no anchor
            hash = v.indexOf('#', hash + 1);
        if (hash >= 0) {
            r.hasFragment = true;
            r.fragment = valueText(v.sliced(hash + 1), encoding);
            pathEnd = hash;
        }
        const qsizetype query = v.first(pathEnd).indexOf('?');
        if (query >= 0)
            pathEnd = query;
        if (pathEnd == 0) {
            r.path = entry;  // the page itself
            return r;
        }
        QList<Segment> stack;
        qsizetype start = 0, depth = 0;
        if (v[0] == '/' || v[0] == '\\') {
            start = 1;
        } else if (base.above) {
            r.kind = Kind::Outside;  // from a base above the site
            return r;
        } else {
            depth = base.parts;
        }
        bool slash = false;
        if (!push(stack, v, start, pathEnd, encoding, Segment::From::Link, &slash, &depth)) {
            r.kind = Kind::Outside;
            return r;
        }
        if (depth >= qsizetype(base.level.size())) {
            r.kind = base.failure;  // through a part of the base that is not there
            return r;
        }
        return walk(base, depth, stack, slash, r);
    }

    // The path walked from the top through the real folders it passes, one
    // step for each of its parts: a path through a loop of folder links,
    // however long, only meets folders already remembered.
    Resolution walk(const BaseWalk& base, qsizetype depth, const QList<Segment>& stack, bool slash,
                    Resolution r) {
        Folder* f = base.level[size_t(depth)];
        // The link's own parts as written, in the names on disk (the base's
        // are put in front only where the path is wanted: a long base is
        // not copied for every link).
        QString exact;
        QString file;  // the last part where it is no folder
        bool caseOnly = base.cases[size_t(depth)] > 0;
        for (qsizetype i = 0; i < stack.size(); ++i) {
            const Segment& s = stack[i];
            auto hit = f->exact.constFind(s.text);
            if (hit == f->exact.constEnd()) {
                hit = f->folded.constFind(foldedName(s.text));
                if (hit == f->folded.constEnd()) {
                    r.kind = Kind::Broken;
                    return r;
                }
                caseOnly = true;
                r.fixes.append({s.from, s.to, f->entries[size_t(*hit)].name.toUtf8()});  // encoded by the mender
            }
            const Entry& e = f->entries[size_t(*hit)];
            const bool last = i + 1 == stack.size();
            if (e.type == Type::Outside) {
                r.kind = Kind::Outside;
                return r;
            }
            if (e.type == Type::Other || (!last && e.type != Type::Folder) ||
                (last && slash && e.type != Type::Folder)) {
                r.kind = Kind::Broken;
                return r;
            }
            exact += e.name;
            if (e.type != Type::Folder) {
                file = e.name;
                continue;
            }
            exact += u'/';
            f = child(*f, *hit);
            if (!f) {
                r.kind = Kind::Broken;
                return r;
            }
        }
        if (file.isEmpty()) {
            QString index;
            for (const char* name : {"index.html", "index.htm"})
                if (index.isEmpty() && f->exact.contains(QLatin1String(name)) &&
                    f->entries[size_t(f->exact.value(QLatin1String(name)))].type == Type::File)
                    index = QLatin1String(name);
            if (index.isEmpty()) {
                r.kind = Kind::Broken;
                return r;
            }
            file = index;
        }
        r.path = f->path + file;
        if (caseOnly) {
            r.kind = Kind::CaseOnly;
            r.exact = base.exact.first(base.exactLength[size_t(depth)]) + exact;
            r.baseFixes = base.fixes.first(base.fixCount[size_t(depth)]);
        }
        return r;
    }
    // A link is resolved once for each folder, base and value: the pages of
    // a site repeat their links.
    const Resolution& resolution(const QString& entry, QByteArrayView page, const QByteArrayView* base,
                                 bool baseExternal, QByteArrayView v, bool self, PageEncoding encoding) {
        const QByteArrayView baseValue = base ? *base : QByteArrayView();
        // The same page in hand (as selfPage, by its bytes' place and size)
        // has the same base where it lies in the same place: a long base is
        // compared once a page, not once a link.
        const bool samePlace = keyPage == page.data() && keyPageSize == page.size() &&
                               keyBaseAt == baseValue.data() && keyBase.size() == baseValue.size();
        if (!samePlace || keyEntry != entry || keyEncoding != encoding) {
            keyPage = page.data();
            keyPageSize = page.size();
            keyBaseAt = baseValue.data();
            keyEntry = entry;
            keyBase = baseValue.toByteArray();
            keyEncoding = encoding;
            keyPrefix = entry.left(entry.lastIndexOf(u'/') + 1).toUtf8();
            keyPrefix += '\0';
            keyPrefix += char('0' + int(encoding));
            // The base by a number of its own, not its bytes: a long base
            // would otherwise be copied into the key of every link.
            auto id = baseIds.constFind(keyBase);
            if (id == baseIds.constEnd()) {
                resolvedBytes += 64 + keyBase.size();
                id = baseIds.insert(keyBase, nextBaseId++);
            }
            keyPrefix += QByteArray::number(*id) + '\0';
            baseWalked = false;
        }
        key.resize(0);  // one buffer for every link
        key += keyPrefix;
        if (self)
            key += entry.toUtf8() + '\0';
        key += v;
        auto it = resolved.constFind(key);
        if (it == resolved.constEnd()) {
            Resolution r{Kind::InOrder, entry, {}, false, {}, {}, {}};
            if (!v.isEmpty()) {
                if (!baseWalked)
                    walkBase(baseOf(entry, base, encoding));
                baseWalked = true;
                r = resolveValue(baseWalk, baseExternal, v, encoding, entry);
            }
            if (self && !baseExternal)
                r.path = entry;
            const qsizetype bytes = 128 + key.size() +
                                    2 * (r.path.size() + r.exact.size() + r.fragment.size()) +
                                    64 * (r.fixes.size() + r.baseFixes.size());
            if (resolvedBytes + bytes > kResolvedBound) {
                resolved.clear();
                baseIds.clear();  // numbers are never given twice: the page's own stays valid
                resolvedBytes = 0;
            }
            resolvedBytes += bytes;
            it = resolved.insert(key, std::move(r));
        }
        return *it;
    }

    // Whether the fragment of r names an anchor of its page: the page's own
    // anchors (own) are in hand; another page's are read once.
    bool hasAnchor(const QString& entry, QByteArrayView page, const PageScan& scan, PageEncoding encoding,
                   const Resolution& r, bool own) {
        if (!own)
            return !isHtmlFileName(r.path) || anchorsOf(r.path).contains(r.fragment);
        if (selfPage != page.data() || selfEntry != entry || selfSize != page.size()) {
            selfSize = page.size();
            selfPage = page.data();
            selfEntry = entry;
            selfAnchors.clear();
            for (const LinkSpan& a : scan.anchors)
                selfAnchors.insert(decodeReferences(decodePage(page.sliced(a.from, a.to - a.from), encoding)));
        }
        return selfAnchors.contains(r.fragment);
    }
};

Site::Site(const QString& root) : d_(std::make_unique<Impl>(root)) {}
Site::~Site() = default;

Kind Site::resolve(const QString& entry, QByteArrayView page, const PageScan& scan, const LinkSpan& link,
                   PageEncoding encoding, QString* exact, QList<Fix>* fixes) {
    const auto [from, to] = trimmed(page, link);
    const QByteArrayView v = page.sliced(from, to - from);
    const bool self = v.isEmpty() || v[0] == '#' || v[0] == '?';
    QByteArrayView baseValue;
    qsizetype baseFrom = 0;
    if (scan.base) {
        const auto [bf, bt] = trimmed(page, *scan.base);
        baseValue = page.sliced(bf, bt - bf);
        baseFrom = bf;
    }
    const bool baseExternal = isExternal(baseValue);
    const Impl::Resolution& r = d_->resolution(entry, page, scan.base ? &baseValue : nullptr, baseExternal, v,
                                               self, encoding);
    Kind kind = r.kind;
    if (kind == Kind::InOrder && r.hasFragment && !r.fragment.isEmpty() &&
        !d_->hasAnchor(entry, page, scan, encoding, r, self && !baseExternal))
        kind = Kind::NoAnchor;
    if (exact)
        *exact = r.exact;
    if (fixes && kind == Kind::CaseOnly) {
        fixes->clear();
        const auto append = [&](const QList<Fix>& some, qsizetype start) {
            for (Fix f : some) {
                f.from += start;
                f.to += start;
                fixes->append(f);
            }
        };
        append(r.fixes, from);
        if (scan.base)
            append(r.baseFixes, baseFrom);
    }
    return kind;
}

int Site::foldersRemembered() const { return int(d_->folders.size()); }

// ---------------------------------------------------------------------------
// The check of pages, and the mending of the case.

namespace {

PageEncoding pageEncoding(QByteArrayView page, bool utf16, std::optional<PageEncoding> given) {
    if (utf16)
        return PageEncoding::Utf8;
    return given ? *given : decideEncoding(page);
}

// The link as the lines and the table show it: line breaks and tabs as
// blanks, other control characters as --diff shows them.
QString shownTarget(QByteArrayView raw, PageEncoding encoding) {
    QString t = decodePage(raw, encoding);
    for (QChar& c : t)
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    return linediff::printable(std::move(t));
}

// The bytes of a name in a link: characters a link cannot hold as they
// are escaped; others in the page's encoding, or escaped as UTF-8 where
// the link wrote escapes itself or the encoding lacks them.
QByteArray linkBytes(const QString& name, PageEncoding encoding, bool escapes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const auto escape = [&](QByteArrayView bytes) {
        for (char b : bytes) {
            out += '%';
            out += hex[static_cast<unsigned char>(b) >> 4];
            out += hex[static_cast<unsigned char>(b) & 15];
        }
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const qsizetype len = c.isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QStringView ch = QStringView(name).sliced(i, len);
        i += len - 1;
        if (c.unicode() < 0x80) {
            const char a = char(c.unicode());
            if (std::isalnum(static_cast<unsigned char>(a)) || std::strchr("-._~!$()*+,;=:@", a))
                out += a;
            else
                escape(QByteArrayView(&a, 1));
            continue;
        }
        const std::optional<QByteArray> own = escapes ? std::nullopt : encodeExactly(ch, encoding);
        if (own)
            out += *own;
        else
            escape(ch.toUtf8());
    }
    return out;
}

}  // namespace

namespace {

// The page's case-only links rewritten, bytes of an ASCII-compatible
// encoding; false where none is.
bool mendBytes(Site& site, const QString& entry, QByteArrayView page, QByteArray& out, PageEncoding e) {
    const PageScan scan = scanPage(page);
    // By the position of what they replace: a part of the <base href> is
    // mended once, however many links go through it.
    std::map<qsizetype, Site::Fix> all;
    for (const LinkSpan& link : scan.links) {
        QList<Site::Fix> fixes;
        if (site.resolve(entry, page, scan, link, e, nullptr, &fixes) != Kind::CaseOnly)
            continue;
        for (Site::Fix& f : fixes) {
            if (all.count(f.from))
                continue;
            const QByteArrayView was = page.sliced(f.from, f.to - f.from);
            f.bytes = linkBytes(QString::fromUtf8(f.bytes), e, was.contains('%'));
            all.emplace(f.from, f);
        }
    }
    if (all.empty())
        return false;
    qsizetype copied = 0;
    out.reserve(page.size() + 64);
    for (const auto& [from, f] : all) {
        out.append(page.sliced(copied, f.from - copied));
        out.append(f.bytes);
        copied = f.to;
    }
    out.append(page.sliced(copied));
    return true;
}

}  // namespace

bool mendCase(Site& site, const QString& entry, QByteArrayView raw, QByteArray& out,
              std::optional<PageEncoding> encoding) {
    out.clear();
    const Utf16 order = utf16Mark(raw);
    if (order == Utf16::None)
        return mendBytes(site, entry, raw, out, pageEncoding(raw, false, encoding));
    // A UTF-16 page is mended as UTF-8 and written back in its own order,
    // with its mark; one that could not be written back as it was is left.
    const std::optional<QByteArray> text = utf16ToUtf8(raw.sliced(2), order, true);
    QByteArray mended;
    if (!text || !mendBytes(site, entry, *text, mended, PageEncoding::Utf8))
        return false;
    out = utf8ToUtf16(mended, order);
    return true;
}

Outcome checkPages(const QString& sourceFolder, const QStringList& pages, RunUi& ui,
                   std::optional<PageEncoding> encoding, const std::function<void(const Problem&)>& tell) {
    Outcome o;
    Site site(sourceFolder);
    ui.showProgress();
    QByteArray raw;
    const int total = int(pages.size());
    for (int i = 0; i < total; ++i) {
        if (ui.stopRequested()) {
            o.stopped = true;
            break;
        }
        ui.updateProgress(i + 1, total, total - i - 1);
        const QString& entry = pages[i];
        if (fileio::Error err = fileio::readWholeFile(sourceFolder + entry, raw)) {
            const QString reason = QStringLiteral("не удалось прочитать: ") + err.reason;
            o.failures.append({entry, reason});
            ui.fileFailed(entry, reason);
            continue;
        }
        ++o.counts.pages;
        bool utf16 = false;
        const QByteArray page = scannable(raw, &utf16);
        const PageEncoding e = pageEncoding(page, utf16, encoding);
        const PageScan scan = scanPage(page);
        bool problem = false, caseOnly = false;
        for (const LinkSpan& link : scan.links) {
            QString exact;
            const Kind kind = site.resolve(entry, page, scan, link, e, &exact);
            ++o.counts.links;
            ++o.counts.byKind[size_t(kind)];
            if (kind == Kind::InOrder || kind == Kind::External)
                continue;
            problem = true;
            if (kind == Kind::CaseOnly) {
                caseOnly = true;
                if (exact != filename::lowered(exact))
                    o.exactNotLower = true;
            }
            Problem told{entry, link.line, shownTarget(page.sliced(link.from, link.to - link.from), e), kind,
                         exact};
            if (tell)
                tell(told);
            else
                o.problems.append(std::move(told));
        }
        if (problem)
            o.pagesWithProblems.append(entry);
        if (caseOnly)
            o.caseOnlyPages.append(entry);
    }
    ui.closeProgress();
    return o;
}

QString problemLine(const Problem& p) {
    return linediff::printable(p.page) + u':' + QString::number(p.line) + QStringLiteral(": ") + p.target +
           QStringLiteral(": ") + kindWord(p.kind);
}

QString countsText(const Counts& c) {
    const auto n = [&](Kind k) { return QString::number(c.byKind[size_t(k)]); };
    return QStringList{QStringLiteral("Проверено страниц - ") + QString::number(c.pages) +
                           QStringLiteral(", ссылок - ") + QString::number(c.links),
                       QStringLiteral("в порядке - ") + n(Kind::InOrder),
                       QStringLiteral("другой регистр букв - ") + n(Kind::CaseOnly),
                       QStringLiteral("нет файла - ") + n(Kind::Broken),
                       QStringLiteral("за пределы сайта - ") + n(Kind::Outside),
                       QStringLiteral("нет якоря - ") + n(Kind::NoAnchor),
                       QStringLiteral("внешних адресов (не проверялись) - ") + n(Kind::External)}
        .join(QStringLiteral("\r\n"));
}

QString reportHeading() { return QStringLiteral("Страницы, в которых есть ссылки с ошибками"); }

QString caseHintText(const Outcome& o) {
    if (o.caseOnlyPages.isEmpty())
        return {};
    QString text = QStringLiteral(
        "Ссылки, которые отличаются от имени файла только регистром букв, работают в Windows, "
        "но не на сервере Linux. \"Исправить регистр\" запишет в них имена файлов точно как на диске.");
    if (o.exactNotLower)
        text += QStringLiteral(
            "\r\nНекоторые из этих файлов и папок названы не строчными буквами: можно вместо этого "
            "дать файлам имена строчными буквами, а затем сделать строчными ссылки.");
    return text;
}

CaseFix caseFixRun(const QString& sourceFolder, const QStringList& entries, const QStringList& pages,
                   std::optional<PageEncoding> encoding) {
    CaseFix fix;
    fix.order.mode = Mode::LowercaseLinks;
    fix.order.sourceFolder = sourceFolder;
    fix.order.outputFolder = sourceFolder;
    fix.order.entries = entries;
    const QSet<QString> wanted(pages.begin(), pages.end());
    for (int i = 0; i < int(entries.size()); ++i)
        if (wanted.contains(entries[i]))
            fix.order.selected.append(i);
    fix.options.encoding = encoding;
    auto site = std::make_shared<Site>(sourceFolder);
    fix.options.rewriteLinks = [site](const QString& entry, QByteArrayView raw, QByteArray& out,
                                      std::optional<PageEncoding> pageEncoding) {
        if (mendCase(*site, entry, raw, out, pageEncoding))
            return true;
        out = raw.toByteArray();  // the same bytes: nothing is written
        return false;
    };
    return fix;
}

void markResults(FileListSet& lists, Mode mode, const QString& sourceFolder, const QStringList& checked,
                 const QStringList& withProblems) {
    if (!hasRun(mode))
        return;
    lists.pointResultListsAt(sourceFolder);
    FileList& counted = lists.file2[mode];
    FileList& others = lists.file3[mode];
    counted.clearSelection();
    others.clearSelection();
    // One pass over the list, each entry looked up once: a search of the
    // list for each checked page took seconds on 20,000 pages.
    QHash<QString, bool> wasChecked;  // the page, and whether it has problems
    wasChecked.reserve(checked.size());
    for (const QString& entry : checked)
        wasChecked.insert(entry, false);
    for (const QString& entry : withProblems)
        if (auto it = wasChecked.find(entry); it != wasChecked.end())
            *it = true;
    const QStringList& entries = counted.entries();
    for (int i = 0; i < int(entries.size()); ++i)
        if (auto it = wasChecked.constFind(entries[i]); it != wasChecked.constEnd())
            (*it ? counted : others).setSelected(i, true);
}

}  // namespace verdaks::linkcheck
