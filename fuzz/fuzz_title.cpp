// Title extraction against a plain re-statement of its rule: take out every
// CR LF, find "<title>" in the lower-cased text, then "</title>" at or after
// it; the title keeps its own letter case. The input is also taken as a
// file's raw bytes: the title found in them must be the one of the text that
// the reading rule makes of them.

#include "engine/maps/sitemap.h"
#include "engine/text/cp1251.h"
#include "engine/text/textops.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace verdaks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray title;
    const TitleStatus status = findTitle(text, title);

    QByteArray ruledScratch, fromText, fromFile;
    if (const std::optional<QByteArrayView> ruled = applyReadingRule(text, ruledScratch)) {
        const TitleStatus expected = findTitle(*ruled, fromText);
        FUZZ_CHECK(findTitleInFile(text, fromFile) == expected);
        if (expected == TitleStatus::Found)
            FUZZ_CHECK(fromFile == fromText);
    }

    if (text.isEmpty()) {
        FUZZ_CHECK(status == TitleStatus::Skip);
        return 0;
    }
    QByteArray joined;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        else
            joined += text[i];
    }
    QByteArray lower = joined;
    for (char& c : lower)
        c = char(cp1251::lowerTable()[static_cast<unsigned char>(c)]);
    const qsizetype open = lower.indexOf("<title>");
    if (open < 0) {
        FUZZ_CHECK(status == TitleStatus::Missing);
        FUZZ_CHECK(title.isEmpty());
        return 0;
    }
    const qsizetype close = lower.indexOf("</title>", open);
    if (close < 0) {
        FUZZ_CHECK(status == TitleStatus::Unclosed);
        return 0;
    }
    FUZZ_CHECK(status == TitleStatus::Found);
    FUZZ_CHECK(title == joined.mid(open + 7, close - open - 7));
    return 0;
}
