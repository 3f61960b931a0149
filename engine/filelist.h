#pragma once
// The file lists of the main window as a model without widgets: the files of
// one folder that match a mask, sorted by name without regard to case, and a
// selected flag per entry ("a mark" in a result list).
//
// The re-read rule lives here and nowhere else: setting the folder or mask a
// list already has keeps its entries and selection; another value re-reads
// the folder and clears the selection.

#include "engine/mode.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace verdaks {

// Why a folder could not be listed.
enum class ListError { None, NotFound, NotAFolder, AccessDenied, Other };

// Whether a file name matches a list mask ("*.htm?", "*.*"), without regard
// to case. A "?" at the end of the mask may also match nothing, so "*.htm?"
// takes both ".htm" and ".html".
bool matchesMask(const QString& name, const QString& mask);

// One reading of a folder: the regular, visible files, sorted. Lists that
// read the same folder within one ListingBatch share it.
struct FolderListing {
    QString folder;
    QStringList names;  // every regular non-hidden file, sorted
    ListError error = ListError::None;
    bool leftovers = false;  // temporary files of a cut-off write are there
};

class ListingSource;

class FileList : public QObject {
    Q_OBJECT
public:
    explicit FileList(QObject* parent = nullptr);
    ~FileList() override;

    // Lists that read through one source share readings during a batch.
    void setSource(std::shared_ptr<ListingSource> source);

    const QString& folder() const { return folder_; }
    const QString& mask() const { return mask_; }
    void setFolder(const QString& folder);
    void setMask(const QString& mask);
    // Reads the folder again whatever it is: entries as they are on disk now,
    // no selection.
    void reread();

    ListError error() const { return error_; }
    // Whether the last reading saw hidden temporary files that a write cut
    // off by a kill may have left (a run then looks for stale ones).
    bool leftoversSeen() const { return leftovers_; }

    int count() const { return int(entries_.size()); }
    const QString& entry(int i) const { return entries_[i]; }
    const QStringList& entries() const { return entries_; }
    int indexOf(const QString& name) const;

    bool isSelected(int i) const { return selected_[size_t(i)] != 0; }
    void setSelected(int i, bool on);
    void setRangeSelected(int first, int last, bool on);
    void selectAll();
    void clearSelection();
    int selectedCount() const { return selectedCount_; }
    QStringList selectedEntries() const;

Q_SIGNALS:
    // The entries were read anew (and the selection cleared).
    void entriesReset();
    // Flags of entries first to last changed.
    void selectionChanged(int first, int last);

private:
    void read();

    std::shared_ptr<ListingSource> source_;
    QString folder_;
    QString mask_ = QStringLiteral("*.htm?");
    QStringList entries_;
    std::vector<unsigned char> selected_;
    int selectedCount_ = 0;
    ListError error_ = ListError::None;
    bool leftovers_ = false;
};

// Reads folders; within a batch each folder is read once and each
// folder-and-mask result is filtered once, and lists share the results.
class ListingSource {
public:
    QStringList entries(const QString& folder, const QString& mask, ListError* error, bool* leftovers = nullptr);
    void beginBatch() { ++batchDepth_; }
    void endBatch();

private:
    std::shared_ptr<const FolderListing> listing(const QString& folder);

    int batchDepth_ = 0;
    std::shared_ptr<const FolderListing> cached_;
    QString cachedMask_;
    QStringList cachedEntries_;
    bool haveCachedEntries_ = false;
};

// Shares readings while it lives.
class ListingBatch {
public:
    explicit ListingBatch(const std::shared_ptr<ListingSource>& source) : source_(source) {
        source_->beginBatch();
    }
    ~ListingBatch() { source_->endBatch(); }
    ListingBatch(const ListingBatch&) = delete;
    ListingBatch& operator=(const ListingBatch&) = delete;

private:
    std::shared_ptr<ListingSource> source_;
};

// The seventeen lists of the main window: File1, and File2(m), File3(m) for
// the modes 0 to 7.
class FileListSet {
public:
    FileListSet();
    FileListSet(const FileListSet&) = delete;
    FileListSet& operator=(const FileListSet&) = delete;

    FileList file1;
    PerMode<FileList, kRunModeCount> file2;
    PerMode<FileList, kRunModeCount> file3;

    const std::shared_ptr<ListingSource>& source() const { return source_; }

    // Gives all seventeen lists the mask and points them at folder, which is
    // read once for all (what a run from a script starts from).
    void showFolder(const QString& folder, const QString& mask);
    // Points the sixteen result lists at folder, File2(m) before File3(m).
    void pointResultListsAt(const QString& folder);
    // Re-reads all seventeen lists from folder: none keeps a selection.
    void rereadAll(const QString& folder);

private:
    std::shared_ptr<ListingSource> source_;
};

}  // namespace verdaks
