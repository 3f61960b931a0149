// The line diff of a preview on any two texts: its script rebuilds both,
// its hunks count their lines right, and the unified text and the changed
// words come out of any bytes in any encoding without a fault.
//
// Input: one byte for the encoding, two for the length of the old text, the
// old text, then the new text.

#include "engine/text/linediff.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace verdaks;
using namespace verdaks::linediff;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const auto encoding = PageEncoding(data[0] % kPageEncodingCount);
    const size_t oldSize = std::min<size_t>((size_t(data[1]) << 8 | data[2]), size - 3);
    const QByteArrayView oldText(reinterpret_cast<const char*>(data) + 3, qsizetype(oldSize));
    const QByteArrayView newText(reinterpret_cast<const char*>(data) + 3 + oldSize,
                                 qsizetype(size - 3 - oldSize));

    const QList<QByteArrayView> a = splitLines(oldText), b = splitLines(newText);
    QByteArray joined;
    for (QByteArrayView line : a)
        joined += line;
    FUZZ_CHECK(joined == oldText);

    const QList<Edit> script = diff(a, b);
    QByteArray rebuiltOld, rebuiltNew;
    for (const Edit& e : script) {
        if (e.kind != Edit::Kind::Added)
            rebuiltOld += a[e.oldLine];
        if (e.kind != Edit::Kind::Removed)
            rebuiltNew += b[e.newLine];
        if (e.kind == Edit::Kind::Same)
            FUZZ_CHECK(a[e.oldLine] == b[e.newLine]);
    }
    FUZZ_CHECK(rebuiltOld == oldText && rebuiltNew == newText);

    for (const Hunk& h : hunks(script)) {
        int olds = 0, news = 0;
        for (const Edit& e : h.edits) {
            olds += e.kind != Edit::Kind::Added;
            news += e.kind != Edit::Kind::Removed;
        }
        FUZZ_CHECK(olds == h.oldCount && news == h.newCount);
        FUZZ_CHECK(h.oldStart + h.oldCount <= a.size() && h.newStart + h.newCount <= b.size());
    }

    const QByteArray text = unified(QStringLiteral("a/x"), QStringLiteral("b/x"), oldText, newText, encoding,
                                    true);
    FUZZ_CHECK(text.isEmpty() == (oldText == newText));

    if (!a.isEmpty() && !b.isEmpty()) {
        const QString before = decodePage(lineText(a[0]), encoding),
                      after = decodePage(lineText(b[0]), encoding);
        const LineMarks marks = changedParts(before, after);
        for (const auto& [ranges, line] : {std::pair(marks.removed, before), std::pair(marks.added, after)}) {
            qsizetype at = 0;
            for (const Range& r : ranges) {
                FUZZ_CHECK(r.from >= at && r.from < r.to && r.to <= line.size());
                at = r.to;
            }
        }
    }
    return 0;
}
