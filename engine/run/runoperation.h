#pragma once
// What a mode does in a run, behind one small interface: the driver
// (batchrun.cpp) selects, counts, marks and sums up; an operation checks
// what it needs before the first page, does its work on each page, and
// finishes what spans the pages (a site map, the folders' names).

#include "engine/run/batchrun.h"
#include "engine/run/runpage.h"

#include <memory>
#include <optional>

namespace verdaks {

class FileList;

class RunOperation {
public:
    // NotSearched: a find gave up on the page (it is named as a failure),
    // which counts neither as found nor as not found. Stopped: a stop asked
    // during the page ended it, the page left as it was.
    enum class Step { NotCounted, Counted, StopRun, NotSearched, Stopped };

    virtual ~RunOperation() = default;
    // Before the list is looked at: an end stops the run there (the
    // operation has told why).
    virtual std::optional<RunEnd> check() { return std::nullopt; }
    // One selected page: whether it counts, or stops the run (its message shown).
    virtual Step page(RunPage& page) = 0;
    // After the last page, or the user's stop: an end of its own instead of
    // the summary (with its message shown), or nothing.
    virtual std::optional<RunEnd> finish(const FileList& file1, bool stopped) {
        Q_UNUSED(file1);
        Q_UNUSED(stopped);
        return std::nullopt;
    }
    // The run renames File1's entries: every list is read again after it.
    virtual bool renamesEntries() const { return false; }
};

// The operations of the mode families, each in a file of its own.
std::unique_ptr<RunOperation> textOperation(RunPage& page);  // replace, insert, delete, find
std::unique_ptr<RunOperation> nameOperation(RunPage& page);  // lower-case file names
std::unique_ptr<RunOperation> linkOperation(RunPage& page);  // lower-case links
std::unique_ptr<RunOperation> mapOperation(RunPage& page);   // the site map, page or sitemap.xml

}  // namespace verdaks
