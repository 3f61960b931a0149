// The POSIX file operations: moves that never replace a file, across file
// systems too, and the removal of a file.

#include "engine/files/fileio_posix.h"

#include "engine/files/fileio_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace verdaks::fileio {

using namespace detail;

namespace {

// Puts the finished temporary file temp (in the folder dir) under the name
// dst there, which must not exist yet. 0, kClash, or the errno of what
// failed; temp is gone either way.
int placeNoReplace(int dir, const QByteArray& temp, const char* dst) {
    // link() never replaces an existing name.
    if (::linkat(dir, temp.constData(), dir, dst, 0) == 0) {
        ::unlinkat(dir, temp.constData(), 0);
        return 0;
    }
    int e = errno;
    if (e == EPERM || e == ENOSYS || e == EOPNOTSUPP || e == EMLINK) {
        // No hard links here (FAT, exFAT): an exclusive create claims the
        // name, and the rename then replaces nothing but that claim.
        Fd claim(::openat(dir, dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (claim) {
            claim.reset();
            if (::renameat(dir, temp.constData(), dir, dst) == 0)
                return 0;
            e = errno;
            ::unlinkat(dir, dst, 0);
        } else {
            e = errno;
        }
    }
    ::unlinkat(dir, temp.constData(), 0);
    return e == EEXIST ? kClash : e;
}

// Makes a link to the same target as the link a, under a temporary name in
// the folder of b. 0 or why not.
int copyLink(const At& a, const At& b, const struct stat& st, QByteArray& temp) {
    QByteArray target(qsizetype(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(a.dir(), a.name(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size())
        return n < 0 ? errno : EIO;
    target.resize(n);
    static std::atomic<unsigned> serial = 0;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made != 0; ++attempt) {
        temp = b.prefix() + kTempPrefix + QByteArray::number(qint64(::getpid())) + "-l" +
               QByteArray::number(serial++);
        made = ::symlinkat(target.constData(), b.dir(), temp.constData());
        if (made != 0 && errno != EEXIST)
            return errno;
    }
    if (made != 0)
        return EEXIST;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchownat(b.dir(), temp.constData(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        ::unlinkat(b.dir(), temp.constData(), 0);
        return e == EPERM ? kOwnerNotKept : e;
    }
    return 0;
}

// Copies the regular file a under a temporary name in the folder of b,
// with its owner, group, mode, attributes and times. 0 or why not.
int copyRegular(const QString& from, const At& a, const At& b, const struct stat& st, QByteArray& temp) {
    QByteArray bytes;
    // Never the bytes of a file outside, should a link take its place.
    if (Error e = readWholeFileWithin(from, bytes))
        return e.code;
    Fd fd = openTemporary(b.dir(), b.prefix(), 0600, temp);
    if (!fd)
        return errno;
    auto abandon = [&](int e) {
        fd.reset();
        ::unlinkat(b.dir(), temp.constData(), 0);
        return e;
    };
    struct stat now;
    if (int e = keepOwner(fd.get(), st, now))
        return abandon(e);
    if (int e = copyAttributes(a.dir(), a.name(), fd.get()))
        return abandon(e);
    // A file system without Unix modes (FAT, exFAT) takes what it can.
    ::fchmod(fd.get(), st.st_mode & 07777);
    if (!writeAll(fd.get(), {QByteArrayView(bytes)}))
        return abandon(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd.get(), times);
    if (int e = fd.close()) {
        ::unlinkat(b.dir(), temp.constData(), 0);
        return e;
    }
    return 0;
}

// Copies a file (a link as a link) into place under a name that must not
// exist yet, keeping its owner, group, mode, attributes and times, then
// removes the original: the move of a file to another file system.
Error copyAcross(const QString& from, const At& a, const At& b, const struct stat& st) {
    QByteArray temp;
    const int made = S_ISLNK(st.st_mode) ? copyLink(a, b, st, temp) : copyRegular(from, a, b, st, temp);
    if (made)
        return fail(made);
    if (int e = placeNoReplace(b.dir(), temp, b.name()))
        return fail(e);
    if (::unlinkat(a.dir(), a.name(), 0) != 0) {
        const int e = errno;
        ::unlinkat(b.dir(), b.name(), 0);
        return fail(e);
    }
    return {};
}

// Whether the folder of "at" lists an entry of exactly its name: on a file
// system that ignores case, a look-up of "a.htm" also finds "A.HTM", which
// is then the same file and not a second entry.
bool listedExactly(const At& at) {
    if (at.error())
        return true;  // cannot tell: taken as a clash
    const QByteArray prefix = at.prefix();
    const DirHandle d = listingOf(Fd(
        ::openat(at.dir(), prefix.isEmpty() ? "." : prefix.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!d)
        return true;
    const char* slash = std::strrchr(at.name(), '/');
    const char* name = slash ? slash + 1 : at.name();
    while (const dirent* e = ::readdir(d.get()))
        if (std::strcmp(e->d_name, name) == 0)
            return true;
    return false;
}

// Whether two paths differ only in the case of their file names.
bool caseOnly(const QString& a, const QString& b) {
    const qsizetype sa = a.lastIndexOf(u'/'), sb = b.lastIndexOf(u'/');
    return sa == sb && QStringView(a).left(sa + 1) == QStringView(b).left(sb + 1) && a != b &&
           QStringView(a).mid(sa + 1).compare(QStringView(b).mid(sb + 1), Qt::CaseInsensitive) == 0;
}

// A move whose new name is taken (ds): the file itself under another letter
// case on a file system that ignores case (whatever inode numbers it gives
// each spelling, as FUSE does) is renamed, which only changes the case of its
// name; two entries, even of one file (hard links), are a clash.
Error renameToOtherCase(const QString& from, const QString& to, const At& a, const At& b,
                        const struct stat& ss, const struct stat& ds) {
    const bool sameFolder = caseOnly(from, to);
    const bool sameFile = ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino;
    if ((sameFolder || sameFile) &&
        QString::compare(from.section(u'/', -1), to.section(u'/', -1), Qt::CaseInsensitive) == 0 &&
        !listedExactly(b)) {
        if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
            return fail(errno);
        return {};
    }
    return fail(kClash);
}

}  // namespace

std::optional<FileId> entryId(const QString& path) {
    const At at(native(path));
    struct stat st;
    if (at.error() || ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileId{quint64(st.st_dev), quint64(st.st_ino)};
}

bool listedExactly(const QString& path) { return listedExactly(At(native(path))); }

Error removeFile(const QString& path) {
    const At at(native(path));
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(kNotRegular);
    if (int e = injected("remove", path))
        return fail(e);
    if (::unlinkat(at.dir(), at.name(), 0) != 0)
        return fail(errno);
    return {};
}

Error moveFileNoReplace(const QString& from, const QString& to, bool fromIsFile) {
    if (int e = injected("rename", from))
        return fail(e);
    const At a(native(from));
    const At b(native(to));
    if (a.error() || b.error())
        return fail(a.error() ? a.error() : b.error());
    struct stat ss, ds;
    if (!fromIsFile) {
        if (::fstatat(a.dir(), a.name(), &ss, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno);
        // Only files are moved: a folder that took a listed file's name stays.
        if (S_ISDIR(ss.st_mode))
            return fail(EISDIR);
        if (!S_ISREG(ss.st_mode) && !S_ISLNK(ss.st_mode))
            return fail(kNotRegular);
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // Mostly nothing has the new name yet, and one call does it all; the
    // look at the target below is for the other cases.
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0)
        return {};
#endif
    if (fromIsFile && ::fstatat(a.dir(), a.name(), &ss, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (::fstatat(b.dir(), b.name(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
        return renameToOtherCase(from, to, a, b, ss, ds);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(a.dir(), a.name(), b.dir(), b.name(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return fail(kClash);
    if (errno == EXDEV)
        return copyAcross(from, a, b, ss);
    if (errno != EINVAL && errno != ENOSYS)
        return fail(errno);
#endif
    // No atomic no-replace rename here: a hard link never replaces a name.
    if (::linkat(a.dir(), a.name(), b.dir(), b.name(), 0) == 0) {
        ::unlinkat(a.dir(), a.name(), 0);
        return {};
    }
    if (errno == EEXIST)
        return fail(kClash);
    if (errno == EXDEV)
        return copyAcross(from, a, b, ss);
    if (::fstatat(b.dir(), b.name(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(kClash);
    if (::renameat(a.dir(), a.name(), b.dir(), b.name()) != 0)
        return fail(errno);
    return {};
}

}  // namespace verdaks::fileio
