#include "engine/files/filelist.h"

#include "engine/files/fileio.h"
#include "engine/files/filename.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace verdaks {

bool matchesMask(QStringView name, const QString& mask) {
    if (mask == u"*.*" || mask == u"*")
        return true;
    // Iterative wildcard match, case-insensitive; the star backtracks.
    const auto eq = [](QChar a, QChar b) {
        if (a == b)
            return true;
        const char16_t x = a.unicode(), y = b.unicode();
        if (x < 0x80 && y < 0x80)  // ASCII folds by itself, without the tables
            return (x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
        return QChar::toCaseFolded(x) == QChar::toCaseFolded(y);
    };
    // A star and then a tail without stars (every mask the window offers):
    // the tail can only match the end of the name, its trailing question
    // marks standing for up to as many characters. No backtracking.
    if (mask.size() > 1 && mask[0] == u'*' && mask.indexOf(u'*', 1) < 0) {
        qsizetype optional = 0;
        while (optional < mask.size() - 1 && mask[mask.size() - 1 - optional] == u'?')
            ++optional;
        const qsizetype core = mask.size() - 1 - optional;
        for (qsizetype extra = 0; extra <= optional; ++extra) {
            const qsizetype start = name.size() - extra - core;
            if (start < 0)
                return false;
            qsizetype i = 0;
            while (i < core && (mask[1 + i] == u'?' || eq(mask[1 + i], name[start + i])))
                ++i;
            if (i == core)
                return true;
        }
        return false;
    }
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == u'?' || eq(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starM >= 0) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // What is left of the mask may only be stars and trailing question marks.
    while (m < mask.size() && (mask[m] == u'*' || mask[m] == u'?'))
        ++m;
    return m == mask.size();
}

namespace {

// The last part of a list entry: the file's own name.
QStringView fileNameOf(const QString& entry) {
    const qsizetype slash = entry.lastIndexOf(u'/');
    return slash < 0 ? QStringView(entry) : QStringView(entry).mid(slash + 1);
}

// Names read as Windows-1251 compare by the text they show; two names that
// read the same stay two entries, the UTF-8 one first.
bool lessByName(const QString& a, const QString& b) {
    const QChar foreign(filename::kForeign);
    if (a.contains(foreign) || b.contains(foreign)) {
        const QString sa = filename::shown(a), sb = filename::shown(b);
        const int c = sa.compare(sb, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : sa != sb ? sa < sb : a < b;
    }
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// Whether the mask takes the file name, as the name is shown.
bool maskTakes(QStringView name, const QString& mask) {
    if (name.contains(QChar(filename::kForeign)))
        return matchesMask(filename::shown(name), mask);
    return matchesMask(name, mask);
}

// The entries whose file names the mask takes. Mostly it takes them all
// (every page of a site): the list is then shared, not copied name by name.
QStringList takenByMask(const QStringList& names, const QString& mask, bool paths) {
    const auto takes = [&](const QString& n) {
        return maskTakes(paths ? fileNameOf(n) : QStringView(n), mask);
    };
    const auto firstLeft = std::find_if_not(names.begin(), names.end(), takes);
    if (firstLeft == names.end())
        return names;
    QStringList out;
    out.reserve(names.size());
    std::copy(names.begin(), firstLeft, std::back_inserter(out));
    std::copy_if(firstLeft + 1, names.end(), std::back_inserter(out), takes);
    return out;
}

// Sorts as lessByName does. A name of ASCII characters gets its lower-case
// form once, and two such names compare by it: the same order, without
// folding the case of both names at every comparison (a folder of 20,000
// pages took a tenth of a second to sort).
void sortByName(QStringList& names) {
    // The keys stand end to end in one buffer: no allocation per name. Both
    // buffers serve every folder of a tree in turn. The names of one folder
    // share their folder part, so a key is made of the file name alone, and
    // its first eight bytes, as one number, decide most comparisons.
    struct Entry {
        QString name;
        qsizetype key;  // offset in keys, or -1 for a name that is not ASCII
        qsizetype length;
        quint64 head;  // the key's first eight bytes, the first one highest
    };
    static thread_local std::vector<Entry> entries;
    static thread_local std::string keys;
    entries.clear();
    keys.clear();
    entries.reserve(size_t(names.size()));
    qsizetype total = 0;
    for (const QString& n : std::as_const(names))
        total += n.size();
    keys.reserve(size_t(total));
    for (QString& n : names) {
        const qsizetype at = qsizetype(keys.size());
        bool ascii = true;
        for (QChar c : QStringView(n).sliced(n.lastIndexOf(u'/') + 1)) {
            const char16_t u = c.unicode();
            if (u >= 0x80) {
                ascii = false;
                break;
            }
            keys.push_back(char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u));
        }
        if (!ascii)
            keys.resize(size_t(at));
        const qsizetype length = qsizetype(keys.size()) - at;
        quint64 head = 0;
        for (qsizetype i = 0; i < 8; ++i)
            head = head << 8 | (i < length ? quint8(keys[size_t(at + i)]) : 0);
        entries.push_back({std::move(n), ascii ? at : -1, length, head});
    }
    const char* k = keys.data();
    std::sort(entries.begin(), entries.end(), [k](const Entry& a, const Entry& b) {
        if (a.key >= 0 && b.key >= 0) {
            if (a.head != b.head)
                return a.head < b.head;
            // Equal heads: the same first eight bytes, or both keys shorter
            // and equal (a file name has no zero byte).
            const auto rest = [k](const Entry& e) {
                return std::string_view(k + e.key, size_t(e.length)).substr(std::min<size_t>(8, size_t(e.length)));
            };
            const int c = rest(a).compare(rest(b));
            return c != 0 ? c < 0 : a.name < b.name;
        }
        return lessByName(a.name, b.name);
    });
    names.clear();
    for (Entry& e : entries)
        names.append(std::move(e.name));
    entries.clear();
}

}  // namespace

ListError folderProblem(const QString& folder) {
    if (folder.isEmpty())
        return ListError::NotFound;
    switch (fileio::folderProblem(folder)) {
    case 0: return ListError::None;
    case ENOENT: return ListError::NotFound;
    case ENOTDIR: return ListError::NotAFolder;
    case EACCES: return ListError::AccessDenied;
    default: return ListError::Other;
    }
}

namespace {

std::shared_ptr<const FolderListing> readFolder(const QString& folder, const ListingScope& scope) {
    auto listing = std::make_shared<FolderListing>();
    listing->folder = folder;
    listing->scope = scope;
    listing->error = folderProblem(folder);
    if (listing->error != ListError::None)
        return listing;
    const fileio::ListingOrder order{sortByName, lessByName};
    fileio::listFolder(folder, scope.subfolders, scope.subfolders ? scope.skipFolder : QString(), order,
                       listing->names, listing->leftovers);
    return listing;
}

}  // namespace

std::shared_ptr<const FolderListing> ListingSource::listing(const QString& folder, const ListingScope& scope) {
    if (batchDepth_ > 0 && cached_ && cached_->folder == folder && cached_->scope == scope)
        return cached_;
    auto l = readFolder(folder, scope);
    haveCachedEntries_ = false;
    cached_ = batchDepth_ > 0 ? l : nullptr;
    return l;
}

QStringList ListingSource::entries(const QString& folder, const QString& mask, ListError* error,
                                   bool* leftovers, const ListingScope& scope) {
    const bool reuse = batchDepth_ > 0 && cached_ && cached_->folder == folder && cached_->scope == scope;
    auto l = listing(folder, scope);
    *error = l->error;
    if (leftovers)
        *leftovers = l->leftovers;
    if (reuse && haveCachedEntries_ && cachedMask_ == mask)
        return cachedEntries_;
    QStringList out = mask == u"*.*" ? l->names : takenByMask(l->names, mask, scope.subfolders);
    if (batchDepth_ > 0) {
        cachedMask_ = mask;
        cachedEntries_ = out;
        haveCachedEntries_ = true;
    }
    return out;
}

void ListingSource::endBatch() {
    if (--batchDepth_ == 0) {
        cached_.reset();
        cachedEntries_.clear();
        haveCachedEntries_ = false;
    }
}

FileList::FileList(QObject* parent) : QObject(parent), source_(std::make_shared<ListingSource>()) {}

FileList::~FileList() = default;

void FileList::setSource(std::shared_ptr<ListingSource> source) { source_ = std::move(source); }

void FileList::setFolder(const QString& folder) {
    if (folder == folder_)
        return;
    folder_ = folder;
    read();
}

void FileList::setMask(const QString& mask) {
    if (mask == mask_)
        return;
    mask_ = mask;
    read();
}

void FileList::setScope(const ListingScope& scope) {
    if (scope == scope_)
        return;
    scope_ = scope;
    read();
}

void FileList::setFolder(const QString& folder, const ListingScope& scope) {
    if (folder == folder_ && scope == scope_)
        return;
    folder_ = folder;
    scope_ = scope;
    read();
}

void FileList::reread() { read(); }

void FileList::assign(const FileList& other) {
    if (&other == this)
        return;
    folder_ = other.folder_;
    mask_ = other.mask_;
    scope_ = other.scope_;
    error_ = other.error_;
    leftovers_ = other.leftovers_;
    const bool reset = readings_ != other.readings_ || entries_ != other.entries_;
    readings_ = other.readings_;
    entries_ = other.entries_;  // shared until either side changes it
    if (reset) {
        selected_ = other.selected_;
        selectedCount_ = other.selectedCount_;
        Q_EMIT entriesReset();
        return;
    }
    int first = -1, last = -1;
    for (size_t i = 0; i < selected_.size(); ++i) {
        if (selected_[i] == other.selected_[i])
            continue;
        if (first < 0)
            first = int(i);
        last = int(i);
    }
    if (first < 0)
        return;
    std::copy(other.selected_.begin() + first, other.selected_.begin() + last + 1, selected_.begin() + first);
    selectedCount_ = other.selectedCount_;
    Q_EMIT selectionChanged(first, last);
}

void FileList::read() {
    ++readings_;
    entries_ = source_->entries(folder_, mask_, &error_, &leftovers_, scope_);
    selected_.assign(size_t(entries_.size()), 0);
    selectedCount_ = 0;
    Q_EMIT entriesReset();
}

int FileList::indexOf(const QString& name) const { return int(entries_.indexOf(name)); }

void FileList::setSelected(int i, bool on) {
    if (i < 0 || i >= count())
        return;
    unsigned char& flag = selected_[size_t(i)];
    if ((flag != 0) == on)
        return;
    flag = on ? 1 : 0;
    selectedCount_ += on ? 1 : -1;
    Q_EMIT selectionChanged(i, i);
}

void FileList::setRangeSelected(int first, int last, bool on) {
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (first > last)
        return;
    for (int i = first; i <= last; ++i) {
        unsigned char& flag = selected_[size_t(i)];
        if ((flag != 0) != on) {
            flag = on ? 1 : 0;
            selectedCount_ += on ? 1 : -1;
        }
    }
    Q_EMIT selectionChanged(first, last);
}

void FileList::selectAll() { setRangeSelected(0, count() - 1, true); }

void FileList::clearSelection() { setRangeSelected(0, count() - 1, false); }

QStringList FileList::selectedEntries() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        if (selected_[size_t(i)])
            out.append(entries_[i]);
    return out;
}

FileListSet::FileListSet() : source_(std::make_shared<ListingSource>()) {
    file1.setSource(source_);
    for (auto& l : file2)
        l.setSource(source_);
    for (auto& l : file3)
        l.setSource(source_);
}

void FileListSet::showFolder(const QString& folder, const QString& mask) {
    ListingBatch batch(source_);
    file1.setMask(mask);
    for (int m = 0; m < 8; ++m) {
        file2[m].setMask(mask);
        file3[m].setMask(mask);
    }
    file1.setFolder(folder);
    pointResultListsAt(folder);
}

void FileListSet::setScope(const ListingScope& scope) {
    ListingBatch batch(source_);
    file1.setScope(scope);
    for (int m = 0; m < 8; ++m) {
        file2[m].setScope(scope);
        file3[m].setScope(scope);
    }
}

void FileListSet::pointResultListsAt(const QString& folder) {
    ListingBatch batch(source_);
    // A result list stands beside File1 entry by entry: the same tree or none.
    for (int m = 0; m < 8; ++m) {
        file2[m].setFolder(folder, file1.scope());
        file3[m].setFolder(folder, file1.scope());
    }
}

void FileListSet::assign(const FileListSet& other) {
    file1.assign(other.file1);
    for (int m = 0; m < 8; ++m) {
        file2[m].assign(other.file2[m]);
        file3[m].assign(other.file3[m]);
    }
}

void FileListSet::rereadAll(const QString& folder) {
    ListingBatch batch(source_);
    auto again = [&](FileList& l) {
        if (l.folder() == folder)
            l.reread();
        else
            l.setFolder(folder);
    };
    again(file1);
    for (int m = 0; m < 8; ++m) {
        again(file2[m]);
        again(file3[m]);
    }
}

}  // namespace verdaks
