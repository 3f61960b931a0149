#pragma once
// The lines a change of a page makes, for a preview: a line diff of the old
// and the new bytes, its hunks, and the unified diff text of them with every
// line decoded from the page's encoding and given as UTF-8.

#include "engine/text/pageencoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace verdaks::linediff {

// The lines of a text, each with its line end (CR LF, LF or a lone CR, the
// ends the reading rule knows); the last one may have none.
QList<QByteArrayView> splitLines(QByteArrayView text);

// A line without its line end.
QByteArrayView lineText(QByteArrayView line);

struct Edit {
    enum class Kind : unsigned char { Same, Removed, Added };
    Kind kind = Kind::Same;
    int oldLine = -1;  // index into the old lines: Same, Removed
    int newLine = -1;  // index into the new lines: Same, Added
};

// A shortest edit script from the old lines to the new ones, in order; in a
// block of changes the removed lines come before the added ones.
QList<Edit> diff(const QList<QByteArrayView>& oldLines, const QList<QByteArrayView>& newLines);

// One hunk: changes with up to context unchanged lines around them; hunks
// whose context would touch are one. Starts are line indices from 0.
struct Hunk {
    int oldStart = 0;
    int oldCount = 0;
    int newStart = 0;
    int newCount = 0;
    QList<Edit> edits;
};

QList<Hunk> hunks(const QList<Edit>& script, int context = 3);

// The hunk's header, "@@ -1,3 +1,4 @@" (a count of 1 left out, an empty side
// numbered by the line before it, as diff -u does).
QByteArray hunkHeader(const Hunk& hunk);

// Text as a terminal or a table shows it, with no control character but
// the tab (a page's escape sequence would drive the terminal, a line
// separator break a line): the C0 controls and DEL as their pictures (ESC
// as U+241B), the C1 controls (NEL), U+2028 and U+2029 as "<U+0085>".
QString printable(QString text);

// The unified diff of oldBytes and newBytes with the labels of its "---"
// and "+++" lines; an empty label is "/dev/null" (no file). Empty when they
// are equal. With colours, ANSI colours for a terminal.
QByteArray unified(const QString& oldLabel, const QString& newLabel, QByteArrayView oldBytes,
                   QByteArrayView newBytes, PageEncoding encoding, bool colours = false);

// The parts of a changed line and of its counterpart that differ, by words
// (a run of letters and digits, or any other single character), in
// characters of the two decoded lines; neighbouring parts are joined.
struct Range {
    qsizetype from = 0;
    qsizetype to = 0;  // past the end
    bool operator==(const Range&) const = default;
};
struct LineMarks {
    QList<Range> removed;  // in the old line
    QList<Range> added;    // in the new line
};
LineMarks changedParts(const QString& oldLine, const QString& newLine);

}  // namespace verdaks::linediff
