#pragma once
// A small site tree for the tests of subfolders: folders in capitals, a name
// clash two levels down (Page.htm beside page.htm), a folder clash (Docs
// beside docs), a hidden folder, a folder link inside the tree and one
// leading out of it, and a file the page mask does not take.

#include "testfiles.h"

#include "engine/files/filename.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace verdaks::test {

struct SiteTree {
    QString root;     // the source folder, with its "/"
    QString outside;  // a folder beside it that a link leads to, with its "/"

    // What the page mask lists, in list order.
    static QStringList pages() {
        return {QStringLiteral("b.htm"),
                QStringLiteral("Docs/A.htm"),
                QStringLiteral("docs/b.htm"),
                QStringLiteral("index.htm"),
                QStringLiteral("Ru/Deep/Other.HTM"),
                QStringLiteral("Ru/Deep/Page.htm"),
                QStringLiteral("Ru/Deep/page.htm"),
                QStringLiteral("Ru/Index.HTM")};
    }

    // Builds the tree in base (a folder path without "/"). Every page holds
    // "word" and a link with capitals into another folder.
    static SiteTree make(const QString& base) {
        SiteTree t{base + QStringLiteral("/site/"), base + QStringLiteral("/outside/")};
        QDir().mkpath(t.root + QStringLiteral("Ru/Deep"));
        QDir().mkpath(t.root + QStringLiteral("Docs"));
        QDir().mkpath(t.root + QStringLiteral("docs"));
        QDir().mkpath(t.root + QStringLiteral(".git"));
        QDir().mkpath(t.outside);
        for (const QString& p : pages())
            writeBytes(t.root + p,
                       "<title>" + p.toUtf8() + "</title> word <A HREF=\"Ru/Deep/Other.HTM\">x</A>");
        writeBytes(t.root + QStringLiteral("Ru/notes.txt"), "word");
        writeBytes(t.root + QStringLiteral(".git/hidden.htm"), "word");
        writeBytes(t.outside + QStringLiteral("out.htm"), "word");
        QFile::link(QStringLiteral("Ru"), t.root + QStringLiteral("inlink"));
        QFile::link(QStringLiteral("../outside"), t.root + QStringLiteral("outlink"));
        return t;
    }
};

#ifndef Q_OS_WIN
// A tree whose folders are named in Windows-1251 (a site unpacked from a
// Windows archive), reached by bytes only: Qt's own file classes would name
// other, UTF-8 paths. Every page holds "word" and a link, in the page's own
// Windows-1251 bytes, into the nested folder.
struct Cp1251Tree {
    QByteArray root;  // the source folder's bytes, with its "/"

    static QByteArray folder() { return "\xCF\xE0\xEF\xEA\xE0"; }                  // "Папка"
    static QByteArray nested() { return "\xC2\xEB\xEE\xE6\xE5\xED\xED\xE0\xFF"; }  // "Вложенная"
    static QByteArray deepPage() {
        return folder() + '/' + nested() + "/\xC8\xF2\xEE\xE3.HTM";
    }  // ".../Итог.HTM"

    // The pages' paths as bytes, in list order, and as the lists show them.
    static QList<QByteArray> pages() {
        return {"index.htm", deepPage(), folder() + "/\xD1\xF2\xF0.htm"};  // ".../Стр.htm"
    }
    static QStringList entries() {
        QStringList out;
        for (const QByteArray& p : pages())
            out << filename::pathFromDisk(p);
        return out;
    }
    // The same as the window shows them.
    static QStringList shownEntries() {
        return {QStringLiteral("index.htm"), QStringLiteral("Папка/Вложенная/Итог.HTM"),
                QStringLiteral("Папка/Стр.htm")};
    }
    // The same paths after lower-case names, as bytes.
    static QList<QByteArray> loweredPages() {
        return {"index.htm", "\xEF\xE0\xEF\xEA\xE0/\xE2\xEB\xEE\xE6\xE5\xED\xED\xE0\xFF/\xE8\xF2\xEE\xE3.htm",
                "\xEF\xE0\xEF\xEA\xE0/\xF1\xF2\xF0.htm"};
    }

    // Builds the tree in base (a folder path without "/"), under a folder
    // named rootName (bytes).
    static Cp1251Tree make(const QString& base, const QByteArray& rootName) {
        Cp1251Tree t{QFile::encodeName(base) + '/' + rootName + '/'};
        for (const QByteArray& f : QList<QByteArray>{QByteArray(), folder(), folder() + '/' + nested()})
            if (::mkdir(QByteArray(t.root + f).constData(), 0755) != 0)
                qFatal("cannot make a folder in %s", qPrintable(base));
        for (const QByteArray& p : pages())
            write(t.root + p, "<title>t</title> word <A HREF=\"" + deepPage() + "\">x</A>");
        return t;
    }

    // Empties folder by bytes (QTemporaryDir cannot name these entries).
    static void clear(const QString& folder) {
        ::nftw(
            QFile::encodeName(folder).constData(),
            [](const char* path, const struct stat*, int, struct FTW* at) {
                return at->level > 0 ? ::remove(path) : 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

    static void write(const QByteArray& path, const QByteArray& bytes) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("cannot write %s", path.constData());
        ::close(fd);
    }
    static QByteArray read(const QByteArray& path) {
        QFile f;
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
            return "<missing>";
        return f.readAll();
    }
    static bool isFolder(const QByteArray& path) {
        struct stat st;
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};
#endif

// Everything under folder (with its "/") as it stands, links not followed:
// each entry's type and permission bits, and a file's bytes or a link's
// target, by path. What a dry run must leave and an undo must give back.
inline QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            qFatal("cannot look at %s", qPrintable(path));
        QByteArray facts = QByteArray::number(uint(st.st_mode), 8) + ' ';
        if (S_ISLNK(st.st_mode))
            facts += QFile::encodeName(QFileInfo(path).symLinkTarget());
        else if (S_ISREG(st.st_mode))
            facts += readBytes(path);
        all.insert(path.mid(folder.size()), facts);
    }
    return all;
}

}  // namespace verdaks::test
