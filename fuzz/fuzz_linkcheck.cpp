// The link resolver on any page, against a small site made once: every
// link it finds lies inside the page on a line that never goes back, each
// link has one kind, and mending the case is done in one pass (a page
// mended has nothing left to mend).

#include "engine/run/linkcheck.h"
#include "fuzzcheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace verdaks;
using namespace verdaks::linkcheck;

namespace {

QString makeSite() {
    static QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/site/");
    for (const char* folder : {"Images", "docs/Sub", "Папка", "a"})
        QDir().mkpath(root + QString::fromUtf8(folder));
    for (const char* file : {"index.html", "Images/Logo.GIF", "docs/Page.htm", "docs/Sub/index.htm",
                             "Папка/Файл.htm", "a/p.htm"}) {
        QFile f(root + QString::fromUtf8(file));
        if (f.open(QIODevice::WriteOnly))
            f.write("<p id=Top><a name=x>");
    }
    QFile::link(QStringLiteral("."), root + QStringLiteral("loop"));
    QFile::link(QStringLiteral("/"), root + QStringLiteral("out"));
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString root = makeSite();
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString entry = QStringLiteral("a/p.htm");
    bool utf16 = false;
    const QByteArray page = scannable(raw, &utf16);
    const PageScan scan = scanPage(page);
    Site site(root);
    int line = 1;
    for (const LinkSpan& l : scan.links) {
        FUZZ_CHECK(0 <= l.from && l.from <= l.to && l.to <= page.size());
        FUZZ_CHECK(l.line >= line);
        line = l.line;
        const Kind k = site.resolve(entry, page, scan, l, utf16 ? PageEncoding::Utf8 : decideEncoding(page));
        FUZZ_CHECK(int(k) >= 0 && int(k) < kKindCount);
    }
    QByteArray mended, again;
    if (mendCase(site, entry, raw, mended)) {
        Site fresh(root);
        FUZZ_CHECK(!mendCase(fresh, entry, mended, again));
    }
    return 0;
}
