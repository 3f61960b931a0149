// Patterns and replacements over pages in each encoding: no crash, no hang
// past the bound on a page's work, find and replace agree, and a
// single-byte page comes out as the same text as its UTF-8 copy.
//
// Input: one byte of options (case, regular expression, the page's
// encoding), one byte each for the lengths of the pattern and the
// replacement, the two as UTF-8, then the page's bytes.

#include "engine/text/pageencoding.h"
#include "engine/text/pattern.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace verdaks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const char* p = reinterpret_cast<const char*>(data);
    const MatchRule rule{(p[0] & 1) != 0, (p[0] & 2) != 0};
    const auto encoding = PageEncoding((uint8_t(p[0]) >> 2) % kPageEncodingCount);
    size_t left = size - 3;
    const size_t patternLength = std::min<size_t>(uint8_t(p[1]) % 64, left);
    left -= patternLength;
    const size_t replacementLength = std::min<size_t>(uint8_t(p[2]) % 32, left);
    left -= replacementLength;
    const QString pattern = QString::fromUtf8(p + 3, qsizetype(patternLength));
    const QString replacement = QString::fromUtf8(p + 3 + patternLength, qsizetype(replacementLength));
    const QByteArrayView page(p + 3 + patternLength + replacementLength, qsizetype(left));
    if (pattern.isEmpty())
        return 0;

    QString fault;
    const std::unique_ptr<TextPattern> t = TextPattern::make(pattern, replacement, rule, true, &fault);
    FUZZ_CHECK(bool(t) != !fault.isEmpty());
    if (!t)
        return 0;
    using O = TextPattern::Outcome;
    const O found = t->find(page, encoding);
    QByteArray out;
    bool lossy = false;
    const O replaced = t->replace(page, encoding, false, out, &lossy);
    if (found == O::Fault || replaced == O::Fault)
        return 0;
    FUZZ_CHECK(found == replaced);
    if (replaced == O::None || encoding == PageEncoding::Utf8)
        return 0;

    // The same text as UTF-8 gives the same text back, where the
    // replacement's characters are all in the page's code page.
    if (!encodeExactly(replacement, encoding))
        return 0;
    const QString text = decodePage(page, encoding);
    QByteArray utf8Out;
    const O utf8 = t->replace(text.toUtf8(), PageEncoding::Utf8, false, utf8Out, &lossy);
    if (utf8 == O::Fault)
        return 0;
    FUZZ_CHECK(utf8 == O::Found);
    FUZZ_CHECK(decodePage(out, encoding) == QString::fromUtf8(utf8Out));
    return 0;
}
