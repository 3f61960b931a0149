#pragma once
// Whether a file is text that the modes may rewrite, and the text of a
// UTF-16 page. The operations of the modes work on bytes of an
// ASCII-compatible encoding (engine/pageencoding.h): a picture taken for
// text would be rewritten line by line, and a UTF-16 page would get 8-bit
// bytes between its own. So a file that is not text is left as it is by the
// modes that rewrite, and a UTF-16 page is worked on as UTF-8 and written
// back as UTF-16, with its mark and byte order.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace verdaks {

// How far a file is looked at for a NUL byte, as git does.
inline constexpr qsizetype kTextLookBytes = 8000;

enum class Utf16 : unsigned char { None, LittleEndian, BigEndian };

// The byte order that a UTF-16 mark (FF FE, FE FF) at the start of bytes
// gives; None without one, and for a UTF-32 mark (FF FE 00 00).
Utf16 utf16Mark(QByteArrayView bytes);

// Why bytes are no text, told as grep and git tell it: a NUL byte within
// their first kTextLookBytes, or the signature of a known binary format at
// their start (a picture, PDF, an archive, a font, a program). Empty for
// text; a file with a UTF-16 mark is text.
QString notTextReason(QByteArrayView bytes);

// The UTF-8 bytes of UTF-16 bytes (without their mark) in the given byte
// order. Exact: nullopt where they are not well-formed (an odd last byte, a
// lone surrogate), since such a page cannot be written back as it was; else
// what is not well-formed becomes U+FFFD.
std::optional<QByteArray> utf16ToUtf8(QByteArrayView bytes, Utf16 order, bool exact);
// UTF-8 bytes (those of utf16ToUtf8, changed) as UTF-16 with the mark of order
// in front.
QByteArray utf8ToUtf16(QByteArrayView utf8, Utf16 order);

// The page in hand as a run's operations take it.
class PageText {
public:
    // Takes a page's bytes as read. A UTF-16 page's bytes are replaced by its
    // text in UTF-8 (the mark left out). False, with the reason, where the
    // page is to be left alone: no text, or (rewrites) UTF-16 that cannot be
    // written back as it was.
    bool take(QByteArray& bytes, bool rewrites, QString* reason);
    // Whether the page taken last is a UTF-16 page.
    bool isUtf16() const { return order_ != Utf16::None; }
    // The bytes to write for the new text of the page (in UTF-8 where the page
    // is UTF-16): as they are, or as UTF-16 with the page's mark. Valid until
    // the next call.
    QByteArrayView back(std::initializer_list<QByteArrayView> chunks);

private:
    Utf16 order_ = Utf16::None;
    QByteArray joined_, written_;
};

namespace messages {
// The summary's block of files left alone: each line "name" - reason.
QString notTextText(const QStringList& named);
}  // namespace messages

}  // namespace verdaks
