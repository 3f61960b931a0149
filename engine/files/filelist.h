#pragma once
// The file lists of the main window as a model without widgets: the files of
// one folder that match a mask, sorted by name without regard to case, and a
// selected flag per entry ("a mark" in a result list).
//
// The re-read rule lives here and nowhere else: setting the folder or mask a
// list already has keeps its entries and selection; another value re-reads
// the folder and clears the selection.

#include "engine/state/mode.h"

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
bool matchesMask(QStringView name, const QString& mask);

// Why the folder itself cannot be listed, or None.
ListError folderProblem(const QString& folder);

// What a reading takes in: the folder alone, or its whole tree. A tree's
// entries are paths relative to the folder with "/" between the parts
// ("ru/index.htm"); each folder's files and subfolders are sorted together
// by name, so a folder stands where a file of its name would. Never entered:
// hidden folders, folder links (a link inside the tree leads to a folder
// listed under its own path, one outside leads out of the site), the folder
// skipFolder names (the output folder, when it lies in the tree), and any
// real folder a second time (by device and inode: bind mounts, loops).
struct ListingScope {
    bool subfolders = false;
    QString skipFolder;  // only looked at with subfolders
    bool operator==(const ListingScope& o) const {
        return subfolders == o.subfolders && (!subfolders || skipFolder == o.skipFolder);
    }
};

// One reading of a folder: the regular, visible files, sorted. Lists that
// read the same folder within one ListingBatch share it.
struct FolderListing {
    QString folder;
    ListingScope scope;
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
    const ListingScope& scope() const { return scope_; }
    void setScope(const ListingScope& scope);
    // Both at once: one reading where either changes.
    void setFolder(const QString& folder, const ListingScope& scope);
    // Reads the folder again whatever it is: entries as they are on disk now,
    // no selection.
    void reread();
    // Becomes what other is (folder, mask, scope, entries, marks) without
    // reading anything: a run's own copy of a list, and the list taking the
    // copy back. Says entriesReset where other was read since the two last
    // stood alike, otherwise selectionChanged over the marks that differ.
    void assign(const FileList& other);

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
    ListingScope scope_;
    QStringList entries_;
    std::vector<unsigned char> selected_;
    int selectedCount_ = 0;
    ListError error_ = ListError::None;
    bool leftovers_ = false;
    quint64 readings_ = 0;  // how many readings lie behind entries_
};

// Reads folders; within a batch each folder is read once and each
// folder-and-mask result is filtered once, and lists share the results.
class ListingSource {
public:
    QStringList entries(const QString& folder, const QString& mask, ListError* error,
                        bool* leftovers = nullptr, const ListingScope& scope = {});
    void beginBatch() { ++batchDepth_; }
    void endBatch();

private:
    std::shared_ptr<const FolderListing> listing(const QString& folder, const ListingScope& scope);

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
    // Gives all seventeen lists the scope (one reading of each folder).
    void setScope(const ListingScope& scope);
    // Points the sixteen result lists at folder, File2(m) before File3(m).
    void pointResultListsAt(const QString& folder);
    // Re-reads all seventeen lists from folder: none keeps a selection.
    void rereadAll(const QString& folder);
    // Every list becomes the same list of other (FileList::assign); the
    // readings of each set stay its own.
    void assign(const FileListSet& other);

private:
    std::shared_ptr<ListingSource> source_;
};

}  // namespace verdaks
