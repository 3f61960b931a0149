#pragma once
// A small site tree for the tests of subfolders: folders in capitals, a name
// clash two levels down (Page.htm beside page.htm), a folder clash (Docs
// beside docs), a hidden folder, a folder link inside the tree and one
// leading out of it, and a file the page mask does not take.

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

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

}  // namespace verdaks::test
