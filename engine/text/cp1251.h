#pragma once
// Windows-1251, the code page of the sites this program edits. Every byte
// decodes to exactly one character and encodes back to the same byte (0x98,
// which the code page leaves undefined, stands for U+0098), so a page that is
// not really Windows-1251 survives a run untouched wherever nothing changed.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>

namespace verdaks::cp1251 {

// The character of one byte.
char16_t toUnicode(unsigned char byte);

// The byte of one character, or -1 when the code page lacks it.
int fromUnicode(char32_t ch);

QString decode(QByteArrayView bytes);

// Characters that the code page lacks are written as "?" (a character outside
// the Basic Multilingual Plane becomes one "?").
QByteArray encode(QStringView text);

// For each byte, the byte of its simple lower-case form. The lower-case form
// of every Windows-1251 character is itself a Windows-1251 character, so
// lowering bytes through this table equals lowering the decoded text.
const std::array<unsigned char, 256>& lowerTable();

}  // namespace verdaks::cp1251
