// Every mode on pages of every encoding, declared and undeclared, with and
// without a byte order mark: the exact bytes written.
#include "../testfiles.h"
#include "engine/run/batchrun.h"
#include "engine/state/mainstate.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace verdaks;
using verdaks::test::readBytes;
using verdaks::test::writeBytes;

namespace {

// The words of the pages in one encoding.
struct Words {
    // The label is written verbatim into each page's charset declaration.
    const char* label;
    QByteArray privet;  // Привет
    QByteArray mir;     // Мир
    QByteArray dom;     // Дом
    QByteArray domLow;  // дом
    QByteArray title;   // Заголовок
};

// Each table holds one encoding's bytes for the same five words, in the field order of Words.
const Words kWindows1251{"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2",
                         "\xCC\xE8\xF0", "\xC4\xEE\xEC",
                         "\xE4\xEE\xEC", "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA"};
const Words kUtf8{"utf-8",
                  "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                  "\xD0\x9C\xD0\xB8\xD1\x80",
                  "\xD0\x94\xD0\xBE\xD0\xBC",
                  "\xD0\xB4\xD0\xBE\xD0\xBC",
                  "\xD0\x97\xD0\xB0\xD0\xB3\xD0\xBE\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE\xD0\xBA"};
const Words kKoi8R{"koi8-r",       "\xF0\xD2\xC9\xD7\xC5\xD4",
                   "\xED\xC9\xD2", "\xE4\xCF\xCD",
                   "\xC4\xCF\xCD", "\xFA\xC1\xC7\xCF\xCC\xCF\xD7\xCF\xCB"};
// KOI8-U reuses the KOI8-R bytes; its label is in capitals, so its rows pass only if the run
// honours a declared name whatever its case.
const Words kKoi8U{"KOI8-U", kKoi8R.privet, kKoi8R.mir, kKoi8R.dom, kKoi8R.domLow, kKoi8R.title};
// The label here is the cp866 alias, not the ibm866 name used in the row names.
const Words kIbm866{"cp866",        "\x8F\xE0\xA8\xA2\xA5\xE2",
                    "\x8C\xA8\xE0", "\x84\xAE\xAC",
                    "\xA4\xAE\xAC", "\x87\xA0\xA3\xAE\xAB\xAE\xA2\xAE\xAA"};
const Words kIso8859_5{"iso-8859-5",   "\xBF\xE0\xD8\xD2\xD5\xE2",
                       "\xBC\xD8\xE0", "\xB4\xDE\xDC",
                       "\xD4\xDE\xDC", "\xB7\xD0\xD3\xDE\xDB\xDE\xD2\xDE\xDA"};
const Words kMac{"x-mac-cyrillic", "\x8F\xF0\xE8\xE2\xE5\xF2",
                 "\x8C\xE8\xF0",   "\x84\xEE\xEC",
                 "\xE4\xEE\xEC",   "\x87\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA"};

// The UTF-8 byte order mark; head puts it before everything else.
const QByteArray kBom("\xEF\xBB\xBF");

// Where head puts the charset: nowhere, in a meta charset, in a meta http-equiv, or in an XML
// declaration before <html>.
enum class Declared { No, MetaCharset, HttpEquiv, Xml };

struct Page {
    const char* name;
    const Words* words;
    Declared declared;
    bool bom;
    bool readAsWritten;  // false: undeclared, so read as Windows-1251
};

// Undeclared Windows-1251 and UTF-8 pages are read as written, but undeclared KOI8-R and Mac pages
// are not, so their rows expect them read as Windows-1251.
const Page kPages[] = {
    {"windows-1251 declared", &kWindows1251, Declared::MetaCharset, false, true},
    {"windows-1251 undeclared", &kWindows1251, Declared::No, false, true},
    {"utf-8 declared", &kUtf8, Declared::MetaCharset, false, true},
    {"utf-8 undeclared", &kUtf8, Declared::No, false, true},
    {"utf-8 with BOM", &kUtf8, Declared::No, true, true},
    {"utf-8 with BOM, declared", &kUtf8, Declared::HttpEquiv, true, true},
    {"koi8-r declared", &kKoi8R, Declared::MetaCharset, false, true},
    {"koi8-r undeclared", &kKoi8R, Declared::No, false, false},
    {"koi8-u by http-equiv", &kKoi8U, Declared::HttpEquiv, false, true},
    {"ibm866 declared", &kIbm866, Declared::MetaCharset, false, true},
    {"iso-8859-5 by the XML declaration", &kIso8859_5, Declared::Xml, false, true},
    {"x-mac-cyrillic declared", &kMac, Declared::MetaCharset, false, true},
    {"x-mac-cyrillic undeclared", &kMac, Declared::No, false, false},
};

// Builds the page up to its head and declaration in the order mark, XML declaration, markup, so a
// mark always stays the first bytes.
QByteArray head(const Page& p) {
    const QByteArray label(p.words->label);
    QByteArray out = p.bom ? kBom : QByteArray();
    if (p.declared == Declared::Xml)
        out += "<?xml version=\"1.0\" encoding=\"" + label + "\"?>\r\n";
    out += "<html><head>";
    if (p.declared == Declared::MetaCharset)
        out += "<meta charset=\"" + label + "\">";
    if (p.declared == Declared::HttpEquiv)
        out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + label + "\">";
    return out;
}

// The page with its greeting and link given.
QByteArray page(const Page& p, const QByteArray& greeting, const QByteArray& link) {
    // The link is written in capitals, as HREF and .HTM, so lowering links has something to change
    // in both the attribute name and the target.
    return head(p) + "<title>" + p.words->title + "</title></head>\r\n<body><a HREF=\"" + link + ".HTM\">" +
           greeting + "</a></body></html>";
}

// The untouched page, with privet as the greeting and dom as the link.
QByteArray original(const Page& p) { return page(p, p.words->privet, p.words->dom); }

struct Outcome {
    RunResult result;
    QByteArray bytes;
    // True when the run counted exactly one changed file.
    bool counted;
};

// A run's window that shows nothing: these tests look at the pages.
struct QuietUi : RunUi {
    void showProgress() override {}
    void updateProgress(int, int, int) override {}
    void closeProgress() override {}
    void showMessage(MessageIcon, const QString&, const QString&) override {}
};

// Writes the bytes to a temporary folder, runs one batch in the given mode over every file there,
// and reads the file back. The folder is removed when the function returns, so the bytes are read
// before that. Source and output are the same folder, so the file is overwritten in place.
Outcome runOn(const QString& name, const QByteArray& bytes, int mode, const QString& text1,
              const QString& text2) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    writeBytes(folder + name, bytes);
    MainState state;
    applyDefaults(state, dir.path() + QStringLiteral("/root/"));
    state.sourceFolder = state.outputFolder = folder;
    state.currentMode = Mode(mode);
    FileListSet lists;
    lists.showFolder(folder, QStringLiteral("*.*"));
    lists.file1.selectAll();
    QuietUi ui;
    // The texts go in through pressProcessButton, which is called before runBatch, just as
    // pressing the button comes before the run.
    pressProcessButton(state, ui, text1, text2);
    Outcome o;
    o.result = runBatch(state, lists, ui);
    o.bytes = readBytes(folder + name);
    // With one file in the folder, a count of 1 means that file changed or matched.
    o.counted = state.changedCount == 1;
    return o;
}

// A site map of the pages given, with the header given (the default when
// null); the map's bytes.
QByteArray siteMap(std::initializer_list<std::pair<QString, QByteArray>> files, const QString& header = {}) {
    // Same setup as runOn but with several files; the map is written as sitemap.html in the same
    // folder.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    for (const auto& [name, bytes] : files)
        writeBytes(folder + name, bytes);
    MainState state;
    applyDefaults(state, dir.path() + QStringLiteral("/root/"));
    state.sourceFolder = state.outputFolder = folder;
    state.currentMode = Mode::SiteMap;
    // Each map line links s/ plus the file name, as the line lambda in siteMaps_data expects.
    state.siteAddress = QStringLiteral("s/");
    // Only a null header keeps the default; an empty but non-null string replaces it.
    if (!header.isNull())
        state.firstTextByMode[7] = header;
    state.secondTextByMode[7] = QStringLiteral("</html>");
    FileListSet lists;
    lists.showFolder(folder, QStringLiteral("*.*"));
    lists.file1.selectAll();
    QuietUi ui;
    pressProcessButton(state, ui, QString(), QString());
    const RunResult r = runBatch(state, lists, ui);
    // A failed run returns a marker that no expected map can equal, so the row fails.
    if (r.end != RunEnd::Summary || !r.failures.isEmpty())
        return "<run failed>";
    return readBytes(folder + QStringLiteral("sitemap.html"));
}

// A bare head with an optional declaration before the title, which is all a site map reads from a
// page.
QByteArray titled(const QByteArray& title, const QByteArray& declaration = {}) {
    return "<head>" + declaration + "<title>" + title + "</title></head>";
}

// A text as a UTF-16 page with its mark, by Qt's own encoder.
QByteArray utf16(const QString& text, bool bigEndian = false) {
    // The mark is prepended by hand in the matching byte order, FF FE for little-endian and FE FF
    // for big-endian, so every page starts with one.
    QStringEncoder e(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    return (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) + QByteArray(e.encode(text));
}

const QString kPrivet = QStringLiteral("Привет");
// 中 fits none of the single-byte pages, so inserting it shows how each encoding writes a missing
// character.
const QString kMirHan = QStringLiteral("Мир中");

}  // namespace

class TestEncodings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("counted");
        for (const Page& p : kPages) {
            const Words& w = *p.words;
            const QByteArray in = original(p);
            // Compared by address, since only kUtf8 can hold 中 as bytes.
            const bool utf8 = &w == &kUtf8;
            // 中 is in no single-byte code page: a reference in an HTML page.
            const QByteArray han = utf8 ? QByteArray("\xE4\xB8\xAD") : QByteArray("&#20013;");
            // Row names join the page name and the operation, as in "koi8-r undeclared: find".
            auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s: %s", p.name, what); };
            // Pages read as Windows-1251 get only three rows and skip the rest of the loop.
            if (!p.readAsWritten) {
                // Read as Windows-1251: the word is not found, and the
                // link is lowered by that code page's letters, as before.
                row("find") << 4 << QString() << kPrivet << in << in << false;
                // The replace finds nothing either, so the bytes stay as they were and nothing is
                // counted.
                row("replace") << 0 << kPrivet << kMirHan << in << in << false;
                // The expected link is the original link bytes lowered as Windows-1251 letters,
                // and the original bytes differ per page, so each page gets its own result.
                const QByteArray lowered1251 = &w == &kKoi8R ? QByteArray("\xE4\xEF\xED")
                                                             : QByteArray("\x84\xEE\xEC");
                // Lowering links still changes this page: HREF and .HTM are lowered, a line break
                // is added at the end, and the file is counted.
                row("lower-case links")
                    << 6 << QString() << QString() << in
                    << head(p) + "<title>" + w.title + "</title></head>\r\n<body><a href=\"" + lowered1251 +
                           ".htm\">" + w.privet + "</a></body></html>\r\n"
                    << true;
                continue;
            }
            row("find") << 4 << QString() << kPrivet << in << in << true;
            // The replacement writes Мир in the page's encoding, and 中 as raw bytes in UTF-8 or as
            // &#20013; in any other encoding.
            row("replace") << 0 << kPrivet << kMirHan << in << page(p, w.mir + han, w.dom) << true;
            // Deleting empties the anchor but keeps its link.
            row("delete") << 3 << QString() << kPrivet << in << page(p, QByteArray(), w.dom) << true;
            // Text inserted at the start goes after the mark: with a mark, in is mark plus rest,
            // and the expected bytes are mark, Мир, rest.
            const QByteArray bom = p.bom ? kBom : QByteArray();
            row("insert at start") << 1 << QString() << QStringLiteral("Мир") << in
                                   << bom + w.mir + in.sliced(bom.size()) << true;
            // Text inserted at the end follows </html> directly, with no line break added.
            row("insert at end") << 2 << QString() << kMirHan << in << in + w.mir + han << true;
            // Expected: href and the target lowered, the greeting untouched, and a line break
            // after </html>.
            row("lower-case links") << 6 << QString() << QString() << in
                                    << head(p) + "<title>" + w.title + "</title></head>\r\n<body><a href=\"" +
                                           w.domLow + ".htm\">" + w.privet + "</a></body></html>\r\n"
                                    << true;
        }
    }

    void everyMode() {
        QFETCH(int, mode);
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(bool, counted);
        // The .htm name makes the file an HTML page, which decides how missing characters are
        // written.
        const Outcome o = runOn(QStringLiteral("page.htm"), input, mode, text1, text2);
        QCOMPARE(o.result.end, RunEnd::Summary);
        QVERIFY(o.result.failures.isEmpty());
        QCOMPARE(o.bytes, expected);
        QCOMPARE(o.counted, counted);
    }

    // A UTF-16 page (what Notepad's "Unicode" writes) is read and written as
    // UTF-16 in every mode, keeping its mark and byte order; its line ends
    // are UTF-16 line ends, and a declaration inside it changes nothing.
    void utf16Pages_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("counted");
        // The page declares windows-1251 and its link carries a #Верх fragment; the rows expect
        // the declaration to be ignored and the fragment left alone.
        const auto page = [](const QString& greeting, const QString& link) -> QString {
            return QStringLiteral(
                       "<html><head><meta charset=\"windows-1251\"><title>Заголовок</title></head>\r\n"
                       "<body><a HREF=\"") +
                   link + QStringLiteral("#Верх\">") + greeting + QStringLiteral("</a></body></html>");
        };
        const QString link = QStringLiteral("Дом.HTM");
        const QString in = page(kPrivet, link);
        // Every row is built twice, once for each byte order.
        for (const bool be : {false, true}) {
            auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s: %s", be ? "big-endian" : "little-endian", what);
            };
            const QByteArray before = utf16(in, be);
            row("find") << 4 << QString() << kPrivet << before << before << true;
            // A word not in the page leaves the page as it was, and the file is not counted.
            row("find nothing") << 4 << QString() << QStringLiteral("Мир") << before << before << false;
            row("replace") << 0 << kPrivet << kMirHan << before << utf16(page(kMirHan, link), be) << true;
            row("delete") << 3 << QString() << kPrivet << before << utf16(page(QString(), link), be) << true;
            // UTF-16 holds 中, so it is written as text, and the mark stays in front because utf16
            // adds it before the content.
            row("insert at start") << 1 << QString() << kMirHan << before << utf16(kMirHan + in, be) << true;
            row("insert at end") << 2 << QString() << kMirHan << before << utf16(in + kMirHan, be) << true;
            // The target is lowered but the fragment appended after it is not, and the added line
            // end is encoded in UTF-16 along with the rest.
            row("lower-case links") << 6 << QString() << QString() << before
                                    << utf16(page(kPrivet, link.toLower()).replace("HREF", "href") + "\r\n", be)
                                    << true;
        }
    }

    void utf16Pages() {
        QFETCH(int, mode);
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(bool, counted);
        const Outcome o = runOn(QStringLiteral("page.htm"), input, mode, text1, text2);
        QCOMPARE(o.result.end, RunEnd::Summary);
        QVERIFY(o.result.failures.isEmpty());
        QCOMPARE(o.bytes, expected);
        QCOMPARE(o.counted, counted);
    }

    // Outside HTML a missing character becomes "?", and the file is named.
    void missingCharacterInPlainFile() {
        // An undeclared .txt file with these bytes is written back in Windows-1251, which has no
        // byte for 中, so 中 becomes ?. The file is then listed as a failure that was still written,
        // and it is counted.
        const Outcome o = runOn(QStringLiteral("notes.txt"), "\xCF\xF0\xE8\xE2\xE5\xF2", 2, QString(), kMirHan);
        QCOMPARE(o.bytes, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\xCC\xE8\xF0?"));
        QCOMPARE(o.result.failures.size(), 1);
        QCOMPARE(o.result.failures[0].fileName, QStringLiteral("notes.txt"));
        QVERIFY(o.result.failures[0].written);
        QVERIFY(o.result.failures[0].reason.contains(QStringLiteral("windows-1251")));
        QVERIFY(o.counted);
        // A UTF-8 text file holds every character.
        const Outcome u = runOn(QStringLiteral("notes.txt"), "\xD0\x9F", 2, QString(), kMirHan);
        QCOMPARE(u.bytes, QByteArray("\xD0\x9F\xD0\x9C\xD0\xB8\xD1\x80\xE4\xB8\xAD"));
        QVERIFY(u.result.failures.isEmpty());
    }

    // A search in a UTF-8 page never matches inside a character, and a
    // text the page's encoding cannot hold never occurs.
    void utf8Boundaries() {
        // "Рџ" in Windows-1251 is D0 9F, the first bytes of "П" in UTF-8.
        const QByteArray utf8 = "<p>\xD0\x9F\xD1\x80\xD0\xB8</p>";
        QVERIFY(!runOn(QStringLiteral("a.htm"), utf8, 4, QString(), QStringLiteral("Рџ")).counted);
        QVERIFY(runOn(QStringLiteral("a.htm"), utf8, 4, QString(), QStringLiteral("При")).counted);
        // These bytes are the start of kWindows1251.privet, so the page is Windows-1251, which
        // cannot hold 中; the search never counts a match.
        const Outcome han = runOn(QStringLiteral("a.htm"), "<p>\xCF\xF0\xE8</p>", 4, QString(),
                                  QStringLiteral("中"));
        QVERIFY(!han.counted);
    }

    // The map's encoding: the header's declaration, else most pages'; titles
    // converted into it, what it lacks as references, names it lacks escaped.
    void siteMaps_data() {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QByteArray>("expected");
        // The default header as Windows-1251 bytes, with no declaration.
        const QByteArray head1251 =
            "<html>\r\n<head>\r\n<title>\xCA\xE0\xF0\xF2\xE0 \xF1\xE0\xE9\xF2\xE0 "
            "\xC7\xE5\xF0\xE2\xE8\xEB\xFF</title>\r\n</head>\r\n<body>\r\n<h1>"
            "\xCA\xE0\xF0\xF2\xE0 \xF1\xE0\xE9\xF2\xE0 \xC7\xE5\xF0\xE2\xE8\xEB\xFF</h1>\r\n";
        // The same header in UTF-8, with a meta charset that names the encoding.
        const QByteArray headUtf8 = QStringLiteral(
                                        "<html>\r\n<head><meta charset=\"utf-8\">\r\n<title>Карта сайта "
                                        "Зервиля</title>\r\n</head>\r\n<body>\r\n<h1>Карта сайта "
                                        "Зервиля</h1>\r\n")
                                        .toUtf8();
        // One map line: the site address, the file name, and the page's title as the link text.
        auto line = [](const QByteArray& name, const QByteArray& title) -> QByteArray {
            return "<p><a href=\"s/" + name + "\">" + title + "</a></p>\r\n";
        };
        // Every title is in Windows-1251, so the map is Windows-1251 with no declaration.
        QTest::newRow("Windows-1251 site: the map as before")
            << siteMap({{"a.htm", titled(kWindows1251.title)}, {"b.htm", titled(kWindows1251.privet)}})
            << head1251 + line("a.htm", kWindows1251.title) + line("b.htm", kWindows1251.privet) + "</html>";
        // Both pages are UTF-8, one of them with a mark, so the map is UTF-8 with a declaration
        // but no mark of its own.
        QTest::newRow("UTF-8 site: a UTF-8 map that says so")
            << siteMap({{"a.htm", kBom + titled(kUtf8.title)}, {"b.htm", titled(kUtf8.privet + "\xE4\xB8\xAD")}})
            << headUtf8 + line("a.htm", kUtf8.title) + line("b.htm", kUtf8.privet + "\xE4\xB8\xAD") +
                   "</html>";
        // Two of the three pages are UTF-8, so the map is UTF-8, and b.htm's KOI8-R title is
        // converted into it.
        QTest::newRow("most pages UTF-8, one in KOI8-R converted")
            << siteMap({{"a.htm", titled(kUtf8.mir)},
                        {"b.htm", titled(kKoi8R.privet, "<meta charset=koi8-r>")},
                        {"c.htm", titled(kUtf8.dom)}})
            << headUtf8 + line("a.htm", kUtf8.mir) + line("b.htm", kUtf8.privet) + line("c.htm", kUtf8.dom) +
                   "</html>";
        // One page in each encoding is a tie, and the tie goes to Windows-1251; 中 becomes a
        // reference while the other character is converted.
        QTest::newRow("a tie keeps Windows-1251; what it lacks becomes a reference")
            << siteMap({{"a.htm", titled(kWindows1251.mir)}, {"b.htm", titled("\xE4\xB8\xAD\xD0\x96")}})
            << head1251 + line("a.htm", kWindows1251.mir) + line("b.htm", "&#20013;\xC6") + "</html>";
        // The header's koi8-r declaration outweighs two UTF-8 pages; the header's own text is also
        // encoded in KOI8-R, and 中 becomes a reference.
        QTest::newRow("the header's declaration decides")
            << siteMap({{"a.htm", titled(kUtf8.privet + "\xE4\xB8\xAD")}, {"b.htm", titled(kUtf8.dom)}},
                       QStringLiteral("<head><meta charset=koi8-r></head>Карта\r\n"))
            << "<head><meta charset=koi8-r></head>\xEB\xC1\xD2\xD4\xC1\r\n" +
                   line("a.htm", kKoi8R.privet + "&#20013;") + line("b.htm", kKoi8R.dom) + "</html>";
        // The title of a big-endian UTF-16 page is read and written into the UTF-8 map.
        QTest::newRow("a UTF-16 page's title, as UTF-8")
            << siteMap({{"a.htm", utf16(QString::fromUtf8(titled(kUtf8.title)), true)},
                        {"b.htm", titled(kUtf8.privet)}})
            << headUtf8 + line("a.htm", kUtf8.title) + line("b.htm", kUtf8.privet) + "</html>";
        // The name 中.htm is percent-escaped as UTF-8 in the link. Its empty title is replaced by
        // the file name, with 中 as a reference, and its line comes after b.htm's.
        QTest::newRow("a name the map cannot hold is escaped")
            << siteMap({{QStringLiteral("中.htm"), titled("")}, {"b.htm", titled(kWindows1251.mir)}})
            << head1251 + line("b.htm", kWindows1251.mir) + line("%E4%B8%AD.htm", "&#20013;.htm") + "</html>";
    }

    void siteMaps() {
        QFETCH(QByteArray, map);
        QFETCH(QByteArray, expected);
        QCOMPARE(map, expected);
    }

    // Percent-escaped UTF-8 in a target is lowered as the letters it stands
    // for; escapes of other bytes only have their hex digits lowered.
    void escapedTargets_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // Escaped UTF-8 is lowered and re-escaped with small hex digits; every row also gains a
        // line break after the tag.
        QTest::newRow("Cyrillic") << QByteArray("<a href=\"%D0%9D%D0%BE.HTM\">")
                                  << QByteArray("<a href=\"%d0%bd%d0%be.htm\">\r\n");
        QTest::newRow("ASCII letter")
            << QByteArray("<a href=\"%41b\">") << QByteArray("<a href=\"%61b\">\r\n");
        // Bytes that are not UTF-8 keep their values and only their hex digits are lowered, so %2F
        // becomes %2f.
        QTest::newRow("not UTF-8") << QByteArray("<a href=\"%C0%2F\">")
                                   << QByteArray("<a href=\"%c0%2f\">\r\n");
        // An escape cut short stays as written apart from its hex digits.
        QTest::newRow("cut short") << QByteArray("<a href=\"%D0%9\">")
                                   << QByteArray("<a href=\"%d0%9\">\r\n");
        QTest::newRow("dotted capital I")
            << QByteArray("<a href=\"%C4%B0.htm\">") << QByteArray("<a href=\"%69.htm\">\r\n");
        QTest::newRow("an escaped fragment stays") << QByteArray("<a href=\"%D0%9D.HTM#%D0%9D\">")
                                                   << QByteArray("<a href=\"%d0%bd.htm#%D0%9D\">\r\n");
        QTest::newRow("dotted capital I in a UTF-8 page") << QByteArray("<a href=\"\xC4\xB0\xD0\x96.htm\">")
                                                          << QByteArray("<a href=\"i\xD0\xB6.htm\">\r\n");
    }

    void escapedTargets() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Each row runs the link-lowering mode on a page named a.htm and compares only the bytes
        // written.
        QCOMPARE(runOn(QStringLiteral("a.htm"), input, 6, QString(), QString()).bytes, expected);
    }
};

// Starts a QCoreApplication, with no GUI, since the runs only touch files.
QTEST_GUILESS_MAIN(TestEncodings)
#include "test_encodings.moc"
