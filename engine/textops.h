#pragma once
// The reading rule and the text operations of the modes 0 to 4, on a page's
// own Windows-1251 bytes (one byte is one character, so byte positions are
// character positions and byte comparison is character comparison).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace verdaks {

// The reading rule: lines end at CR LF or at a lone CR (an LF alone is an
// ordinary character); the lines are joined with CR LF and no line end
// follows the last one. Returns nullopt for a file without any line (an
// empty file). The result views raw when no lone CR needs mending, else
// scratch, which it fills.
std::optional<QByteArrayView> applyReadingRule(QByteArrayView raw, QByteArray& scratch);

// The text of a box for a page: characters the code page lacks become "?".
QByteArray pageBytes(const QString& text);
// The exact bytes of a text to look for, or nullopt when it holds a
// character that no Windows-1251 page can contain (then it never occurs).
std::optional<QByteArray> searchBytes(const QString& text);

// Position of the first occurrence of needle at or after from, or -1.
qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

// Replace every occurrence, left to right, never overlapping and never
// searching the inserted text. Returns whether anything occurred; out holds
// the new text only then.
bool replaceAll(QByteArrayView text, QByteArrayView needle, QByteArrayView replacement,
                QByteArray& out);

// Whether a CR or LF occurs in bytes (such a text can span line ends).
bool holdsLineBreak(QByteArrayView bytes);

}  // namespace verdaks
