// The encoding decision and the UTF-8 paths of the text operations and of
// link lowercasing, against Qt's own UTF-8 conversions.
//
// The input is split at its first zero byte: before it the page, after it
// the text to look for.

#include "engine/text/links.h"
#include "engine/text/pageencoding.h"
#include "engine/text/textops.h"
#include "fuzzcheck.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

using namespace verdaks;

namespace {

bool qtSaysUtf8(QByteArrayView bytes) {
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = d.decode(bytes);
    return !d.hasError();
}

// The text of UTF-8 bytes, a leading byte order mark kept as a character.
QString utf8Text(QByteArrayView bytes) {
    QStringDecoder d(QStringDecoder::Utf8,
                     QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return d.decode(bytes);
}

void decision(QByteArrayView raw) {
    const PageEncoding e = decideEncoding(raw);
    bool multi = false;
    const bool valid = isValidUtf8(raw, &multi);
    FUZZ_CHECK(valid == qtSaysUtf8(raw));
    if (startsWithUtf8Bom(raw)) {
        FUZZ_CHECK(e == PageEncoding::Utf8);
    } else if (const std::optional<PageEncoding> declared = declaredEncoding(raw)) {
        FUZZ_CHECK(e == *declared);
    } else {
        FUZZ_CHECK(e == (valid && multi ? PageEncoding::Utf8 : PageEncoding::Windows1251));
    }
    // Only the first 1,024 bytes can declare.
    if (raw.size() > 1024) {
        FUZZ_CHECK(declaredEncoding(raw) == declaredEncoding(raw.first(1024)) ||
                   !declaredEncoding(raw.first(1024)));
    }
    // Every byte of a single-byte page survives decoding and encoding.
    if (e != PageEncoding::Utf8)
        FUZZ_CHECK(encodeExactly(decodePage(raw, e), e) == std::optional<QByteArray>(raw.toByteArray()));
}

// In a UTF-8 page the byte search finds exactly where the text search does,
// and replacing bytes gives the bytes of the replaced text.
void utf8Texts(QByteArrayView raw, QByteArrayView needleBytes) {
    const QString page = utf8Text(raw);
    const QString needle = utf8Text(needleBytes);
    if (needle.isEmpty())
        return;
    const QByteArray pageUtf8 = page.toUtf8();
    const std::optional<QByteArray> n = encodeExactly(needle, PageEncoding::Utf8);
    FUZZ_CHECK(n.has_value());
    const qsizetype at = findBytes(pageUtf8, *n);
    const qsizetype textAt = page.indexOf(needle);
    FUZZ_CHECK((at < 0) == (textAt < 0));
    if (at >= 0)
        FUZZ_CHECK(utf8Text(pageUtf8.first(at)).size() == textAt);
    QByteArray out;
    const QString replacement = QStringLiteral("Ж");
    if (replaceAll(pageUtf8, *n, replacement.toUtf8(), out))
        FUZZ_CHECK(out == QString(page).replace(needle, replacement).toUtf8());
}

// Lowering links in a UTF-8 page keeps it UTF-8, changes only letter case
// (percent escapes aside) and leaves nothing for a second pass.
void utf8Links(QByteArrayView raw) {
    QByteArray out;
    lowercaseLinksInFile(raw, out, PageEncoding::Utf8);
    if (qtSaysUtf8(raw))
        FUZZ_CHECK(qtSaysUtf8(out));
    QByteArray second;
    FUZZ_CHECK(!lowercaseLinksInFile(out, second, PageEncoding::Utf8));
    FUZZ_CHECK(second == out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView all(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype zero = all.indexOf('\0');
    const QByteArrayView raw = zero < 0 ? all : all.first(zero);
    const QByteArrayView needle = zero < 0 ? QByteArrayView() : all.sliced(zero + 1);
    decision(raw);
    utf8Texts(raw, needle);
    utf8Links(raw);
    return 0;
}
