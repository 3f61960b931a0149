// The six case conversions on arbitrary UTF-16 text (lone surrogates
// included): each keeps the text's length, changes nothing but letter case,
// and the simple ones equal their one-character rule.

#include "engine/text/caseconvert.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

using namespace verdaks;

namespace {

// out is in itself, its simple lower or upper form (UnicodeData.txt), or the upper form of its
// lower form (sentence case lowers everything first: the Kelvin sign becomes
// "k", and a capital after a full stop then "K").
bool caseFormOf(char32_t in, char32_t out) {
    return out == in || out == lowerSimple(in) || out == upperSimple(in) || out == upperSimple(lowerSimple(in));
}

bool sameUnitOrCase(QChar in, QChar out) {
    if (in == out)
        return true;
    if (in.isSurrogate() || out.isSurrogate())
        return false;  // pairs are checked as whole characters below
    return caseFormOf(in.unicode(), out.unicode());
}

// Every character of out is its counterpart in text in one of its case
// forms; a surrogate pair stays a pair.
void checkCaseOnly(QStringView text, QStringView out) {
    FUZZ_CHECK(out.size() == text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t in = QChar::surrogateToUcs4(c, text[i + 1]);
            FUZZ_CHECK(out[i].isHighSurrogate() && out[i + 1].isLowSurrogate());
            const char32_t mapped = QChar::surrogateToUcs4(out[i], out[i + 1]);
            FUZZ_CHECK(caseFormOf(in, mapped));
            ++i;
            continue;
        }
        FUZZ_CHECK(sameUnitOrCase(c, out[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    const QString letters = defaultLetterAlphabet();
    const QString capitals = defaultUpperAlphabet();

    QString results[kCaseConversionCount];
    for (int c = 0; c < kCaseConversionCount; ++c) {
        results[c] = convertCase(text, CaseConversion(c), letters, capitals);
        checkCaseOnly(text, results[c]);
    }
    FUZZ_CHECK(results[int(CaseConversion::RemoveFormatting)] == text);
    FUZZ_CHECK(results[int(CaseConversion::AllLower)] == toLowerSimple(text));
    FUZZ_CHECK(results[int(CaseConversion::AllUpper)] == toUpperSimple(text));
    // Sentence case only raises letters of its own alphabet in the lowered
    // text, and those lower back to themselves.
    FUZZ_CHECK(toLowerSimple(results[int(CaseConversion::SentenceCase)]) == toLowerSimple(text));
    // Lower-casing twice changes nothing more.
    FUZZ_CHECK(toLowerSimple(results[int(CaseConversion::AllLower)]) == results[int(CaseConversion::AllLower)]);

    // Toggle case: a listed capital is lowered, every other single unit raised.
    const QString& toggled = results[int(CaseConversion::ToggleCase)];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSurrogate())
            continue;
        const char32_t expected = capitals.contains(c) ? lowerSimple(char32_t(c.unicode()))
                                                       : upperSimple(char32_t(c.unicode()));
        if (expected <= 0xFFFF)
            FUZZ_CHECK(toggled[i].unicode() == expected);
    }
    // Title case: the first unit and every unit after a separator raised,
    // every other single unit lowered.
    const QString& titled = results[int(CaseConversion::TitleCase)];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isSurrogate())
            continue;
        const bool start = i == 0 || QStringView(u"\0\t\n\v\f\r ", 7).contains(text[i - 1]);
        const char32_t expected = start ? upperSimple(char32_t(c.unicode()))
                                        : lowerSimple(char32_t(c.unicode()));
        if (expected <= 0xFFFF)
            FUZZ_CHECK(titled[i].unicode() == expected);
    }
    return 0;
}
