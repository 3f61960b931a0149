/*
 * Turns undo-journal records and headers into tab-separated text lines, and reads them back. Each
 * record kind maps through kLayouts to an ordered list of fields, so line() and parse() walk the
 * same list. Paths go out through appendField and come back through pathOf. The header is a magic
 * line, then key/value lines, closed by a "--" line; readHeader returns where the record lines
 * begin, and parse reads those one by one.
 */
#include "engine/journal/journalindex.h"

#include "engine/files/filename.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

namespace verdaks::undo::journalindex {

namespace {

// readHeader compares the whole first line against this string, so changing it makes every
// existing index unreadable.
constexpr char kMagic[] = "verdaks-undo\t1";

// A path in the index: its bytes on disk, so that a name that is not UTF-8
// is reached again after a restart; escaped, so that no name breaks a line.
constexpr char kUnescaped[] = "/ !$&'()*+,;=:@~[]";

// Most paths need no escape, and are then copied as they are (a line is
// written for every page a run changes).
void appendField(QByteArray& out, const QString& path) {
    const QByteArray bytes = filename::toDisk(path);
    // The c != 0 test is needed because strchr matches the terminating zero and would count a NUL
    // byte as plain.
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || (c != 0 && std::strchr(kUnescaped, c) != nullptr);
    };
    // The fast path gives the same bytes the encoder would. The plain set is the encoder's
    // unreserved characters plus kUnescaped, so tab, newline and '%' are always encoded, and
    // pathOf decodes them exactly.
    if (std::all_of(bytes.begin(), bytes.end(), plain))
        out += bytes;
    else
        out += bytes.toPercentEncoding(kUnescaped);
}

QByteArray field(const QString& path) {
    QByteArray out;
    appendField(out, path);
    return out;
}

template <typename Number>
void appendNumber(QByteArray& out, Number n) {
    // Twenty-four characters hold any 64-bit value in decimal (at most 20 with the sign), so
    // to_chars has room here.
    char digits[24];
    const auto r = std::to_chars(std::begin(digits), std::end(digits), n);
    out.append(digits, r.ptr - digits);
}
// Reverses appendField: percent-decodes, then maps the disk bytes back to a name. A field that
// needed no escape decodes to itself.
QString pathOf(QByteArrayView f) {
    return filename::pathFromDisk(QByteArray::fromPercentEncoding(f.toByteArray()));
}

// The fields of the records, in the order each kind's line has them.
enum class Field { Seq, Entry, Path, NewPath, Kept, OldSize, OldMtime, NewSize, NewHash, Device, Inode };

// line() writes and read() fills fields in exactly this order, so reordering a list changes what
// older and newer journals mean by each column.
struct Layout {
    Kind kind;
    std::span<const Field> fields;
};

using enum Field;
constexpr Field kWrite[] = {Seq, Entry, Path, Kept, OldSize, OldMtime, NewSize, NewHash};
constexpr Field kRemoved[] = {Seq, Entry, Path, Kept, OldSize, OldMtime};
constexpr Field kMove[] = {Seq, Entry, Path, NewPath, OldSize, OldMtime};
constexpr Field kFolderRenamed[] = {Seq, Path, NewPath};
constexpr Field kFolderOnly[] = {Seq, Path};
constexpr Field kDone[] = {Seq};
constexpr Field kIdentity[] = {Seq, Device, Inode};

constexpr Layout kLayouts[] = {
    {Kind::Write, kWrite},
    {Kind::FileRemoved, kRemoved},
    {Kind::Move, kMove},
    {Kind::FolderRenamed, kFolderRenamed},
    {Kind::FolderMade, kFolderOnly},
    {Kind::FolderRemoved, kFolderOnly},
    {Kind::Done, kDone},
    {Kind::Identity, kIdentity},
};

// Linear search over the layouts. It returns nullptr for a letter none has, and parse then rejects
// the line.
const Layout* layoutOf(char letter) {
    const auto it = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                 [&](const Layout& l) { return char(l.kind) == letter; });
    return it == std::end(kLayouts) ? nullptr : it;
}

void appendText(QByteArray& out, const Record& r, Field f) {
    switch (f) {
    case Seq: appendNumber(out, r.seq); break;
    case Entry: appendField(out, r.entry); break;
    case Path: appendField(out, r.path); break;
    case NewPath: appendField(out, r.newPath); break;
    case Field::Kept: out += char(r.kept); break;
    case OldSize: appendNumber(out, r.oldSize); break;
    case OldMtime: appendNumber(out, r.oldMtime); break;
    case NewSize: appendNumber(out, r.newSize); break;
    case NewHash: out += r.newHash; break;
    case Device: appendNumber(out, r.id.device); break;
    case Inode: appendNumber(out, r.id.inode); break;
    }
}

// Numeric fields that do not parse become 0 through Qt's conversions. An empty kept field reads as
// None.
void read(Record& r, Field f, const QByteArray& v) {
    switch (f) {
    case Seq: r.seq = v.toInt(); break;
    case Entry: r.entry = pathOf(v); break;
    case Path: r.path = pathOf(v); break;
    case NewPath: r.newPath = pathOf(v); break;
    case Field::Kept: r.kept = journalindex::Kept(v.isEmpty() ? 'N' : v[0]); break;
    case OldSize: r.oldSize = v.toLongLong(); break;
    case OldMtime: r.oldMtime = v.toLongLong(); break;
    case NewSize: r.newSize = v.toLongLong(); break;
    case NewHash: r.newHash = v; break;
    case Device: r.id.device = v.toULongLong(); break;
    case Inode: r.id.inode = v.toULongLong(); break;
    }
}

}  // namespace

QByteArray line(const Record& r) {
    QByteArray out;
    out.reserve(64 + 3 * (r.entry.size() + r.path.size() + r.newPath.size()));
    out += char(r.kind);
    if (const Layout* l = layoutOf(char(r.kind)))
        for (Field f : l->fields) {
            out += '\t';
            appendText(out, r, f);
        }
    out += '\n';
    return out;
}

std::optional<Record> parse(QByteArrayView line) {
    const QList<QByteArray> fs = line.toByteArray().split('\t');
    // A line with no tab, or whose first field is longer than one letter, is not a record.
    if (fs.size() < 2 || fs[0].size() != 1)
        return std::nullopt;
    const Layout* l = layoutOf(fs[0][0]);
    // A mark of a change made has its number alone; older builds read no more.
    const qsizetype want = qsizetype(l ? l->fields.size() : 0) + 1;
    // Done accepts at least its count, so "D\t5\tmore" still marks seq 5. Every other kind needs
    // exactly its count: a Write line needs 9 parts, and a line cut short is dropped.
    if (!l || (l->kind == Kind::Done ? fs.size() < want : fs.size() != want))
        return std::nullopt;
    Record r;
    r.kind = l->kind;
    for (qsizetype i = 0; i < qsizetype(l->fields.size()); ++i)
        read(r, l->fields[size_t(i)], fs[i + 1]);
    return r;
}

QByteArray headerText(const Header& h) {
    QByteArray out = QByteArray(kMagic) + "\nmode\t" + QByteArray::number(h.mode) + "\nundoes\t" +
                     h.undoes.toLatin1() + "\nsequence\t" + QByteArray::number(h.sequence) + "\nsource\t" +
                     field(h.source) + "\noutput\t" + field(h.output) + "\nstarted\t" +
                     h.started.toString(Qt::ISODateWithMs).toLatin1() + '\n';
    // Optional keys are written only when set, so a default Header produces none of them.
    if (!h.text.isEmpty())
        out += "text\t" + h.text.toUtf8().toPercentEncoding(kUnescaped) + '\n';
    if (h.checkedPages > 0)
        out += "checked\t" + QByteArray::number(h.checkedPages) + '\n';
    if (!h.kept.folder.isEmpty())
        out += "kept\t" + field(h.kept.folder) + '\t' + QByteArray::number(h.kept.id.device) + '\t' +
               QByteArray::number(h.kept.id.inode) + '\n';
    return out + "--\n";
}

namespace {

void readKept(const QByteArray& value, KeptPlace& kept) {
    const QList<QByteArray> fs = value.split('\t');
    // A value without exactly three fields leaves kept as it was.
    if (fs.size() != 3)
        return;
    kept.folder = pathOf(fs[0]);
    kept.id = {fs[1].toULongLong(), fs[2].toULongLong()};
}

void readKey(const QByteArray& key, const QByteArray& value, Header& h) {
    if (key == "mode")
        h.mode = value.toInt();
    else if (key == "undoes")
        h.undoes = QString::fromLatin1(value);
    else if (key == "sequence")
        h.sequence = value.toLongLong();
    else if (key == "source")
        h.source = pathOf(value);
    else if (key == "output")
        h.output = pathOf(value);
    else if (key == "started")
        h.started = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
    else if (key == "kept")
        readKept(value, h.kept);
    else if (key == "text")
        h.text = QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    else if (key == "checked")
        h.checkedPages = value.toInt();
}

}  // namespace

qsizetype readHeader(const QList<QByteArray>& lines, Header& h) {
    if (lines.isEmpty() || lines[0] != kMagic)
        return -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Returns the number of the first record line: for magic, "mode\t0", "--", then a W line,
        // it returns 3. Without a "--" the header counts as cut off and -1 comes back, though h
        // already holds the keys read so far.
        if (lines[i] == "--")
            return i + 1;
        const qsizetype tab = lines[i].indexOf('\t');
        // For a line without a tab, tab is -1, so left(-1) makes the whole line the key with an
        // empty value. readKey passes over unknown keys.
        readKey(lines[i].left(tab), tab < 0 ? QByteArray() : lines[i].mid(tab + 1), h);
    }
    return -1;
}

}  // namespace verdaks::undo::journalindex
