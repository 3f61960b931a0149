#pragma once
// What a run is about to change on disk, told to whoever keeps account of
// it: the undo journal keeps the old contents, a preview collects the
// changes instead of having them made. The run knows neither.

#include "engine/files/fileio.h"
#include "engine/text/pageencoding.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace verdaks {

struct RunOrder;

// One change a run is about to make on disk.
struct PlannedChange {
    enum class Kind {
        WriteFile,     // path gets bytes: a page rewritten in place or in the output folder, a site map
        MoveFile,      // the file path gets the name newPath (lower-case names); nothing is replaced
        RenameFolder,  // the folder path gets the name newPath (lower-case names in a tree)
        MakeFolder,    // the folder path is made (a tree reproduced in another output folder)
        RemoveFile,    // the file path is removed (a stale part of an earlier sitemap.xml)
    };
    Kind kind = Kind::WriteFile;
    QString entry;                         // the entry of File1 it belongs to; empty for a site map's file
    QString path;                          // absolute; a link is written through (its target is what changes)
    QString newPath;                       // MoveFile, RenameFolder
    QList<QByteArrayView> bytes;           // WriteFile: the new contents in pieces, valid during the call
    std::optional<PageEncoding> encoding;  // WriteFile of a page: its encoding; none for a map
    // WriteFile: the run has just read path itself as a regular file, not
    // through a link, so a recorder may keep it without looking again.
    bool readAsFile = false;
    // MoveFile: what the run has just found at path (a link not followed).
    std::optional<fileio::EntryFacts> found;
};

class RunRecorder {
public:
    virtual ~RunRecorder() = default;
    // Before the run's first change, after all its checks, in a run that
    // writes. An error stops the run before it changes anything.
    virtual fileio::Error begin(const RunOrder& order) {
        Q_UNUSED(order);
        return {};
    }
    // Before each change. An error leaves the change unmade: that file's
    // failure, and the run goes on. A rename may still fail after it was
    // told (the clash is found by the rename itself): only after() says a
    // change was made. In a dry run, before() is told exactly the changes a
    // real run would make.
    virtual fileio::Error before(const PlannedChange& change) {
        Q_UNUSED(change);
        return {};
    }
    // Whether a page's write comes with the page's encoding (which costs a
    // look over a page whose encoding the run did not need).
    virtual bool wantsEncoding() const { return false; }
    // After a change was made (neither in a dry run nor when it failed).
    virtual void after(const PlannedChange& change) { Q_UNUSED(change); }
    // The end of a run whose begin() succeeded, a stopped one too.
    virtual void end(bool stopped) { Q_UNUSED(stopped); }
};

}  // namespace verdaks
