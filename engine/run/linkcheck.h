#pragma once
// The check of a site's links: every link that lower-case links recognises
// in a tag (href, src, background, action, tppabs), resolved as a browser
// resolves it against the folder of pages (relative to the page or to a
// <base href> inside the site, entities and percent-escapes decoded,
// other characters in the page's own encoding), and told by what it leads
// to. Addresses of other schemes are counted and never followed: nothing
// here touches the network. And the mending of the links that differ from
// their target only in letter case: the links change, never the files.

#include "engine/run/batchrun.h"
#include "engine/text/pageencoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace verdaks::linkcheck {

enum class Kind {
    InOrder,   // the target is there under exactly that name
    CaseOnly,  // only under another letter case: works on Windows, breaks on a Linux server
    Broken,    // nothing of that name (a folder without index.html or index.htm)
    Outside,   // the path climbs out of the site's folder, or a link on disk leads out of it
    NoAnchor,  // page.htm#part where the page has no id or <a name> "part"
    External,  // another scheme (http:, mailto:, …): counted, not followed
};
inline constexpr int kKindCount = 6;

// The kind's word in verdaks-batch's lines, stable for scripts:
// "ok", "case-only", "broken", "outside", "anchor", "external".
QString kindWord(Kind kind);
// The kind as the result window and the counts name it.
QString kindText(Kind kind);

// One link of a page that does not lead where it should.
struct Problem {
    QString page;    // the page's entry (its path relative to the site)
    int line = 0;    // of the link's value, from 1 (CR LF, LF or a lone CR end a line)
    QString target;  // the link as written (line breaks as blanks)
    Kind kind = Kind::Broken;
    QString exact;  // CaseOnly: the target's path as it is on disk, relative to the site
};

struct Counts {
    int pages = 0;  // pages read
    int links = 0;  // links found, external ones included
    std::array<int, kKindCount> byKind{};
    int problems() const;
};

// A link's value in a page: where its bytes lie and on which line.
struct LinkSpan {
    qsizetype from = 0;
    qsizetype to = 0;
    int line = 1;
};

// What one page holds that the check needs: its links, its <base href>
// (the first one), and the names it can be reached by (#part).
struct PageScan {
    QList<LinkSpan> links;
    std::optional<LinkSpan> base;
    QList<LinkSpan> anchors;
};
// Scans a page's tags (comments, script and style passed over); bytes of an
// ASCII-compatible encoding.
PageScan scanPage(QByteArrayView page);

// A page's bytes in an encoding the scan reads: a UTF-16 page (by its byte
// order mark) as UTF-8, any other as it is.
QByteArray scannable(QByteArrayView raw, bool* utf16);

// The site: its folders read as links need them, each once, and the links
// resolved against them. One thread at a time, and one page's bytes left
// as they are while its links are resolved (a page is known by where its
// bytes lie).
class Site {
public:
    explicit Site(const QString& root);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // What a link of value (bytes of the page, as written) leads to from
    // the page entry; with fixes, the byte ranges of the page to replace
    // (in the link's value and in the page's <base href>) and their exact
    // bytes, where it is CaseOnly.
    struct Fix {
        qsizetype from = 0;
        qsizetype to = 0;
        QByteArray bytes;
    };
    Kind resolve(const QString& entry, QByteArrayView page, const PageScan& scan, const LinkSpan& link,
                 PageEncoding encoding, QString* exact = nullptr, QList<Fix>* fixes = nullptr);

    // The real folders read so far (each once, by device and inode): what
    // the check's memory grows with, however many paths lead to them.
    int foldersRemembered() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// What a check of some pages found.
struct Outcome {
    QList<Problem> problems;  // page by page in list order, each page's in its order
    Counts counts;
    QStringList pagesWithProblems;  // in list order
    QStringList caseOnlyPages;      // pages that a fix of the case would change
    QList<FileFailure> failures;    // pages that could not be read
    bool stopped = false;
    bool exactNotLower = false;  // a case-only link's target has capitals on disk
};

// Checks the pages (entries of sourceFolder, which ends with "/"), telling
// ui the progress and each page that cannot be read, and asking it before
// each page whether to stop. The progress window is shown and closed here.
// With tell, each problem is told as it is found and not kept in the
// outcome: a script's check holds no more than the page in hand, however
// many problems the site has.
Outcome checkPages(const QString& sourceFolder, const QStringList& pages, RunUi& ui,
                   std::optional<PageEncoding> encoding = std::nullopt,
                   const std::function<void(const Problem&)>& tell = {});

// One line of verdaks-batch's output: "page:line: target: kind".
QString problemLine(const Problem& problem);
// The counts, one a line (CR LF between).
QString countsText(const Counts& counts);
// The heading of a report of the pages with problems.
QString reportHeading();
// What a check with problems says after its counts about mending the case.
QString caseHintText(const Outcome& outcome);

// The mending of case-only links as a run: the run of lower-case links
// over the pages that hold such links, each page's links rewritten to the
// exact names on disk instead of lowered (see RunOptions::rewriteLinks).
// The run is journaled as "исправление регистра в ссылках".
struct CaseFix {
    RunOrder order;
    RunOptions options;  // rewriteLinks set; the recorder and dryRun are the caller's
};
CaseFix caseFixRun(const QString& sourceFolder, const QStringList& entries, const QStringList& pages,
                   std::optional<PageEncoding> encoding = std::nullopt);

// A page with its case-only links rewritten (out replaced); false where
// none was, and for a UTF-16 page, which is left as it is.
bool mendCase(Site& site, const QString& entry, QByteArrayView raw, QByteArray& out,
              std::optional<PageEncoding> encoding = std::nullopt);

// The result lists after a check: File2 of mode marks the checked pages
// with problems, File3 the others, as a find marks its lists.
void markResults(FileListSet& lists, Mode mode, const QString& sourceFolder, const QStringList& checked,
                 const QStringList& withProblems);

}  // namespace verdaks::linkcheck
