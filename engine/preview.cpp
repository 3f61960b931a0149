/*
 * PreviewRecorder keeps the changes a run plans, with a file write's bytes when asked and within a
 * byte budget; the preview functions render a kept change as a line or as a unified diff. Paths
 * show relative to the output or source folder, and a diff compares the new bytes with what is on
 * disk now.
 */
#include "engine/preview.h"

#include "engine/fileio.h"
#include "engine/filename.h"
#include "engine/linediff.h"

namespace verdaks {

fileio::Error PreviewRecorder::begin(const RunOrder& order) {
    begun_ = true;
    order_ = order;
    changes_.clear();
    keptBytes_ = 0;
    return {};
}

fileio::Error PreviewRecorder::before(const PlannedChange& change) {
    PreviewChange c{change.kind, change.entry, change.path, change.newPath, {}, change.encoding};
    // Only file writes carry bytes; the pieces are measured first so that joining them allocates
    // once.
    if (options_.bytes && change.kind == PlannedChange::Kind::WriteFile) {
        qsizetype size = 0;
        for (QByteArrayView piece : change.bytes)
            size += piece.size();
        c.bytes.reserve(size);
        for (QByteArrayView piece : change.bytes)
            c.bytes += piece;
    }
    // onChange sees every change with its full bytes, even when keep is off or the budget later
    // drops them.
    if (onChange)
        onChange(c);
    if (!options_.keep)
        return {};
    // A negative budget keeps all bytes. With budget 100 and 80 kept, a 30-byte write goes over
    // (110): the change is still kept, but without its bytes, and keptBytes_ stays 80.
    if (options_.budget >= 0 && keptBytes_ + c.bytes.size() > options_.budget) {
        c.bytes = QByteArray();
        c.bytesKept = false;
    }
    keptBytes_ += c.bytes.size();
    changes_.append(std::move(c));
    return {};
}

namespace preview {

namespace {

bool under(const QString& path, const QString& folder) {
    // Only a path strictly inside folder counts: a path equal to it, or an empty folder, never
    // does.
    return !folder.isEmpty() && path.startsWith(folder) && path.size() > folder.size();
}

}  // namespace

QString shownPath(const QString& path, const RunOrder& order) {
    // The output folder is tried first, so when both folders are the same the path loses that
    // prefix: "C:/out/a.html" with output "C:/out/" shows as "a.html".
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
    case K::WriteFile: return c.entry.isEmpty() ? shownPath(c.path, order) : c.entry;
    case K::MoveFile: return shownPath(c.path, order) + QStringLiteral(" -> ") + shownPath(c.newPath, order);
    case K::RenameFolder:
        return shownPath(c.path, order) + QStringLiteral("/ -> ") + shownPath(c.newPath, order) + u'/';
    case K::MakeFolder: return shownPath(c.path, order) + u'/';
    }
    return c.path;
}

}  // namespace

QString changeLine(const PreviewChange& c, const RunOrder& order) {
    return filename::shown(changeLineMarked(c, order));
}

QByteArray previousBytes(const PreviewChange& c, const RunOrder& order, bool* exists) {
    QByteArray bytes;
    // A listed entry is read from the source folder, any other change from its own path; a failed
    // read counts as no previous file and yields empty bytes.
    const QString path = c.entry.isEmpty() ? c.path : order.sourceFolder + c.entry;
    // Read as the run read it: from the run's folders down, through no
    // folder that became a link since.
    const fileio::FolderScope folders(order.sourceFolder, order.outputFolder);
    *exists = !fileio::readWholeFile(path, bytes);
    if (!*exists)
        bytes.clear();
    return bytes;
}

PageEncoding shownEncoding(const PreviewChange& c) {
    return c.encoding ? *c.encoding : decideEncoding(c.bytes);
}

QByteArray unifiedDiff(const PreviewChange& c, const RunOrder& order, bool colours) {
    if (c.kind != PlannedChange::Kind::WriteFile)
        return {};
    bool exists = false;
    const QByteArray old = previousBytes(c, order, &exists);
    const QString name = filename::shown(c.entry.isEmpty() ? shownPath(c.path, order) : c.entry);
    return linediff::unified(exists ? QStringLiteral("a/") + name : QString(), QStringLiteral("b/") + name,
                             old, c.bytes, shownEncoding(c), colours);
}

}  // namespace preview

}  // namespace verdaks
