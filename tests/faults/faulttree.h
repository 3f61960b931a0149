#pragma once
// Helpers of the fault tests: a snapshot of a whole folder tree (every byte,
// mode and owner, hidden files included) to compare before and after, files
// written with a given mode, running as an unprivileged user, and a small
// tmpfs.

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace faults {

struct Node {
    enum Kind { File, Folder, Link, Other } kind = Other;
    QByteArray bytes;   // a file's contents, a link's target
    unsigned mode = 0;  // permission bits
    unsigned uid = 0;

    bool operator==(const Node& o) const {
        return kind == o.kind && bytes == o.bytes && mode == o.mode && uid == o.uid;
    }
};

// Relative path (with "/") to what is there.
using Tree = QMap<QString, Node>;

inline QByteArray native(const QString& path) { return QFile::encodeName(path); }

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

inline void snapshotInto(const QString& root, const QString& rel, Tree& tree) {
    QDir dir(rel.isEmpty() ? root : root + u'/' + rel);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString relPath = rel.isEmpty() ? name : rel + u'/' + name;
        const QString full = root + u'/' + relPath;
        struct stat st;
        if (::lstat(native(full).constData(), &st) != 0)
            continue;
        Node node;
        node.mode = st.st_mode & 07777;
        node.uid = st.st_uid;
        if (S_ISDIR(st.st_mode)) {
            node.kind = Node::Folder;
            tree.insert(relPath, node);
            // A folder this process cannot enter is compared by its own entry.
            if (::access(native(full).constData(), R_OK | X_OK) == 0)
                snapshotInto(root, relPath, tree);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            node.kind = Node::Link;
            node.bytes = QFile::symLinkTarget(full).toUtf8();
        } else if (S_ISREG(st.st_mode)) {
            node.kind = Node::File;
            node.bytes = readAll(full);
        }
        tree.insert(relPath, node);
    }
}

inline Tree snapshot(const QString& root) {
    Tree tree;
    snapshotInto(root, QString(), tree);
    return tree;
}

inline QString describe(const Node& n) {
    static const char* const kinds[] = {"file", "folder", "link", "other"};
    QString bytes = QString::fromLatin1(n.bytes.left(60).toPercentEncoding(" <>/\"=.,!-_"));
    if (n.bytes.size() > 60)
        bytes += QStringLiteral("... (%1 bytes)").arg(n.bytes.size());
    return QStringLiteral("%1 mode %2 uid %3 [%4]")
        .arg(QLatin1String(kinds[n.kind]))
        .arg(n.mode, 4, 8, QLatin1Char('0'))
        .arg(n.uid)
        .arg(bytes);
}

// What differs between the two trees; empty when they are equal.
inline QString difference(const Tree& expected, const Tree& actual) {
    QStringList out;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!actual.contains(it.key()))
            out << QStringLiteral("missing %1: expected %2").arg(it.key(), describe(it.value()));
        else if (!(actual[it.key()] == it.value()))
            out << QStringLiteral("changed %1: expected %2, found %3")
                       .arg(it.key(), describe(it.value()), describe(actual[it.key()]));
    }
    for (auto it = actual.begin(); it != actual.end(); ++it)
        if (!expected.contains(it.key()))
            out << QStringLiteral("unexpected %1: %2").arg(it.key(), describe(it.value()));
    return out.join(u'\n');
}

#define VERIFY_TREE(expected, actual)                                     \
    do {                                                                  \
        const QString difference_ = faults::difference(expected, actual); \
        QVERIFY2(difference_.isEmpty(), qPrintable(difference_));         \
    } while (false)

// Writes a file and gives it a mode.
inline void writeFile(const QString& path, const QByteArray& bytes, unsigned mode = 0644) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QCOMPARE(::chmod(native(path).constData(), mode), 0);
}

// The node a file written by writeFile has.
inline Node fileNode(const QByteArray& bytes, unsigned mode = 0644, unsigned uid = ::geteuid()) {
    Node n;
    n.kind = Node::File;
    n.bytes = bytes;
    n.mode = mode;
    n.uid = uid;
    return n;
}

inline bool isRoot() { return ::geteuid() == 0 || ::getuid() == 0; }

inline uid_t nobodyUid() {
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

inline gid_t nobodyGid() {
    const group* gr = ::getgrnam("nogroup");
    if (!gr)
        gr = ::getgrnam("nobody");
    return gr ? gr->gr_gid : 65534;
}

// The user the permission cases run as: "nobody" when the tests run as root
// (root ignores permission bits), else the user running them.
inline uid_t testUser() { return isRoot() ? nobodyUid() : ::geteuid(); }

// Gives a path to the test user (when running as root, to "nobody").
inline void giveToTestUser(const QString& path) {
    if (isRoot())
        QCOMPARE(::lchown(native(path).constData(), nobodyUid(), nobodyGid()), 0);
}

// While it lives, files are opened with the rights of "nobody" (only when the
// tests run as root; otherwise the user is unprivileged already).
class Unprivileged {
public:
    Unprivileged() {
        if (::geteuid() != 0)
            return;
        groups_.resize(size_t(::getgroups(0, nullptr)));
        if (!groups_.empty())
            ::getgroups(int(groups_.size()), groups_.data());
        if (::setgroups(0, nullptr) != 0 || ::setegid(nobodyGid()) != 0 || ::seteuid(nobodyUid()) != 0)
            qFatal("cannot drop privileges: %s", strerror(errno));
        active_ = true;
    }
    ~Unprivileged() {
        if (!active_)
            return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0 ||
            ::setgroups(groups_.size(), groups_.empty() ? nullptr : groups_.data()) != 0)
            qFatal("cannot take privileges back: %s", strerror(errno));
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    bool active_ = false;
    std::vector<gid_t> groups_;
};

// A small tmpfs mounted over a folder for as long as it lives. Mounting needs
// root (CI runs the tests as root); where it is refused, mounted() is false
// and why() says why.
class Tmpfs {
public:
    Tmpfs(const QString& folder, int kilobytes) : folder_(folder) {
        QProcess p;
        p.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=%1k,mode=0777").arg(kilobytes),
                                          QStringLiteral("verdaks-test"), folder});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            why_ = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            if (why_.isEmpty())
                why_ = p.errorString();
            return;
        }
        mounted_ = true;
    }
    ~Tmpfs() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }

    // Fills the file system up, then frees about keepFree bytes (whole pages).
    static bool fill(const QString& folder, qint64 keepFree) {
        const QByteArray path = native(folder + QStringLiteral("/.filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n <= 0)
                break;
            written += n;
        }
        const bool ok = errno == ENOSPC && ::ftruncate(fd, std::max<qint64>(0, written - keepFree)) == 0;
        ::close(fd);
        return ok;
    }

private:
    QString folder_;
    bool mounted_ = false;
    QString why_;
};

// Hidden temporary files of a safe write left in a folder.
inline QStringList leftoverTemps(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".verdaks-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace faults
