/*
 * Decides whether a page's bytes are text that a rewriting mode may touch, and carries a UTF-16
 * page through the byte-based operations as UTF-8. notTextReason tests for a UTF-16 mark first,
 * then the table of format signatures, then a NUL among the first kTextLookBytes. PageText::take
 * turns a marked page into UTF-8 and keeps its byte order in order_; back then joins the
 * operations' chunks and, for such a page, writes them again as UTF-16 with the mark. take must
 * come before back, since back relies on the order take left.
 */
#include "engine/text/textkind.h"

#include "engine/text/pageencoding.h"

#include <QtEndian>

#include <cstring>
#include <string_view>

namespace verdaks {
namespace {

// A format's signature: the bytes that must stand at offset at, and the name given as the reason.
struct Signature {
    std::string_view bytes;
    qsizetype at;  // where the bytes stand
    const char16_t* what;
};

using namespace std::string_view_literals;

// Formats whose start is unlike any text's; those whose header holds a NUL
// early (BMP, TIFF, ICO, MP4, Ogg, SQLite, programs for Windows) are found by
// the NUL.
const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1A\n"sv, 0, u"рисунок PNG"},
    {"\xFF\xD8\xFF"sv, 0, u"рисунок JPEG"},
    {"GIF87a"sv, 0, u"рисунок GIF"},
    {"GIF89a"sv, 0, u"рисунок GIF"},
    {"WEBP"sv, 8, u"рисунок WebP"},
    {"WAVE"sv, 8, u"звук WAV"},
    {"AVI "sv, 8, u"видео AVI"},
    {"%PDF-"sv, 0, u"документ PDF"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, 0, u"документ Microsoft Office"},
    {"PK\x03\x04"sv, 0, u"архив ZIP"},
    {"PK\x05\x06"sv, 0, u"архив ZIP"},
    {"PK\x07\x08"sv, 0, u"архив ZIP"},
    {"\x1F\x8B\x08"sv, 0, u"архив gzip"},
    {"1AY&SY"sv, 4, u"архив bzip2"},
    {"\xFD"
     "7zXZ"sv,
     0, u"архив xz"},
    {"7z\xBC\xAF\x27\x1C"sv, 0, u"архив 7z"},
    {"Rar!\x1A\x07"sv, 0, u"архив RAR"},
    {"\x28\xB5\x2F\xFD"sv, 0, u"архив zstd"},
    {"ID3\x02"sv, 0, u"звук MP3"},
    {"ID3\x03"sv, 0, u"звук MP3"},
    {"ID3\x04"sv, 0, u"звук MP3"},
    {"fLaC"sv, 0, u"звук FLAC"},
    {"wOFF"sv, 0, u"шрифт WOFF"},
    {"wOF2"sv, 0, u"шрифт WOFF2"},
    {"\x7F"
     "ELF"sv,
     0, u"программа"},
};

// Offsets 8 and 4 also pick the extra check: at 8 the bytes must start with "RIFF", at 4 with
// "BZh" and a digit 1 to 9. A new entry at either offset gets the same check.
bool signatureAt(QByteArrayView bytes, const Signature& s) {
    const qsizetype n = qsizetype(s.bytes.size());
    if (bytes.size() < s.at + n || bytes.sliced(s.at, n) != QByteArrayView(s.bytes.data(), n))
        return false;
    // RIFF kinds after their size; bzip2 after "BZh" and a block size digit.
    if (s.at == 8)
        return bytes.startsWith("RIFF");
    if (s.at == 4)
        return bytes.startsWith("BZh") && bytes[3] >= '1' && bytes[3] <= '9';
    return true;
}

// Reads two bytes at p in the given order, so p need not be aligned.
char16_t unitAt(const char* p, Utf16 order) {
    return char16_t(order == Utf16::LittleEndian ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p));
}

}  // namespace

Utf16 utf16Mark(QByteArrayView b) {
    // FF FE 00 00 is the UTF-32 little-endian mark, so None; a page of fewer than 4 bytes starting
    // FF FE is taken as UTF-16 little-endian.
    if (b.startsWith("\xFF\xFE"))
        return b.size() >= 4 && b[2] == 0 && b[3] == 0 ? Utf16::None : Utf16::LittleEndian;
    return b.startsWith("\xFE\xFF") ? Utf16::BigEndian : Utf16::None;
}

QString notTextReason(QByteArrayView bytes) {
    // A UTF-16 page has a NUL beside most ASCII characters, so it must count as text before the
    // NUL test.
    if (utf16Mark(bytes) != Utf16::None)
        return {};
    for (const Signature& s : kSignatures)
        if (signatureAt(bytes, s))
            return QString::fromUtf16(s.what);
    // A 3-byte file is looked at whole; a 1 MB file only up to its first 8000 bytes.
    const qsizetype look = std::min(bytes.size(), kTextLookBytes);
    if (look > 0 && std::memchr(bytes.data(), 0, size_t(look)))
        return QStringLiteral("двоичный файл: в начале есть нулевой байт");
    return {};
}

std::optional<QByteArray> utf16ToUtf8(QByteArrayView bytes, Utf16 order, bool exact) {
    if (exact && bytes.size() % 2)
        return std::nullopt;
    QByteArray out;
    out.reserve(bytes.size() / 2 + bytes.size() / 4);
    const qsizetype units = bytes.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        char32_t c = unitAt(bytes.data() + 2 * i, order);
        // A high surrogate followed by a low one makes one character, with i moved past both:
        // little-endian bytes 3D D8 00 DE give U+1F600, four UTF-8 bytes.
        if (QChar::isHighSurrogate(c) && i + 1 < units &&
            QChar::isLowSurrogate(unitAt(bytes.data() + 2 * i + 2, order))) {
            c = QChar::surrogateToUcs4(char16_t(c), unitAt(bytes.data() + 2 * ++i, order));
        } else if (QChar::isSurrogate(c)) {
            if (exact)
                return std::nullopt;
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    // Reached only when not exact, since exact already refused an odd size.
    if (bytes.size() % 2)
        appendUtf8(out, 0xFFFD);
    return out;
}

QByteArray utf8ToUtf16(QByteArrayView utf8, Utf16 order) {
    const QString text = decodeUtf8(utf8);
    // One unit more than the text for the mark; each QChar writes exactly one unit, so the size is
    // exact.
    QByteArray out(2 * (text.size() + 1), Qt::Uninitialized);
    char* p = out.data();
    const auto put = [&](quint16 u) {
        if (order == Utf16::LittleEndian)
            qToLittleEndian(u, p);
        else
            qToBigEndian(u, p);
        p += 2;
    };
    put(0xFEFF);
    for (QChar c : text)
        put(c.unicode());
    return out;
}

bool PageText::take(QByteArray& bytes, bool rewrites, QString* reason) {
    // Set afresh on each call, so isUtf16 always speaks of the page taken last.
    order_ = utf16Mark(bytes);
    if (order_ == Utf16::None) {
        *reason = rewrites ? notTextReason(bytes) : QString();
        return reason->isEmpty();
    }
    // The mark is left out; only a rewrite demands exact UTF-16, so a page only read may have
    // flaws turned into U+FFFD.
    std::optional<QByteArray> text = utf16ToUtf8(QByteArrayView(bytes).sliced(2), order_, rewrites);
    if (!text) {
        // Reset so that back does not write a refused page as UTF-16.
        order_ = Utf16::None;
        *reason = QStringLiteral("текст UTF-16 с ошибкой (нечётное число байтов или одиночный суррогат)");
        return false;
    }
    bytes = std::move(*text);
    return true;
}

QByteArrayView PageText::back(std::initializer_list<QByteArrayView> chunks) {
    // The view returned points into joined_ or written_, which is why the next call invalidates
    // it.
    joined_.resize(0);
    for (QByteArrayView c : chunks)
        joined_ += c;
    if (!isUtf16())
        return joined_;
    written_ = utf8ToUtf16(joined_, order_);
    return written_;
}

namespace messages {

// The block opens with a blank line, then the count, then one name per line, all separated by CR
// LF.
QString notTextText(const QStringList& named) {
    return QStringLiteral("\r\n\r\nНе текстовые файлы - ") + QString::number(named.size()) +
           QStringLiteral(". Эти файлы не изменены:\r\n\r\n") + named.join(QStringLiteral("\r\n"));
}

}  // namespace messages

}  // namespace verdaks
