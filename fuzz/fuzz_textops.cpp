// The reading rule and the text operations of the replace, insert, delete
// and find modes, each checked against a plain re-statement of its rule.
//
// Input: one byte for the length of the text to find, one for the length of
// the replacement, the two texts, then the file's bytes.

#include "engine/text/cp1251.h"
#include "engine/text/textops.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

using namespace verdaks;

namespace {

// Lines end at CR LF or a lone CR; they are joined with CR LF and the last
// line end goes. Nothing at all for an empty file.
std::optional<QByteArray> referenceReadingRule(QByteArrayView raw) {
    if (raw.isEmpty())
        return std::nullopt;
    QByteArray joined;
    QByteArray line;
    bool lineOpen = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            joined += line + "\r\n";
            line.clear();
            lineOpen = false;
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            line += raw[i];
            lineOpen = true;
        }
    }
    if (lineOpen)
        joined += line + "\r\n";
    joined.chop(2);
    return joined;
}

qsizetype referenceFind(QByteArrayView text, QByteArrayView needle, qsizetype from) {
    if (needle.isEmpty())
        return -1;
    for (qsizetype q = std::max<qsizetype>(from, 0); q + needle.size() <= text.size(); ++q)
        if (text.sliced(q, needle.size()) == needle)
            return q;
    return -1;
}

// Left to right, never overlapping, the inserted text never searched.
std::optional<QByteArray> referenceReplace(QByteArrayView text, QByteArrayView needle,
                                           QByteArrayView replacement) {
    QByteArray out;
    bool found = false;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!needle.isEmpty() && i + needle.size() <= text.size() && text.sliced(i, needle.size()) == needle) {
            out += replacement;
            i += needle.size();
            found = true;
        } else {
            out += text[i++];
        }
    }
    if (!found)
        return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const char* p = reinterpret_cast<const char*>(data);
    size_t left = size - 2;
    const size_t needleLength = std::min<size_t>(uint8_t(p[0]) % 32, left);
    left -= needleLength;
    const size_t replacementLength = std::min<size_t>(uint8_t(p[1]) % 32, left);
    left -= replacementLength;
    const QByteArrayView needle(p + 2, qsizetype(needleLength));
    const QByteArrayView replacement(p + 2 + needleLength, qsizetype(replacementLength));
    const QByteArrayView raw(p + 2 + needleLength + replacementLength, qsizetype(left));

    // The reading rule.
    QByteArray scratch;
    const std::optional<QByteArrayView> text = applyReadingRule(raw, scratch);
    const std::optional<QByteArray> expected = referenceReadingRule(raw);
    FUZZ_CHECK(text.has_value() == expected.has_value());
    if (!text)
        return 0;
    FUZZ_CHECK(*text == *expected);
    const QByteArray page = text->toByteArray();  // scratch may be reused below

    // Searching, from every start.
    for (qsizetype from = 0; from <= page.size() + 1; from += 1 + page.size() / 8)
        FUZZ_CHECK(findBytes(page, needle, from) == referenceFind(page, needle, from));

    // Replace and delete.
    QByteArray out;
    const bool replaced = replaceAll(page, needle, replacement, out);
    const std::optional<QByteArray> expectedReplace = referenceReplace(page, needle, replacement);
    FUZZ_CHECK(replaced == expectedReplace.has_value());
    if (replaced)
        FUZZ_CHECK(out == *expectedReplace);
    QByteArray deleted;
    if (replaceAll(page, needle, {}, deleted))
        FUZZ_CHECK(deleted == *referenceReplace(page, needle, {}));

    // The run looks for a text without line ends in the raw bytes, without
    // applying the rule first: that must find exactly what the rule's text
    // holds.
    if (!holdsLineBreak(needle))
        FUZZ_CHECK((findBytes(raw, needle) >= 0) == (findBytes(page, needle) >= 0));

    // A text typed into a box is found as exactly the bytes it decodes from.
    const QString typed = cp1251::decode(needle);
    const std::optional<QByteArray> bytes = searchBytes(typed);
    FUZZ_CHECK(bytes && *bytes == needle);
    FUZZ_CHECK(pageBytes(typed) == needle);
    return 0;
}
