#pragma once
// The encoding of a page, decided once per file from its own bytes, and the
// conversions between a page's bytes and the program's texts.
//
// The rule, in this order: a UTF-8 byte order mark; an encoding declared
// within the first 1,024 bytes (meta charset, meta http-equiv Content-Type,
// the XML declaration) by a standard label of one of the encodings below;
// bytes that are valid UTF-8 and hold a multi-byte sequence; otherwise
// Windows-1251, the code page these sites were written in.
//
// Every encoding here is ASCII-compatible: CR, LF, "<", ">", blanks and the
// link keywords are the same bytes in all of them, and in UTF-8 no byte of a
// multi-byte sequence is below 0x80, so the byte scans of the operations
// work on every page unchanged.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace verdaks {

enum class PageEncoding : unsigned char {
    Windows1251,
    Utf8,
    Koi8R,
    Koi8U,
    Ibm866,
    Iso8859_5,
    MacCyrillic,
};

inline constexpr int kPageEncodingCount = 7;

// The encoding of a standard (WHATWG) label, ASCII case and surrounding
// blanks ignored; nullopt for a label of any other encoding.
std::optional<PageEncoding> encodingForLabel(QByteArrayView label);
// The encoding's standard name ("utf-8", "windows-1251", ...).
QByteArray encodingName(PageEncoding encoding);

bool startsWithUtf8Bom(QByteArrayView bytes);
// Whether bytes are well-formed UTF-8; multiByte tells whether they hold a
// sequence of more than one byte.
bool isValidUtf8(QByteArrayView bytes, bool* multiByte = nullptr);
// The encoding declared in the first 1,024 bytes (the HTML prescan, then the
// XML declaration), or nullopt when none of ours is declared.
std::optional<PageEncoding> declaredEncoding(QByteArrayView bytes);
// The whole rule.
PageEncoding decideEncoding(QByteArrayView bytes);

// UTF-8 into text, a U+FEFF at the start kept as the character it is
// (QString::fromUtf8 drops it); malformed bytes give U+FFFD.
QString decodeUtf8(QByteArrayView bytes);
// Bytes of a page into text (malformed UTF-8 gives U+FFFD).
QString decodePage(QByteArrayView bytes, PageEncoding encoding);

// What is written for a character the encoding lacks: "?" as the code page
// converters do, or a numeric character reference (HTML pages).
enum class Missing { Question, Reference };
QByteArray encodePage(QStringView text, PageEncoding encoding, Missing missing, bool* lossy = nullptr);
// The exact bytes of a text, or nullopt when the encoding lacks a character.
std::optional<QByteArray> encodeExactly(QStringView text, PageEncoding encoding);

// For a single-byte encoding, the byte of each byte's simple lower-case
// form (the byte itself where that form is not in the code page); nullptr
// for UTF-8.
const std::array<unsigned char, 256>* lowerTable(PageEncoding encoding);

// Whether a file is an HTML page by its name (.htm, .html, .shtml, .xhtml).
bool isHtmlFileName(QStringView fileName);

// Whether every character of text is ASCII (then its bytes are the same in
// every encoding here).
bool isAscii(QStringView text);
bool isAscii(QByteArrayView bytes);

// Appends the UTF-8 bytes of one character (QString's converters would take a
// U+FEFF for a byte order mark and drop it).
void appendUtf8(QByteArray& out, char32_t c);

}  // namespace verdaks
