// The check of a site's links on a small site with one target of each
// kind, and the mending of the case as a journaled run.

#include "../silentui.h"
#include "../testfiles.h"
#include "engine/files/filelist.h"
#include "engine/journal/undojournal.h"
#include "engine/run/linkcheck.h"
#include "engine/run/preview.h"
#include "engine/run/report.h"
#include "engine/state/mainstate.h"
#include "engine/text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace verdaks;
using namespace verdaks::linkcheck;
using verdaks::test::readBytes;
using verdaks::test::utf16Page;
using verdaks::test::writeBytes;

// Registers Kind with Qt's meta-type system, so QTest::addColumn<Kind> and QFETCH can carry it in
// the data rows of kinds.
Q_DECLARE_METATYPE(verdaks::linkcheck::Kind)

namespace {

// What the first link of page (an entry of the site) leads to.
Kind firstLinkKind(Site& site, const QString& entry, const QByteArray& page, QString* exact = nullptr) {
    // scannable sets this flag when the page was UTF-16; the bytes it returns are what gets
    // scanned and resolved.
    bool utf16 = false;
    const QByteArray bytes = scannable(page, &utf16);
    const PageScan scan = scanPage(bytes);
    // With no link the helper answers InOrder, so a row whose page yields no link could only pass
    // by expecting InOrder.
    if (scan.links.isEmpty())
        return Kind::InOrder;
    // Bytes that came from a UTF-16 page are read as UTF-8; any other page has its encoding chosen
    // from its bytes by decideEncoding, as in the windows-1251 row.
    const PageEncoding e = utf16 ? PageEncoding::Utf8 : decideEncoding(bytes);
    // Only the first link is resolved. When exact is given, the data rows expect it to receive the
    // on-disk spelling for CaseOnly and to stay empty for every other kind.
    return site.resolve(entry, bytes, scan, scan.links.first(), e, exact);
}

}  // namespace

// Each test works on one small site that is built once in a temporary folder. Pages a test adds
// are removed again at its end, so later tests see the same site.
class TestLinkCheck : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Always ends in "/", so names relative to the site's top can be appended to it directly.
    QString root;

    // The site holds one target of each kind: a plain file, a folder with index.htm (docs/Sub), a
    // folder with no index (empty and docs), a Cyrillic folder and file, a name with a blank, a
    // page with anchors and a non-HTML file. Three symbolic links are added as well: loop points
    // back to the top, out leaves the site, and dangling.htm points nowhere.
    void makeSite() {
        root = dir.path() + QStringLiteral("/site/");
        for (const char* folder : {"Images", "docs/Sub", "empty", "Папка", "deep/er"})
            QVERIFY(QDir().mkpath(root + QString::fromUtf8(folder)));
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/outside")));
        // The id "top" is the target of the "./#top" row.
        writeBytes(root + QStringLiteral("index.html"), "<p id=\"top\">home</p>");
        writeBytes(root + QStringLiteral("Images/Logo.GIF"), "GIF89a");
        // The anchors cover a name, an id in single quotes, an id written as a character reference
        // and a name holding &amp;. The rows "escaped anchor" and "anchor with reference" expect
        // these forms to match.
        writeBytes(root + QStringLiteral("docs/page.htm"),
                   "<a name=\"part\"></a><h2 id='sec'>x</h2><p id=\"&#1103;\"><a name=\"a&amp;b\">");
        // The text looks like an id, but the "anchor of no page" row expects anchors in a .txt
        // target to go unchecked.
        writeBytes(root + QStringLiteral("docs/notes.txt"), "id=\"part\"");
        writeBytes(root + QStringLiteral("docs/Sub/index.htm"), "sub");
        writeBytes(root + QStringLiteral("with space.htm"), "space");
        writeBytes(root + QStringLiteral("Папка/Файл.htm"), "cyrillic");
        // This page lies outside the site and can be reached only through the out link.
        writeBytes(dir.path() + QStringLiteral("/outside/secret.htm"), "<p id=x>");
        // The link is relative to its own folder, so loop/loop/... keeps returning to the top. If
        // symbolic links can't be made, setup fails here.
        QVERIFY(QFile::link(QStringLiteral("."), root + QStringLiteral("loop")));
        // root/out resolves to dir/outside, a sibling of the site folder.
        QVERIFY(QFile::link(QStringLiteral("../outside"), root + QStringLiteral("out")));
        // The target "nowhere" does not exist, so the "link to nowhere" row expects Broken.
        QVERIFY(QFile::link(QStringLiteral("nowhere"), root + QStringLiteral("dangling.htm")));
    }

private Q_SLOTS:
    void initTestCase() { makeSite(); }

    // Columns are the linking page's path relative to the top, the page bytes, the expected Kind
    // and the expected exact spelling. The linking pages p.htm and docs/p.htm never exist on disk;
    // only their location counts.
    void kinds_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("exact");
        // Wraps a link in a double-quoted href, so each row shows only the link itself.
        const auto a = [](const QByteArray& link) -> QByteArray { return "<a href=\"" + link + "\">x</a>"; };
        const QString p = QStringLiteral("p.htm"), d = QStringLiteral("docs/p.htm");
        // In order.
        QTest::newRow("exact name") << p << a("index.html") << Kind::InOrder << "";
        QTest::newRow("from a subfolder") << d << a("../Images/Logo.GIF") << Kind::InOrder << "";
        // A folder link resolves to the folder's index.htm, with or without the trailing slash
        // (next row).
        QTest::newRow("folder with index.htm") << p << a("docs/Sub/") << Kind::InOrder << "";
        QTest::newRow("folder without its slash") << p << a("docs/Sub") << Kind::InOrder << "";
        // From docs, "../" reaches the top, whose index.html exists.
        QTest::newRow("the site's top") << d << a("../") << Kind::InOrder << "";
        // A leading slash starts from the site's top, not from the file system's root.
        QTest::newRow("from the top with /") << d << a("/index.html") << Kind::InOrder << "";
        QTest::newRow("escaped blank") << p << a("with%20space.htm") << Kind::InOrder << "";
        QTest::newRow("blank as it is") << p << a("with space.htm") << Kind::InOrder << "";
        QTest::newRow("blanks around") << p << a("  index.html\t") << Kind::InOrder << "";
        QTest::newRow("query and &amp;") << p << a("index.html?a=1&amp;b=2") << Kind::InOrder << "";
        // Character references are decoded before the name is looked up on disk.
        QTest::newRow("reference in the name") << p << a("&#105;ndex.html") << Kind::InOrder << "";
        // The CR LF inside the value is dropped, leaving index.html.
        QTest::newRow("line break inside") << p << a("ind\r\nex.html") << Kind::InOrder << "";
        QTest::newRow("backslash") << p << a("docs\\page.htm") << Kind::InOrder << "";
        QTest::newRow("dots") << p << a("./docs/../index.html") << Kind::InOrder << "";
        QTest::newRow("utf-8 escapes")
            << p << a("%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0/%D0%A4%D0%B0%D0%B9%D0%BB.htm") << Kind::InOrder << "";
        QTest::newRow("utf-8 as it is") << p << a("Папка/Файл.htm") << Kind::InOrder << "";
        // The bytes are windows-1251 rather than UTF-8, so the Cyrillic names are found only if
        // the page's encoding is detected.
        QTest::newRow("windows-1251 page")
            << p << cp1251::encode(u"<a href=\"Папка/Файл.htm\">") << Kind::InOrder << "";
        // Each loop goes back to the top, so the path stays inside the site however many loops
        // come before docs.
        QTest::newRow("folder link inside") << p << a("loop/loop/docs/page.htm") << Kind::InOrder << "";
        QTest::newRow("anchor by name") << p << a("docs/page.htm#part") << Kind::InOrder << "";
        QTest::newRow("anchor by id") << p << a("docs/page.htm#sec") << Kind::InOrder << "";
        QTest::newRow("anchor with reference") << p << a("docs/page.htm#a&amp;b") << Kind::InOrder << "";
        QTest::newRow("escaped anchor") << p << a("docs/page.htm#%D1%8F") << Kind::InOrder << "";
        QTest::newRow("anchor of a folder's index") << p << a("./#top") << Kind::InOrder << "";
        // The anchor is not checked on a non-page target, so the row expects InOrder despite
        // #nothing.
        QTest::newRow("anchor of no page") << p << a("docs/notes.txt#nothing") << Kind::InOrder << "";
        QTest::newRow("own anchor") << p << QByteArray("<p id=here><a href=\"#here\">") << Kind::InOrder << "";
        // An empty link refers to the page itself and is in order.
        QTest::newRow("empty link") << p << a("") << Kind::InOrder << "";
        // The base moves relative links into docs, so page.htm there is found.
        QTest::newRow("base inside") << p << QByteArray("<base href=\"docs/x.htm\"><a href=\"page.htm\">")
                                     << Kind::InOrder << "";
        QTest::newRow("src") << p << QByteArray("<img src=Images/Logo.GIF>") << Kind::InOrder << "";
        QTest::newRow("background") << p << QByteArray("<td BACKGROUND='Images/Logo.GIF'>") << Kind::InOrder
                                    << "";
        // Case only.
        QTest::newRow("file case") << p << a("Index.HTML") << Kind::CaseOnly << "index.html";
        QTest::newRow("folder and file case")
            << p << a("images/logo.gif") << Kind::CaseOnly << "Images/Logo.GIF";
        QTest::newRow("folder case") << p << a("Docs/Sub/") << Kind::CaseOnly << "docs/Sub/";
        QTest::newRow("cyrillic case") << p << a("папка/файл.HTM") << Kind::CaseOnly << "Папка/Файл.htm";
        QTest::newRow("case with an anchor")
            << p << a("DOCS/page.htm#part") << Kind::CaseOnly << "docs/page.htm";
        // Broken.
        QTest::newRow("no such file") << p << a("nothing.htm") << Kind::Broken << "";
        // The first row has a folder with no index at all. In the second, docs has no index, so
        // "docs/" is Broken even though files live there.
        QTest::newRow("folder without index") << p << a("empty/") << Kind::Broken << "";
        QTest::newRow("folder with no index.html") << p << a("docs/") << Kind::Broken << "";
        // A trailing slash after a file name asks for a folder, and no such folder exists.
        QTest::newRow("file as a folder") << p << a("docs/page.htm/") << Kind::Broken << "";
        QTest::newRow("link to nowhere") << p << a("dangling.htm") << Kind::Broken << "";
        // The length 11 keeps the NUL inside the link; a link holding NUL is expected to be
        // Broken.
        QTest::newRow("NUL byte") << p << a(QByteArray("ind\0ex.html", 11)) << Kind::Broken << "";
        // An escaped slash does not act as a folder separator, so no file of that name is found.
        QTest::newRow("escaped slash") << p << a("docs%2Fpage.htm") << Kind::Broken << "";
        // The quote never closes, yet a link is still found, and it is expected to be Broken.
        QTest::newRow("unclosed quote")
            << p << QByteArray("<a href=\"index.html>x</a>\n") << Kind::Broken << "";
        // Out of the site.
        QTest::newRow("above the top") << p << a("../site/index.html") << Kind::Outside << "";
        QTest::newRow("above from below") << d << a("../../x.htm") << Kind::Outside << "";
        // Escaped dots are decoded before the path is walked, so they climb like "..".
        QTest::newRow("escaped dots") << p << a("%2e%2e/x.htm") << Kind::Outside << "";
        // A base above the site puts every relative link outside it.
        QTest::newRow("base above the site")
            << p << QByteArray("<base href=\"../../\"><a href=\"index.html\">") << Kind::Outside << "";
        // Following the out link leaves the site, and so does following it after two loops.
        QTest::newRow("folder link outside") << p << a("out/secret.htm") << Kind::Outside << "";
        QTest::newRow("loop then outside") << p << a("loop/loop/out/secret.htm") << Kind::Outside << "";
        // Missing anchors.
        QTest::newRow("no such anchor") << p << a("docs/page.htm#nothing") << Kind::NoAnchor << "";
        QTest::newRow("anchor case") << p << a("docs/page.htm#Part") << Kind::NoAnchor << "";
        // A name attribute on <p> is not an anchor; the "anchor by name" row shows one on <a> is.
        QTest::newRow("name on another tag")
            << p << QByteArray("<p name=n><a href=\"#n\">") << Kind::NoAnchor << "";
        // Not followed.
        QTest::newRow("http") << p << a("http://example.com/X.htm") << Kind::External << "";
        QTest::newRow("https") << p << a("HTTPS://example.com/") << Kind::External << "";
        QTest::newRow("mailto") << p << a("mailto:a@b.c") << Kind::External << "";
        QTest::newRow("javascript") << p << a("javascript:void(0)") << Kind::External << "";
        QTest::newRow("data") << p << QByteArray("<img src=\"data:image/gif;base64,R0lG\">") << Kind::External
                              << "";
        QTest::newRow("no scheme, two slashes") << p << a("//example.com/a.htm") << Kind::External << "";
        // "\\" is "/", and tabs and line breaks (written or as references)
        // are dropped before the scheme is read, as a browser does.
        QTest::newRow("slash, backslash") << p << a("/\\example.com/x") << Kind::External << "";
        QTest::newRow("backslash, slash") << p << a("\\/example.com/y") << Kind::External << "";
        QTest::newRow("slash, tab, slash") << p << a("/\t/example.com/y") << Kind::External << "";
        QTest::newRow("tab in the scheme") << p << a("java\tscript:alert(1)") << Kind::External << "";
        QTest::newRow("line break in the scheme") << p << a("java\r\nscript:x") << Kind::External << "";
        QTest::newRow("tab as a reference") << p << a("java&#9;script:x") << Kind::External << "";
        QTest::newRow("letter as a reference") << p << a("&#106;avascript:x") << Kind::External << "";
        // "/\" counts as "//", so this base names another host and takes its links with it.
        QTest::newRow("base of another host")
            << p << QByteArray("<base href=\"/\\example.com/\"><a href=\"index.html\">") << Kind::External
            << "";
        // A colon that comes after a slash starts no scheme, so the link is a path, and that file
        // does not exist.
        QTest::newRow("colon after a slash is a path") << p << a("docs/a:b.htm") << Kind::Broken << "";
        QTest::newRow("base outside")
            << p << QByteArray("<base href=\"http://e.com/\"><a href=\"index.html\">") << Kind::External << "";
    }
    // A new Site is built for each row, so no remembered folders carry over between rows. found
    // starts empty and keeps that value unless resolve writes it.
    void kinds() {
        QFETCH(QString, entry);
        QFETCH(QByteArray, page);
        QFETCH(Kind, kind);
        QFETCH(QString, exact);
        Site site(root);
        QString found;
        QCOMPARE(firstLinkKind(site, entry, page, &found), kind);
        QCOMPARE(found, exact);
    }

    // Comments, scripts and styles hold no links; line numbers count CR LF,
    // LF and a lone CR once each.
    void scan() {
        const QByteArray page =
            "<!-- <a href=a.htm> -->\r\n<script>x='<a href=b.htm>'</script>\n"
            "<style>p{}</style>\r<A\nHREF =\n'c.htm'><img src=d.gif id=e>";
        const PageScan s = scanPage(page);
        QCOMPARE(s.links.size(), 2);
        // from and to are byte offsets of the value, without its quotes.
        QCOMPARE(page.sliced(s.links[0].from, s.links[0].to - s.links[0].from), QByteArray("c.htm"));
        QCOMPARE(s.links[0].line, 6);
        QCOMPARE(s.links[1].line, 6);
        // id=e is the only anchor in the page.
        QCOMPARE(s.anchors.size(), 1);
    }

    // The six links give InOrder, CaseOnly, Broken, Outside, NoAnchor and External, one per line.
    // missing.htm does not exist.
    void checkPagesTellsEachProblem() {
        const QString page = QStringLiteral("check.htm");
        writeBytes(root + page,
                   "<a href=index.html>\n<a href=Index.html>\n<a href=no.htm>\n"
                   "<a href=../x.htm>\n<a href=index.html#no>\n<a href=http://x/>");
        test::SilentUi ui;
        const Outcome o = checkPages(root, {page, QStringLiteral("missing.htm")}, ui);
        // Only one of the two named pages could be read; missing.htm becomes the single entry in
        // failures.
        QCOMPARE(o.counts.pages, 1);
        QCOMPARE(o.counts.links, 6);
        // problems() counts 4: neither the in-order link nor the external one is a problem,
        // although External is still counted in byKind.
        QCOMPARE(o.counts.problems(), 4);
        QCOMPARE(o.counts.byKind[size_t(Kind::External)], 1);
        QStringList lines;
        for (const Problem& p : o.problems)
            lines << problemLine(p);
        // Each line reads "page:line: link: kind", in the order the links appear in the page.
        QCOMPARE(lines, QStringList({"check.htm:2: Index.html: case-only", "check.htm:3: no.htm: broken",
                                     "check.htm:4: ../x.htm: outside", "check.htm:5: index.html#no: anchor"}));
        QCOMPARE(o.pagesWithProblems, QStringList{page});
        QCOMPARE(o.caseOnlyPages, QStringList{page});
        QCOMPARE(o.failures.size(), 1);
        QVERIFY(!o.exactNotLower);
        QFile::remove(root + page);
    }

    // Pages the scan must survive: each is checked whole, without a hang.
    void badPages_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("links");
        // Builds a UTF-16 little-endian page with its byte-order mark, each character split into
        // low byte then high byte. Its one link must still be found.
        QByteArray utf16 = "\xFF\xFE";
        for (QChar c : QStringLiteral("<a href=\"Index.html\">"))
            utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
        QTest::newRow("utf-16") << utf16 << 1;
        // 10 << 20 is 10,485,760 x's between the two links of a single line.
        QTest::newRow("10 MB line") << "<a href=\"index.html\">" + QByteArray(10 << 20, 'x') + "<a href=y>"
                                    << 2;
        // The value runs for 10 MiB without a closing quote and still counts as one link.
        QTest::newRow("10 MB link") << "<a href=\"" + QByteArray(10 << 20, 'a') + "/" << 1;
        // 5 << 20 dots with each ".." turned into "../" make a very long climbing path.
        QTest::newRow("10 MB of dots")
            << "<a href=\"" + QByteArray(5 << 20, '.').replace("..", "../") + "\">" << 1;
        // The explicit length of 24 keeps every NUL. The rows expect NULs inside tags to leave
        // both links countable.
        QTest::newRow("NUL bytes") << QByteArray("<a\0 href=\0x>\0<a href=y\0>", 24) << 2;
        QTest::newRow("only <") << QByteArray(1 << 20, '<') << 0;
        // A comment that never closes hides the rest of the page.
        QTest::newRow("open comment") << QByteArray("<!-- <a href=x>") << 0;
    }
    // Each row is written to bad.htm and checked through checkPages; only the number of links is
    // compared.
    void badPages() {
        QFETCH(QByteArray, page);
        QFETCH(int, links);
        const QString entry = QStringLiteral("bad.htm");
        writeBytes(root + entry, page);
        test::SilentUi ui;
        const Outcome o = checkPages(root, {entry}, ui);
        QCOMPARE(o.counts.links, links);
        QFile::remove(root + entry);
    }

    // Folder links that loop (a -> ., b -> .) make endless paths to one
    // folder: each real folder is remembered once, by device and inode,
    // however many paths lead to it and however long they are.
    void loopsCostTheirFolders() {
        QTemporaryDir loops;
        const QString top = loops.path() + QStringLiteral("/");
        QVERIFY(QDir().mkpath(top + QStringLiteral("sub")));
        writeBytes(top + QStringLiteral("t.htm"), "<p id=x>");
        writeBytes(top + QStringLiteral("sub/u.htm"), "u");
        writeBytes(top + QStringLiteral("sub/index.htm"), "i");
        // Links a and b both lead to the top, and sub/up leads from sub back to the top, so paths
        // can repeat folders without end.
        QVERIFY(QFile::link(QStringLiteral("."), top + QStringLiteral("a")));
        QVERIFY(QFile::link(QStringLiteral("."), top + QStringLiteral("b")));
        QVERIFY(QFile::link(QStringLiteral(".."), top + QStringLiteral("sub/up")));
        QByteArray page;
        // A fixed seed makes the pseudo-random a/b choices, and so the page, the same on every
        // run.
        quint32 bits = 12345;
        for (int i = 0; i < 3000; ++i) {
            page += "<a href=\"";
            // Each link gets 30 to 69 steps, since i % 40 runs from 0 to 39.
            for (int step = 0; step < 30 + i % 40; ++step) {
                bits = bits * 1103515245u + 12345u;
                page += (bits >> 16) & 1 ? "a/" : "b/";
            }
            // The endings cycle through an anchor at the top, a trip into sub and back through up,
            // and sub's folder link resolved through its index.htm.
            page += i % 3 == 0 ? "t.htm#x\">\n" : i % 3 == 1 ? "sub/up/b/sub/u.htm\">\n" : "sub/\">\n";
        }
        // One path of 20,000 parts, walked once; one with a part in another case.
        page += "<a href=\"" + QByteArray("a/b/").repeated(10000) + "t.htm\">\n";
        // A is a loop link written in another case. This is the only CaseOnly link, and exact
        // holds the whole path in its on-disk case.
        page += "<a href=\"a/b/A/sub/U.htm\">\n";
        const PageScan scan = scanPage(page);
        // 3000 generated links plus the two added ones.
        QCOMPARE(scan.links.size(), 3002);
        Site site(top);
        std::array<int, kKindCount> kinds{};
        QString exact;
        for (const LinkSpan& link : scan.links)
            ++kinds[size_t(site.resolve(QStringLiteral("p.htm"), page, scan, link, PageEncoding::Utf8, &exact))];
        // The 3000 generated links plus the 20,000-part one are in order.
        QCOMPARE(kinds[size_t(Kind::InOrder)], 3001);
        QCOMPARE(kinds[size_t(Kind::CaseOnly)], 1);
        QCOMPARE(exact, QStringLiteral("a/b/a/sub/u.htm"));
        // However many paths reach them, only the top and sub are remembered.
        QCOMPARE(site.foldersRemembered(), 2);  // the top and sub
        test::SilentUi ui;
        writeBytes(top + QStringLiteral("p.htm"), page);
        const Outcome o = checkPages(top, {QStringLiteral("p.htm")}, ui);
        // Run as a page through checkPages, the same links give the one case-only problem.
        QCOMPARE(o.counts.problems(), 1);

        // A base of 20,000 parts is walked once for all the page's links;
        // each ".." of a link goes back one of its parts.
        const QByteArray deep = QByteArray("a/b/").repeated(10000);
        // With the base 20,000 parts deep, 20,000 ".." land back on the top, and one more is
        // Outside.
        const QList<std::pair<QByteArray, Kind>> links = {
            {"t.htm", Kind::InOrder},
            {"../../t.htm#x", Kind::InOrder},
            {QByteArray("../").repeated(20000) + "t.htm", Kind::InOrder},
            {QByteArray("../").repeated(20001) + "t.htm", Kind::Outside},
            {"SUB/U.htm", Kind::CaseOnly},
            {"nothing.htm", Kind::Broken},
        };
        // Both bases are expected to give the same kinds. The "A/.." ending therefore leaves the
        // base folder at deep.
        for (const QByteArray& base : {QByteArray("<base href=\"" + deep + "x.htm\">"),
                                       QByteArray("<base href=\"" + deep + "A/..\">")}) {
            QByteArray deepPage = base;
            for (const auto& [link, kind] : links)
                deepPage += "<a href=\"" + link + "\">\n";
            // 3000 more links climb 0 to 49 parts, then go through sub/up to t.htm. Each has its
            // own query, and each is expected InOrder.
            for (int i = 0; i < 3000; ++i)
                deepPage += "<a href=\"" + QByteArray("../").repeated(i % 50) + "sub/up/t.htm?" +
                            QByteArray::number(i) + "\">\n";
            const PageScan deepScan = scanPage(deepPage);
            for (qsizetype i = 0; i < deepScan.links.size(); ++i)
                QCOMPARE(site.resolve(QStringLiteral("p.htm"), deepPage, deepScan, deepScan.links[i],
                                      PageEncoding::Utf8),
                         i < links.size() ? links[i].second : Kind::InOrder);
        }
        // Resolving these pages against the same Site still remembers only the two folders.
        QCOMPARE(site.foldersRemembered(), 2);
        // A part of the base in another case is mended in the base, where a
        // link goes through it; a link that climbs above it needs no mending.
        QByteArray out;
        // mendCase returns true when it changed the page. The base is mended because u.htm
        // resolves through A/Sub/. The first link climbs two parts above the base, so it never
        // touches them.
        QVERIFY(mendCase(site, QStringLiteral("p.htm"),
                         "<base href=\"A/Sub/\"><a href=\"../../t.htm\"><a href=u.htm>", out));
        QCOMPARE(out, QByteArray("<base href=\"a/sub/\"><a href=\"../../t.htm\"><a href=u.htm>"));
        // With only the climbing link, nothing passes through the base's miscased parts, so
        // mendCase reports no change.
        QVERIFY(!mendCase(site, QStringLiteral("p.htm"), "<base href=\"A/Sub/\"><a href=\"../../t.htm\">", out));
    }

    void mending_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("mended");
        // Only the miscased link changes; index.html is already right and stays byte for byte.
        QTest::newRow("only the parts of another case")
            << QByteArray("<img src=\"images/logo.gif\"> <a href=index.html>")
            << QByteArray("<img src=\"Images/Logo.GIF\"> <a href=index.html>");
        // The query and fragment keep their capitals; only the path is mended.
        QTest::newRow("query and anchor stay") << QByteArray("<a href='DOCS/page.htm?q=A#part'>")
                                               << QByteArray("<a href='docs/page.htm?q=A#part'>");
        // The mended path is written back percent-escaped, and only the escapes of the miscased
        // folder change.
        QTest::newRow("escapes stay escapes")
            << QByteArray("<a href=\"%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/%D0%A4%D0%B0%D0%B9%D0%BB.htm\">")
            << QByteArray("<a href=\"%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0/%D0%A4%D0%B0%D0%B9%D0%BB.htm\">");
        // A windows-1251 page is mended in its own encoding.
        QTest::newRow("windows-1251 bytes") << cp1251::encode(u"<a href=\"папка/файл.htm\">")
                                            << cp1251::encode(u"<a href=\"Папка/Файл.htm\">");
        // The mixed line ends CR LF, CR and LF come out exactly as they went in.
        QTest::newRow("line ends kept")
            << QByteArray("a\r\n<a href=INDEX.html>\rb\n") << QByteArray("a\r\n<a href=index.html>\rb\n");
        // The base's path is mended like a link's, once for all its links.
        QTest::newRow("base href") << QByteArray("<base href=\"DOCS/x.htm\"><a href=page.htm><a href=Sub/>")
                                   << QByteArray("<base href=\"docs/x.htm\"><a href=page.htm><a href=Sub/>");
        QTest::newRow("base and link") << QByteArray("<base href='/Docs/'><a href=PAGE.htm>")
                                       << QByteArray("<base href='/docs/'><a href=page.htm>");
        // UTF-16 pages in their own byte order, with their mark.
        for (bool little : {true, false})
            QTest::newRow(little ? "utf-16 le" : "utf-16 be")
                << utf16Page(QStringLiteral("<a href=\"папка/файл.htm\"><img src=images/logo.gif>"), little)
                << utf16Page(QStringLiteral("<a href=\"Папка/Файл.htm\"><img src=Images/Logo.GIF>"), little);
    }
    // A second mendCase on the mended bytes must report no change. The check then names the
    // original page as case-only and finds no problem once the page is mended.
    void mending() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, mended);
        Site site(root);
        QByteArray out;
        QVERIFY(mendCase(site, QStringLiteral("m.htm"), page, out));
        QCOMPARE(out, mended);
        QVERIFY(!mendCase(site, QStringLiteral("m.htm"), mended, out));
        // The check finds the page to mend, and nothing left once it is.
        const QString entry = QStringLiteral("m.htm");
        test::SilentUi ui;
        writeBytes(root + entry, page);
        QCOMPARE(checkPages(root, {entry}, ui).caseOnlyPages, QStringList{entry});
        writeBytes(root + entry, mended);
        QCOMPARE(checkPages(root, {entry}, ui).counts.problems(), 0);
        QFile::remove(root + entry);
    }

    // The lines and the table never carry a control character of a page
    // (an escape sequence would drive the terminal): each is shown as
    // --diff shows it, in the link, in the page's name and in the report.
    void controlCharacters_data() {
        // C0 controls become the Unicode control picture U+2400 plus their code (ESC becomes
        // U+241B), and DEL becomes U+2421. NEL, CSI, U+2028 and U+2029 are shown as <U+XXXX>.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ESC") << QStringLiteral("\x1b]0;title") << QStringLiteral("\u241B]0;title");
        QTest::newRow("BEL") << QStringLiteral("\x07") << QStringLiteral("\u2407");
        QTest::newRow("NUL") << QString(QChar(0)) << QStringLiteral("\u2400");
        QTest::newRow("VT") << QStringLiteral("\x0b") << QStringLiteral("\u240B");
        QTest::newRow("FF") << QStringLiteral("\x0c") << QStringLiteral("\u240C");
        QTest::newRow("DEL") << QStringLiteral("\x7f") << QStringLiteral("\u2421");
        QTest::newRow("NEL") << QStringLiteral("\u0085") << QStringLiteral("<U+0085>");
        QTest::newRow("CSI") << QStringLiteral("\u009b2J") << QStringLiteral("<U+009B>2J");
        QTest::newRow("U+2028") << QStringLiteral("\u2028") << QStringLiteral("<U+2028>");
        QTest::newRow("U+2029") << QStringLiteral("\u2029") << QStringLiteral("<U+2029>");
    }
    void controlCharacters() {
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QTemporaryDir site;
        const QString top = site.path() + QStringLiteral("/");
        // A name cannot hold NUL: the page's name takes the other rows.
        const QString entry = control.contains(QChar(0)) ? QStringLiteral("p.htm") : u'p' + control + u".htm";
        const QString shownEntry = control.contains(QChar(0)) ? entry : u'p' + shown + u".htm";
        writeBytes(top + entry, "<a href=\"x" + control.toUtf8() + "y.htm\">");
        test::SilentUi ui;
        const Outcome o = checkPages(top, {entry}, ui);
        QCOMPARE(o.problems.size(), 1);
        // The problem keeps the raw name, while the target and the printed line carry the shown
        // form.
        QCOMPARE(o.problems[0].page, entry);  // the name itself, to open it by
        QCOMPARE(o.problems[0].target, u'x' + shown + u"y.htm");
        QCOMPARE(problemLine(o.problems[0]), shownEntry + u":1: x" + shown + u"y.htm: broken");
        FileListSet lists;
        lists.showFolder(top, QStringLiteral("*.htm"));
        // Marks the page with problems in the file2 list of FindText, which is what reportBytes
        // writes out.
        markResults(lists, Mode::FindText, top, {entry}, o.pagesWithProblems);
        const QByteArray report = reportBytes(reportHeading(), lists.file2[Mode::FindText]);
        // Exactly two CR LF pairs, so no control character split the report into extra lines.
        QCOMPARE(report.count("\r\n"), 2);
        // Every byte must be 0x20 or above, or be CR or LF. The hex dump is printed when one is
        // not.
        for (char c : report)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n',
                     report.toHex().constData());
        // These bytes are 0x20 or above and pass the loop, so they are checked on their own.
        QVERIFY(!report.contains('\x7f') && !report.contains('\x98'));
    }

    // The mending is a run of its own in the journal: a dry run shows it,
    // the run changes the links, and an undo gives the page back.
    void fixIsAJournaledRun() {
        const QString entry = QStringLiteral("fix.htm");
        const QByteArray before = "<a href=Index.HTML>\r\n<img src=images/logo.gif>\r\n";
        writeBytes(root + entry, before);
        FileListSet lists;
        // Lists the site's pages, so caseFixRun can build a run from file1's entries.
        lists.showFolder(root, QStringLiteral("*.htm?"));
        MainState state;
        test::SilentUi ui;
        // caseFixRun gives an order and options for runBatch. With dryRun set and a
        // PreviewRecorder attached, the changes are recorded but the page on disk stays unchanged.
        CaseFix dry = caseFixRun(root, lists.file1.entries(), {entry});
        PreviewRecorder preview;
        dry.options.recorder = &preview;
        dry.options.dryRun = true;
        runBatch(state, lists, ui, dry.order, dry.options);
        QCOMPARE(preview.changes().size(), 1);
        QCOMPARE(preview.changes()[0].bytes,
                 QByteArray("<a href=index.html>\r\n<img src=Images/Logo.GIF>\r\n"));
        QCOMPARE(readBytes(root + entry), before);

        QTemporaryDir journalDir;
        undo::Store store(journalDir.path());
        // The real run records into a journal kept in its own temporary folder, under the
        // kCaseFixRun kind.
        undo::JournalRecorder journal(store, undo::kCaseFixRun);
        CaseFix fix = caseFixRun(root, lists.file1.entries(), {entry});
        fix.options.recorder = &journal;
        const RunResult r = runBatch(state, lists, ui, fix.order, fix.options);
        QVERIFY(r.failures.isEmpty());
        // The page on disk now matches the dry run's preview byte for byte.
        QCOMPARE(readBytes(root + entry), preview.changes()[0].bytes);
        const QList<undo::RunInfo> runs = store.undoable(root);
        QCOMPARE(runs.size(), 1);
        // The journal's line for the run starts with the run's name.
        QVERIFY(undo::messages::runLine(runs[0]).startsWith("исправление регистра в ссылках"));
        // Undo restores the one page it changed, giving back the original bytes.
        QCOMPARE(store.undo(runs[0]).restored, 1);
        QCOMPARE(readBytes(root + entry), before);
        QFile::remove(root + entry);
    }

    // Of the two checked pages, the one with problems is selected in file2 and the other in file3,
    // both under FindText.
    void marks() {
        FileListSet lists;
        lists.showFolder(root, QStringLiteral("*.*"));
        const QStringList checked = {QStringLiteral("index.html"), QStringLiteral("with space.htm")};
        markResults(lists, Mode::FindText, root, checked, {QStringLiteral("with space.htm")});
        QCOMPARE(lists.file2[Mode::FindText].selectedEntries(), QStringList{"with space.htm"});
        QCOMPARE(lists.file3[Mode::FindText].selectedEntries(), QStringList{"index.html"});
    }
};

// Builds a main function with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestLinkCheck)
#include "test_linkcheck.moc"
