/*
 * Records the changes a dry run plans and turns each into the texts a preview shows. begin clears
 * what a previous run left. before copies each planned change into a PreviewChange, tells
 * onChange, and keeps it within the byte budget. The free functions then work from a kept change
 * and the run's order to build a list line, the old and new sides, and a unified diff. The old
 * side is read from disk when it is asked for, not when the change is recorded.
 */
#include "engine/run/preview.h"

#include "engine/files/fileio.h"
#include "engine/files/filename.h"
#include "engine/text/linediff.h"
#include "engine/text/textkind.h"

namespace verdaks {

fileio::Error PreviewRecorder::begin(const RunOrder& order) {
    // begun() turns true as soon as a run calls begin, even if it then plans no change; the
    // previous run's changes and its count of kept bytes are dropped.
    begun_ = true;
    order_ = order;
    changes_.clear();
    keptBytes_ = 0;
    return {};
}

fileio::Error PreviewRecorder::before(const PlannedChange& change) {
    // The bytes start empty and are filled only when the options ask for them and the change is a
    // write; the encoding is copied as the run gave it.
    PreviewChange c{change.kind, change.entry, change.path, change.newPath, {}, change.encoding};
    if (options_.bytes && change.kind == PlannedChange::Kind::WriteFile) {
        // The pieces are summed first, so the single reserve spares the appends below any
        // reallocation.
        qsizetype size = 0;
        for (QByteArrayView piece : change.bytes)
            size += piece.size();
        c.bytes.reserve(size);
        for (QByteArrayView piece : change.bytes)
            c.bytes += piece;
    }
    // onChange is told even with keep off, and it sees the full bytes even when the budget below
    // then drops them from the kept copy.
    if (onChange)
        onChange(c);
    if (!options_.keep)
        return {};
    // A negative budget means no limit. With a budget of 100 and 80 kept, a 30-byte change gives
    // 110 > 100, so it is kept without its bytes and bytesKept is false. A later 20-byte change
    // still fits, since 80 + 20 is not above 100.
    if (options_.budget >= 0 && keptBytes_ + c.bytes.size() > options_.budget) {
        c.bytes = QByteArray();
        c.bytesKept = false;
    }
    // A change whose bytes were dropped adds zero here.
    keptBytes_ += c.bytes.size();
    changes_.append(std::move(c));
    return {};
}

namespace preview {

namespace {

// A plain string-prefix test: the folder's own path, of equal length, is not under it, and an
// empty folder matches nothing.
bool under(const QString& path, const QString& folder) {
    return !folder.isEmpty() && path.startsWith(folder) && path.size() > folder.size();
}

}  // namespace

// The output folder is tried first, so when both folders hold the path it is shown relative to the
// output; for example, output "/o/" and path "/o/a/b.htm" give "a/b.htm".
QString shownPath(const QString& path, const RunOrder& order) {
    if (under(path, order.outputFolder))
        return path.mid(order.outputFolder.size());
    if (under(path, order.sourceFolder))
        return path.mid(order.sourceFolder.size());
    return path;
}

namespace {

// The line with names as the run knows them.
QString changeLineMarked(const PreviewChange& c, const RunOrder& order) {
    using K = PlannedChange::Kind;
    switch (c.kind) {
    // A page's write shows its entry; a site map's file, which has no entry, shows its path.
    case K::WriteFile: return c.entry.isEmpty() ? shownPath(c.path, order) : c.entry;
    case K::MoveFile: return shownPath(c.path, order) + QStringLiteral(" -> ") + shownPath(c.newPath, order);
    case K::RenameFolder:
        return shownPath(c.path, order) + QStringLiteral("/ -> ") + shownPath(c.newPath, order) + u'/';
    case K::MakeFolder: return shownPath(c.path, order) + u'/';
    case K::RemoveFile: return shownPath(c.path, order) + QStringLiteral(" (удаляется)");
    }
    // Reached only for a kind value outside the cases above.
    return c.path;
}

}  // namespace

QString changeLine(const PreviewChange& c, const RunOrder& order) {
    return filename::shown(changeLineMarked(c, order));
}

QByteArray previousBytes(const PreviewChange& c, const RunOrder& order, bool* exists) {
    QByteArray bytes;
    const QString path = c.entry.isEmpty() ? c.path : order.sourceFolder + c.entry;
    // Read as the run read it: from the run's folders down, through no
    // folder that became a link since.
    const fileio::FolderScope folders(order.sourceFolder, order.outputFolder);
    *exists = !fileio::readWholeFile(path, bytes);
    // Any read error, not only a missing file, counts as no previous file, and whatever was read
    // is dropped.
    if (!*exists)
        bytes.clear();
    return bytes;
}

PageEncoding shownEncoding(const PreviewChange& c) {
    // The encoding recorded from the page read wins; without one it is decided from the new bytes.
    return c.encoding ? *c.encoding : decideEncoding(c.bytes);
}

Sides sides(const PreviewChange& c, const RunOrder& order) {
    Sides s;
    s.oldBytes = previousBytes(c, order, &s.exists);
    s.newBytes = c.bytes;
    s.encoding = shownEncoding(c);
    s.encodingName = encodingName(s.encoding);
    // Only the new bytes' mark decides; sliced(2) skips the two-byte mark. The old side is
    // converted only if it carries the same mark, and otherwise is left as read.
    const Utf16 utf16 = utf16Mark(c.bytes);
    if (utf16 == Utf16::None)
        return s;
    // Split into lines and decoded as UTF-16, the bytes would make no sense.
    s.newBytes = *utf16ToUtf8(QByteArrayView(c.bytes).sliced(2), utf16, false);
    if (utf16Mark(s.oldBytes) == utf16)
        s.oldBytes = *utf16ToUtf8(QByteArrayView(s.oldBytes).sliced(2), utf16, false);
    s.encoding = PageEncoding::Utf8;
    // The shown bytes are now UTF-8, while the name still tells the file's own UTF-16 order.
    s.encodingName = utf16 == Utf16::LittleEndian ? "utf-16le" : "utf-16be";
    return s;
}

QByteArray unifiedDiff(const PreviewChange& c, const RunOrder& order, bool colours) {
    // Moves, folders and removals have no contents to compare.
    if (c.kind != PlannedChange::Kind::WriteFile)
        return {};
    const Sides s = sides(c, order);
    const QString name = filename::shown(c.entry.isEmpty() ? shownPath(c.path, order) : c.entry);
    // When there was no previous file, the old name is passed empty.
    return linediff::unified(s.exists ? QStringLiteral("a/") + name : QString(), QStringLiteral("b/") + name,
                             s.oldBytes, s.newBytes, s.encoding, colours);
}

}  // namespace preview

}  // namespace verdaks
