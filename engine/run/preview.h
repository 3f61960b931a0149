#pragma once
// A preview of a run: the recorder of a dry run (RunOptions::dryRun), which
// collects what the run would change or tells it as it comes, and the texts
// a preview shows of each change. The dry run is the real run with its
// writes withheld, so what it plans is what the real run of the same order
// and the same files does.

#include "engine/run/batchrun.h"
#include "engine/run/runrecorder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace verdaks {

// One change a dry run planned.
struct PreviewChange {
    PlannedChange::Kind kind = PlannedChange::Kind::WriteFile;
    QString entry;                         // the File1 entry; empty for a site map's file
    QString path;                          // absolute
    QString newPath;                       // a move or a folder's rename
    QByteArray bytes;                      // WriteFile: the new contents, when asked for
    std::optional<PageEncoding> encoding;  // WriteFile of a page
    bool bytesKept = true;                 // false: past the recorder's budget, left out
};

class PreviewRecorder : public RunRecorder {
public:
    struct Options {
        bool bytes = true;  // the new contents go into each change
        bool keep = true;   // the changes are kept (else only told)
        // At most this many bytes of new contents are kept; the changes after
        // are kept without them (a preview of a whole large site).
        qsizetype budget = -1;
    };
    PreviewRecorder() : PreviewRecorder(Options{}) {}
    explicit PreviewRecorder(Options options) : options_(options) {}

    // Told each change as the run comes to it.
    std::function<void(const PreviewChange&)> onChange;

    fileio::Error begin(const RunOrder& order) override;
    fileio::Error before(const PlannedChange& change) override;
    bool wantsEncoding() const override { return options_.bytes; }

    // Whether the run came as far as its first change (a run stopped by a
    // check, or of a mode that writes nothing, did not).
    bool begun() const { return begun_; }
    const RunOrder& order() const { return order_; }
    const QList<PreviewChange>& changes() const { return changes_; }

private:
    Options options_;
    bool begun_ = false;
    RunOrder order_;
    QList<PreviewChange> changes_;
    qsizetype keptBytes_ = 0;
};

namespace preview {

// A path as the user knows it: relative to the output folder where the run
// writes, else to the source folder, else whole.
QString shownPath(const QString& path, const RunOrder& order);

// One line of a list of changes: a written file's path, a move as
// "old -> new", a folder's path ending with "/" (made, or "old/ -> new/"), a
// removed file's path followed by " (удаляется)".
QString changeLine(const PreviewChange& change, const RunOrder& order);

// What a written file is compared with: the page the run read (its entry in
// the source folder: with another output folder, the page before the run
// made its copy), or for a site map what stands at its path now. Nothing
// (exists false) for a map that is new.
QByteArray previousBytes(const PreviewChange& change, const RunOrder& order, bool* exists);

// The encoding both sides of a written file are shown in: the page's, else
// the one its bytes tell (a site map).
PageEncoding shownEncoding(const PreviewChange& change);

// The two sides of a written file as a preview shows them: the previous
// bytes (exists false where there were none) and the new ones, decoded in
// encoding and told by encodingName. A UTF-16 page is shown as the text the
// run worked on, in UTF-8.
struct Sides {
    QByteArray oldBytes, newBytes;
    bool exists = false;
    PageEncoding encoding = PageEncoding::Windows1251;
    QByteArray encodingName;
};
Sides sides(const PreviewChange& change, const RunOrder& order);

// The unified diff of a written file, "--- a/NAME" and "+++ b/NAME" (UTF-8;
// ANSI colours with colours); empty for other changes and for a file whose
// bytes stay the same.
QByteArray unifiedDiff(const PreviewChange& change, const RunOrder& order, bool colours);

}  // namespace preview

}  // namespace verdaks
