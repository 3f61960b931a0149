#pragma once
// Site map pieces: the title of a page, and the lines of the two formats.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace verdaks {

enum class TitleStatus {
    Skip,      // the page's text is empty (a single line end): no line
    Found,     // title holds the text between the tags (may be empty)
    Missing,   // no "<title>": no usable title
    Unclosed,  // "<title>" without a "</title>" after it: stops the run
};

// The title of a page whose text was read by the reading rule. Line ends
// (CR LF) are taken out first, so a title may span lines; the tags are
// matched without regard to case, only in exactly this form.
TitleStatus findTitle(QByteArrayView text, QByteArray& title);

// The same for a page's bytes as they stand in the file, before the reading
// rule: every line end there (CR LF or a lone CR) is taken out. Gives what
// findTitle gives for the page's text, without going over the whole page.
TitleStatus findTitleInFile(QByteArrayView raw, QByteArray& title);

// One line of sitemap.html, with its CR LF.
QByteArray siteMapLine(QByteArrayView address, QByteArrayView fileName, QByteArrayView title);

}  // namespace verdaks
