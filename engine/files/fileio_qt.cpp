// The portable path of the file operations, on Qt's file classes only: what
// Windows builds use, and what a Linux build with VERDAKS_FILEIO_QT tests.
// QSaveFile writes through a temporary file of its own, so a stale one of a
// killed run is not ours to find.

#include "engine/files/fileio.h"
#include "engine/files/fileio_internal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace verdaks::fileio {

namespace {

// Why a path that does not exist cannot be opened: a file standing where a
// folder of its path should be (as the system says ENOTDIR), or not found.
int missingCode(const QString& path) {
    for (QFileInfo up(QFileInfo(path).absolutePath()); !up.isRoot(); up = QFileInfo(up.absolutePath()))
        if (up.exists())
            return up.isDir() ? ENOENT : ENOTDIR;
    return ENOENT;
}

int errorCode(const QFileDevice& f, int otherwise) {
    switch (f.error()) {
    case QFileDevice::PermissionsError: return EACCES;
    case QFileDevice::OpenError: return QFileInfo::exists(f.fileName()) ? EACCES : missingCode(f.fileName());
    default: return otherwise;
    }
}

// The read-only attribute: no write permission for the owner. Asked of the
// permission bits, not of access(), which answers for the real user.
bool readOnly(const QFileInfo& fi) { return !(fi.permissions() & QFileDevice::WriteOwner); }

// A file's own permission flags, without the flags Qt adds for the user
// asking (which access() answers for the real user, and which setting the
// permissions would turn into the owner's bits).
QFile::Permissions ownPermissions(const QFileInfo& fi) {
    return fi.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Whether this user may change the existing file at path: a replace by
// rename needs only the folder's permission, so the file is asked itself.
bool mayWrite(const QString& path) {
    QFile probe(path);
    const bool ok = probe.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly);
    probe.close();
    return ok;
}

// Opens path and reads it (no more than atMost bytes where atMost >= 0).
Error readContents(const QString& path, QByteArray& buffer, qsizetype atMost) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(errorCode(f, ENOENT));
    buffer = atMost >= 0 ? f.read(atMost) : f.readAll();
    if (f.error() != QFileDevice::NoError)
        return fail(EIO);
    return {};
}

// What stands at a path that is to be read or replaced as a file: nothing,
// or a regular file; a folder or anything else (a FIFO would block the
// open) is refused.
Error notAFile(const QFileInfo& fi) {
    if (fi.isDir())
        return fail(EISDIR);
    if (fi.exists() && !fi.isFile())
        return fail(kNotRegular);
    return {};
}

// The folders of this thread's FolderScope, or the root of its
// ConfinedFolder, each with its "/".
std::array<QString, 2>& scopeFolders() {
    static thread_local std::array<QString, 2> folders;
    return folders;
}

// Whether path is a link in a folder of the scope. Qt reaches every path
// from the top, so nothing would keep a write through it from a folder
// re-pointed meanwhile: such a page is not written (kLinkNotFollowed).
bool linkInScope(const QString& path) {
    for (const QString& folder : scopeFolders())
        if (!folder.isEmpty() && path.startsWith(folder))
            return QFileInfo(path).isSymLink();
    return false;
}

}  // namespace

// This path reads through Qt's file classes and leaves no file open.
void HeldFile::close() { fd_ = -1; }

Error readWholeFile(const QString& path, QByteArray& buffer, FileId* id, qsizetype atMost) {
    buffer.resize(0);
    if (id)
        *id = {};  // not known here: names of one file are not told apart
    if (int e = injected("read", path))
        return fail(e);
    if (Error e = notAFile(QFileInfo(path)))
        return e;
    return readContents(path, buffer, atMost);
}

Error readWholeFileWithin(const QString& path, QByteArray& buffer) {
    buffer.resize(0);
    if (linkInScope(path))
        return fail(kLinkNotFollowed);
    return readWholeFile(path, buffer);
}

Error readInput(const QString& path, QByteArray& buffer) {
    buffer.resize(0);
    if (int e = injected("read", path))
        return fail(e);
    if (QFileInfo(path).isDir())
        return fail(EISDIR);
    return readContents(path, buffer, -1);
}

Error readWholeFileMakingWritable(const QString& path, QByteArray& buffer, ReadFacts* facts) {
    if (facts)
        *facts = {};
    clearReadOnly(path);
    return readWholeFile(path, buffer);
}

Error writeFileSafely(const QString& path, std::initializer_list<QByteArrayView> chunks, const ReadFacts*,
                      FileId* written) {
    if (written)
        *written = {};
    if (int e = injected("write", path))
        return fail(e);
    if (linkInScope(path))
        return fail(kLinkNotFollowed);
    const QFileInfo fi(path);
    if (Error e = notAFile(fi))
        return e;
    const bool existed = fi.exists();
    if (existed && !mayWrite(path))
        return fail(EACCES);
    QSaveFile f(path);
    // Unbuffered: a full disk fails the write itself, not a flush that the
    // commit might not report.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errorCode(f, EACCES));
    for (QByteArrayView c : chunks)
        if (f.write(c.data(), c.size()) != c.size())
            return fail(ENOSPC);  // the destructor drops the temporary file
    // The replaced file's permissions exactly (QSaveFile maps them through
    // Qt's own flags).
    if (existed)
        f.setPermissions(ownPermissions(fi));
    if (int e = injected("rename", path)) {
        f.cancelWriting();
        f.commit();
        return fail(e);
    }
    if (!f.commit())
        return fail(errorCode(f, EIO));
    return {};
}

Error writeFileOrStream(const QString& path, std::initializer_list<QByteArrayView> chunks) {
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isFile() || fi.isDir())
        return writeFileSafely(path, chunks);
    if (int e = injected("write", path))
        return fail(e);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return fail(errorCode(f, EACCES));
    for (QByteArrayView c : chunks)
        if (f.write(c.data(), c.size()) != c.size())
            return fail(EIO);
    return {};
}

Error clearReadOnly(const QString& path, bool* regularFile, EntryFacts* found) {
    if (found)
        *found = lookAt(path, false);
    const QFileInfo fi(path);
    if (regularFile)
        *regularFile = fi.isFile();
    if (!fi.isFile() || !readOnly(fi) || linkInScope(path))
        return {};
    if (int e = injected("chmod", path))
        return fail(e);
    if (!QFile::setPermissions(path, ownPermissions(fi) | QFileDevice::WriteOwner))
        return fail(EACCES);
    return {};
}

int removeStaleTemporaries(const QString&) { return 0; }

bool isTemporaryName(const char*) { return false; }

FolderScope::FolderScope(const QString& first, const QString& second) {
    auto& folders = scopeFolders();
    if (!folders[0].isEmpty() || !folders[1].isEmpty())
        return;  // an outer scope holds them
    active_ = true;
    const QString paths[2] = {first, second};
    for (int i = 0; i < 2; ++i)
        if (!paths[i].isEmpty())
            folders[i] = paths[i].endsWith(u'/') ? paths[i] : paths[i] + u'/';
}

FolderScope::~FolderScope() {
    if (active_)
        scopeFolders() = {};
}

namespace {

// Whether "to" is the file "from" itself under another letter case (a file
// system that ignores case): the same folder, the same name but for case,
// and no entry of exactly that name in the folder.
bool sameFileOtherCase(const QString& from, const QString& to) {
    const QFileInfo a(from), b(to);
    if (a.absolutePath() != b.absolutePath() || a.fileName().compare(b.fileName(), Qt::CaseInsensitive) != 0)
        return false;
    return !QDir(b.absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System).contains(b.fileName());
}

// The move to another folder, maybe on another drive: a safe copy under the
// new name, then the original removed; a failure leaves the original.
Error copyThenRemove(const QString& from, const QString& to) {
    QByteArray bytes;
    if (Error e = readWholeFile(from, bytes))
        return e;
    const QFile::Permissions permissions = ownPermissions(QFileInfo(from));
    QSaveFile f(to);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errorCode(f, EACCES));
    if (f.write(bytes) != bytes.size())
        return fail(ENOSPC);
    f.setPermissions(permissions);
    if (QFileInfo::exists(to))
        return fail(kClash);  // appeared meanwhile: not replaced
    if (!f.commit())
        return fail(errorCode(f, EIO));
    if (!QFile::remove(from)) {
        QFile::remove(to);
        return fail(EACCES);
    }
    return {};
}

}  // namespace

std::optional<FileId> entryId(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // No inode here: the path the entry leads to stands for the file.
    return FileId{0, quint64(qHash(info.canonicalFilePath().toLower()))};
}

bool listedExactly(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QDir folder(slash < 0 ? QStringLiteral(".") : path.left(slash + 1));
    if (!folder.exists())
        return true;
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System).contains(path.mid(slash + 1));
}

Error removeFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return fail(ENOENT);
    if (info.isSymLink() || !info.isFile())
        return fail(kNotRegular);
    if (int e = injected("remove", path))
        return fail(e);
    if (!QFile::remove(path))
        return fail(EACCES);
    return {};
}

Error moveFileNoReplace(const QString& from, const QString& to, bool) {
    if (int e = injected("rename", from))
        return fail(e);
    const QFileInfo source(from);
    if (source.isDir())
        return fail(EISDIR);
    if (source.exists() && !source.isFile())
        return fail(kNotRegular);
    if (!source.exists() && !source.isSymLink())
        return fail(ENOENT);
    if (QFileInfo::exists(to) && !sameFileOtherCase(from, to))
        return fail(kClash);
    // Into another folder: a plain rename, and for another drive a copy of
    // our own. QFile::rename's own copy removes the original before it has
    // written the new file, and loses the page on a full disk.
    if (source.absolutePath() != QFileInfo(to).absolutePath()) {
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                                std::filesystem::path(to.toStdU16String()), ec);
        if (!ec)
            return {};
        const int e = ec.default_error_condition().value();
        return e == EXDEV ? copyThenRemove(from, to) : fail(e);
    }
    if (!QFile::rename(from, to))
        return fail(EACCES);
    return {};
}

// ---------------------------------------------------------------------------
// The undo journal's file operations.

namespace {

std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

int codeOf(const std::error_code& ec) { return ec ? (ec.value() ? ec.value() : EIO) : 0; }

}  // namespace

EntryFacts lookAt(const QString& path, bool followLink) {
    EntryFacts f;
    const QFileInfo fi(path);
    const bool link = fi.isSymLink();
    f.exists = fi.exists() || (!followLink && link);
    if (!f.exists)
        return f;
    f.link = !followLink && link;
    f.folder = !f.link && fi.isDir();
    f.size = f.link ? fi.symLinkTarget().size() : fi.size();
    f.mtime = fi.lastModified().toMSecsSinceEpoch() * 1000000;
    f.mode = unsigned(fi.permissions());
    return f;
}

struct JournalFile::Impl {
    QFile file;
};

JournalFile::JournalFile() : d_(std::make_unique<Impl>()) {}
JournalFile::~JournalFile() = default;

Error JournalFile::create(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->file.setFileName(path);
    if (!d_->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(errorCode(d_->file, EEXIST));
    d_->file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

Error JournalFile::reopen(const QString& path) {
    if (int e = injected("write", path))
        return fail(e);
    d_->file.setFileName(path);
    if (!d_->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly |
                       QIODevice::Unbuffered))
        return fail(errorCode(d_->file, ENOENT));
    return {};
}

Error JournalFile::append(QByteArrayView bytes) {
    return d_->file.write(bytes.data(), bytes.size()) == bytes.size() ? Error{} : fail(ENOSPC);
}

Error JournalFile::overwrite(QByteArrayView bytes) {
    QFile& f = d_->file;
    if (!f.seek(0) || f.write(bytes.data(), bytes.size()) != bytes.size() || !f.resize(bytes.size()))
        return fail(ENOSPC);
    return {};
}

void JournalFile::sync() { d_->file.flush(); }
void JournalFile::close() { d_->file.close(); }
bool JournalFile::isOpen() const { return d_->file.isOpen(); }

Error makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return fail(EACCES);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {};
}

bool privateFolder(const QString& path) {
    // Owned as the folder holding it is, which is ours (where owners are
    // not told, both are unknown alike).
    const QFileInfo fi(QDir::cleanPath(path));
    const QFileInfo parent(fi.absolutePath());
    return fi.isDir() && !fi.isSymLink() && fi.ownerId() == parent.ownerId() &&
           !(fi.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

Error hardLink(const QString& existing, const QString& newPath) {
    if (int e = injected("write", newPath))
        return fail(e);
    if (linkInScope(existing))
        return fail(kLinkNotFollowed);
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(QFileInfo(existing).canonicalFilePath()), fsPath(newPath), ec);
    return ec ? fail(codeOf(ec)) : Error{};
}

Error cloneFile(const QString&, const QString&) { return fail(ENOTSUP); }

Error writeNewFile(const QString& newPath, QByteArrayView bytes) {
    if (int e = injected("write", newPath))
        return fail(e);
    QFile f(newPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(errorCode(f, EEXIST));
    if (f.write(bytes.data(), bytes.size()) != bytes.size() || !f.flush()) {
        f.close();
        f.remove();
        return fail(ENOSPC);
    }
    return {};
}

Error linkIntoPlace(const QString& existing, const QString& path) {
    if (int e = injected("link", path))
        return fail(e);
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return fail(kNotRegular);
    const QString temp = target.path() + QStringLiteral("/.verdaks-link-") + target.fileName();
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(existing), fsPath(temp), ec);
    if (ec)
        return fail(codeOf(ec));
    std::filesystem::rename(fsPath(temp), fsPath(path), ec);
    if (ec) {
        QFile::remove(temp);
        return fail(codeOf(ec));
    }
    return {};
}

Error setModificationTime(const QString& path, qint64 mtime) {
    if (linkInScope(path))
        return fail(kLinkNotFollowed);
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return fail(errorCode(f, ENOENT));
    return f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtime / 1000000, QTimeZone::utc()),
                         QFileDevice::FileModificationTime)
               ? Error{}
               : fail(EACCES);
}

Error removeEntry(const QString& path) { return QFile::remove(path) ? Error{} : fail(EACCES); }

Error removeEmptyFolder(const QString& path) {
    const bool empty = QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return empty && QDir().rmdir(path) ? Error{} : fail(ENOTEMPTY);
}

Error makeFolder(const QString& path) { return QDir().mkdir(path) ? Error{} : fail(EACCES); }

ConfinedFolder::ConfinedFolder(const QString& root, const QString& path) : root_(root) {
    // No folder is held open here: each one on the way is looked at instead.
    QString top = root.endsWith(u'/') ? root : root + u'/';
    auto& folders = scopeFolders();
    if (folders[0].isEmpty() && folders[1].isEmpty()) {
        folders[0] = top;  // a page that is a link there is not written
        active_ = true;
    }
    if (!path.startsWith(top) || path.size() == top.size()) {
        error_ = fail(kNotConfined);
        return;
    }
    const QStringList parts = path.mid(top.size()).split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == u"." || parts[i] == u"..") {
            error_ = fail(kNotConfined);
            return;
        }
        top += parts[i];
        const QFileInfo fi(top);
        if (fi.isSymLink() || (fi.exists() && !fi.isDir())) {
            error_ = fail(kNotConfined);
            return;
        }
        top += u'/';
    }
}

ConfinedFolder::~ConfinedFolder() {
    if (active_)
        scopeFolders() = {};
}

bool ConfinedFolder::leadsOutside(const QString& path) const {
    const QFileInfo fi(path);
    if (!fi.isSymLink())
        return false;
    const QString real = fi.canonicalFilePath();
    const QString top = QFileInfo(root_).canonicalFilePath() + u'/';
    return real.isEmpty() || !real.startsWith(top);
}

// ---- The walk of a tree ---------------------------------------------------
// Qt's file classes reach every path from the top: the folders of a tree are
// checked for links as they are listed, not held open.

Error lookAtFolder(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return fail(ENOENT);
    if (info.isSymLink() || info.isJunction())
        return fail(kFolderLink);
    return info.isDir() ? Error{} : fail(ENOTDIR);
}

// The source folder's permission flags, the owner's full rights kept (on
// Windows a new folder takes the rights of its parent as well).
Error makeFolderLike(const QString& path, const QString& like) {
    if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
        return fail(EACCES);
    const QFileInfo source(like);
    if (source.isDir())
        QFile::setPermissions(path, ownPermissions(source) | QFileDevice::ReadOwner |
                                        QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {};
}

Error renameFolderNoReplace(const QString& path, const QString& newName) {
    const QFileInfo from(path);
    const QString to = from.path() + u'/' + newName;
    const QFileInfo target(to);
    if (target.exists() && target.canonicalFilePath() != from.canonicalFilePath())
        return fail(kClash);
    return QDir().rename(path, to) ? Error{} : fail(EACCES);
}

QDateTime modifiedUtc(const QString& path) { return QFileInfo(path).lastModified().toUTC(); }

int folderProblem(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists())
        return ENOENT;
    if (!info.isDir())
        return ENOTDIR;
    if (!info.isReadable() || !info.isExecutable())
        return EACCES;
    return 0;
}

namespace {

// Regular visible files of the folder, or of its tree in the order the
// POSIX walk gives (no folder links, no hidden folders).
void listTree(const QString& folder, bool subfolders, const QString& skipFolder, const ListingOrder& order,
              const QString& prefix, QStringList& out) {
    const QDir dir(folder);
    QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    order.sort(files);
    if (!subfolders) {
        out += files;
        return;
    }
    QStringList folders;
    const QFileInfo skip(skipFolder);
    for (const QFileInfo& i : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!i.isSymLink() && !i.isJunction() &&
            (skipFolder.isEmpty() || !skip.isDir() || skip.canonicalFilePath() != i.canonicalFilePath()))
            folders.append(i.fileName());
    order.sort(folders);
    qsizetype f = 0;
    for (const QString& sub : folders) {
        for (; f < files.size() && order.fileFirst(files[f], sub); ++f)
            out.append(prefix + files[f]);
        listTree(folder + u'/' + sub, true, skipFolder, order, prefix + sub + u'/', out);
    }
    for (; f < files.size(); ++f)
        out.append(prefix + files[f]);
}

}  // namespace

void listFolder(const QString& folder, bool subfolders, const QString& skipFolder, const ListingOrder& order,
                QStringList& names, bool& leftovers) {
    leftovers = false;  // QSaveFile's temporary files are not ours to find
    listTree(folder, subfolders, skipFolder, order, QString(), names);
}

// ---- A link check's look at a site's folders -----------------------------

namespace {

EntryKind linkTargetKind(const QFileInfo& info, const QByteArray& realTop) {
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return EntryKind::Other;
    if (realTop.isEmpty() || !QString(real + u'/').startsWith(QString::fromUtf8(realTop), Qt::CaseInsensitive))
        return EntryKind::Outside;
    return info.isDir() ? EntryKind::Folder : info.isFile() ? EntryKind::File : EntryKind::Other;
}

}  // namespace

QByteArray realFolder(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? QByteArray() : (real + u'/').toUtf8();
}

std::optional<FileId> folderId(const QString& path) {
    // No inode here: the canonical path stands for the folder.
    const QFileInfo info(path);
    if (!info.isDir())
        return std::nullopt;
    return FileId{0, quint64(qHash(info.canonicalFilePath()))};
}

std::vector<FolderEntry> folderEntries(const QString& folder, const QByteArray& realTop) {
    std::vector<FolderEntry> entries;
    for (const QFileInfo& i :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const EntryKind kind = i.isSymLink() || i.isJunction() ? linkTargetKind(i, realTop)
                               : i.isDir()                     ? EntryKind::Folder
                               : i.isFile()                    ? EntryKind::File
                                                               : EntryKind::Other;
        entries.push_back({i.fileName(), kind});
    }
    return entries;
}

// ---------------------------------------------------------------------------
// The folders that keep the journal's old files: by their paths here, with
// the checks the portable calls allow.

struct KeptFolder::Impl {
    QString path;
    FileId id;
    bool open = false;
};

KeptFolder::KeptFolder() : d_(std::make_unique<Impl>()) {}
KeptFolder::~KeptFolder() = default;
KeptFolder::KeptFolder(KeptFolder&&) noexcept = default;
KeptFolder& KeptFolder::operator=(KeptFolder&&) noexcept = default;

Error KeptFolder::open(const QString& path, std::optional<FileId> expected) {
    const QFileInfo fi(QDir::cleanPath(path));
    if (!fi.exists())
        return fail(ENOENT);
    if (fi.isSymLink() || !privateFolder(path) || (expected && *expected != FileId{}))
        return fail(kNotConfined);
    d_->path = path.endsWith(u'/') ? path : path + u'/';
    d_->open = true;
    return {};
}

Error KeptFolder::makeChild(const QString& name, KeptFolder& child) const {
    if (!QDir(d_->path).mkdir(name))
        return fail(EEXIST);
    QFile::setPermissions(d_->path + name,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return child.open(d_->path + name);
}

bool KeptFolder::isOpen() const { return d_ && d_->open; }
const QString& KeptFolder::path() const { return d_->path; }
FileId KeptFolder::id() const { return d_->id; }

Error KeptFolder::link(const QString& existing, const QString& name, bool) const {
    return hardLink(existing, d_->path + name);
}
Error KeptFolder::clone(const QString& from, const QString& name) const {
    return cloneFile(from, d_->path + name);
}
Error KeptFolder::writeNew(const QString& name, QByteArrayView bytes) const {
    return writeNewFile(d_->path + name, bytes);
}
EntryFacts KeptFolder::lookAt(const QString& name) const {
    return d_->open ? fileio::lookAt(d_->path + name, false) : EntryFacts{};
}
Error KeptFolder::read(const QString& name, QByteArray& bytes) const {
    if (QFileInfo(d_->path + name).isSymLink())
        return fail(kNotRegular);
    return readWholeFile(d_->path + name, bytes);
}
Error KeptFolder::linkIntoPlace(const QString& name, const QString& path) const {
    return fileio::linkIntoPlace(d_->path + name, path);
}
Error KeptFolder::remove(const QString& name) const { return removeEntry(d_->path + name); }
Error KeptFolder::removeChild(const QString& name, FileId) const {
    return QDir(d_->path + name).removeRecursively() ? Error{} : fail(EACCES);
}

// The index of a run: appended to as any journal file here.
struct JournalLog::Impl {
    JournalFile file;
};

JournalLog::JournalLog() : d_(std::make_unique<Impl>()) {}
JournalLog::~JournalLog() = default;
Error JournalLog::create(const QString& path) { return d_->file.create(path); }
Error JournalLog::reopen(const QString& path) { return d_->file.reopen(path); }
Error JournalLog::append(QByteArrayView bytes) { return d_->file.append(bytes); }
void JournalLog::sync() { d_->file.sync(); }
void JournalLog::close() { d_->file.close(); }
bool JournalLog::isOpen() const { return d_->file.isOpen(); }

void KeptFolder::removeIfEmpty() {
    if (d_->open)
        QDir().rmdir(d_->path);
    d_->open = false;
}

// Where the file systems are not told apart, every old file is kept with the index.
Error openMountStore(const QString&, KeptFolder&) { return fail(ENOTSUP); }
bool sameFileSystem(const QString&, const QString&) { return true; }

}  // namespace verdaks::fileio
