#pragma once
// The reading rule and the text operations of the modes 0 to 4, on a page's
// own bytes, with the texts encoded in the page's encoding (engine/
// pageencoding.h). In a single-byte code page one byte is one character; in
// UTF-8 a text's bytes can only match at a character's first byte, so byte
// comparison is character comparison in both.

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

// The text of a box for a Windows-1251 page: characters the code page lacks
// become "?" (encodePage does this for every encoding).
QByteArray pageBytes(const QString& text);
// The exact bytes of a text to look for, or nullopt when it holds a
// character that no Windows-1251 page can contain (then it never occurs).
std::optional<QByteArray> searchBytes(const QString& text);

// Position of the first occurrence of needle at or after from, or -1.
qsizetype findBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

// Replace every occurrence, left to right, never overlapping and never
// searching the inserted text. Returns whether anything occurred; out holds
// the new text only then.
bool replaceAll(QByteArrayView text, QByteArrayView needle, QByteArrayView replacement, QByteArray& out);

// Whether a CR or LF occurs in bytes (such a text can span line ends).
bool holdsLineBreak(QByteArrayView bytes);

}  // namespace verdaks
