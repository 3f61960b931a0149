/*
 * Builds line diffs. splitLines cuts bytes into lines that keep their ends, and diff gives each
 * distinct line an integer id before handing both sequences to diffOf. diffOf strips the common
 * prefix and suffix and leaves the middle to scriptOf. scriptOf uses the dtl library, or removes
 * and adds everything when the estimated work is too large. hunks groups the edit script with
 * context, and unified renders the hunks as diff -u text. With colours, changed words are marked
 * by changedParts, which reuses diffOf on words instead of lines.
 */
#include "engine/text/linediff.h"

#include <QHash>

#include <dtl/dtl.hpp>

#include <algorithm>
#include <vector>

namespace verdaks::linediff {

// A CR LF pair is one end, and each lone CR or LF is an end too. "a\r\rb" gives "a\r", "\r" and
// "b".
QList<QByteArrayView> splitLines(QByteArrayView text) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        lines.append(text.sliced(start, i + 1 - start));
        start = i + 1;
    }
    // Text after the last end is a final line without an end; an empty text gives no lines.
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

// Strips LF and then CR, so "x\r\n", "x\n" and "x\r" all give "x".
QByteArrayView lineText(QByteArrayView line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

namespace {

// Beyond about this many steps a minimal script is not worth the wait: the
// middle of the two texts is shown as removed and added whole.
constexpr double kMaxDiffWork = 2e9;

// The edit script of two sequences of numbers (equal numbers are equal
// lines or words), with offsets added to the indices. In a block of
// changes the removals come first.
void scriptOf(const std::vector<int>& a, const std::vector<int>& b, int offset, QList<Edit>& out) {
    using K = Edit::Kind;
    auto removeAll = [&] {
        for (int i = 0; i < int(a.size()); ++i)
            out.append({K::Removed, offset + i, -1});
    };
    auto addAll = [&] {
        for (int j = 0; j < int(b.size()); ++j)
            out.append({K::Added, -1, offset + j});
    };
    // With one side empty nothing can be common.
    if (a.empty() || b.empty()) {
        removeAll();
        addAll();
        return;
    }
    // Numbers found on one side only are changes for certain: a lower bound
    // of the distance, which the work grows with.
    QHash<int, int> seen;
    for (int x : a)
        seen[x] |= 1;
    for (int x : b)
        seen[x] |= 2;
    qsizetype unique = 0;
    for (int x : a)
        unique += seen[x] == 1;
    for (int x : b)
        unique += seen[x] == 2;
    // The work is (size of a + size of b) times (unique + 1). For example, 50,000 lines a side
    // with 20,000 one-sided lines gives 100,000 × 20,001 ≈ 2.0001e9, just past the limit.
    if (double(a.size() + b.size()) * double(unique + 1) > kMaxDiffWork) {
        removeAll();
        addAll();
        return;
    }
    dtl::Diff<int, std::vector<int>> d(a, b);
    d.compose();
    // A block of changes is kept aside so that its removals go first.
    QList<Edit> removed, added;
    // Within a block, removals are emitted before additions however dtl interleaves them. unified
    // relies on this order when it splits a block into its removed and added runs.
    auto flush = [&] {
        out += removed;
        out += added;
        removed.clear();
        added.clear();
    };
    for (const auto& [value, info] : d.getSes().getSequence()) {
        Q_UNUSED(value);
        switch (info.type) {
        case dtl::SES_COMMON:
            flush();
            // The script's indices count from 1, hence the -1.
            out.append({K::Same, offset + int(info.beforeIdx - 1), offset + int(info.afterIdx - 1)});
            break;
        case dtl::SES_DELETE: removed.append({K::Removed, offset + int(info.beforeIdx - 1), -1}); break;
        case dtl::SES_ADD: added.append({K::Added, -1, offset + int(info.afterIdx - 1)}); break;
        default: break;
        }
    }
    // The last block has no common element after it, so it is flushed here.
    flush();
}

// Works on lines or words alike: intern turns each element into an int id, so scriptOf compares
// only ints.
template <typename Seq, typename Intern>
QList<Edit> diffOf(const Seq& oldSeq, const Seq& newSeq, Intern intern) {
    const int m = int(oldSeq.size()), n = int(newSeq.size());
    int prefix = 0;
    while (prefix < m && prefix < n && oldSeq[prefix] == newSeq[prefix])
        ++prefix;
    int suffix = 0;
    // The suffix is bounded by what the prefix leaves, so the two never overlap. For old "abc" and
    // new "abbc", the prefix is 2 and the suffix is 1. That leaves an empty old middle against
    // "b", which becomes Added at new index 2.
    while (suffix < m - prefix && suffix < n - prefix && oldSeq[m - 1 - suffix] == newSeq[n - 1 - suffix])
        ++suffix;
    QList<Edit> out;
    out.reserve(prefix + suffix);
    for (int i = 0; i < prefix; ++i)
        out.append({Edit::Kind::Same, i, i});
    std::vector<int> a, b;
    a.reserve(size_t(m - prefix - suffix));
    b.reserve(size_t(n - prefix - suffix));
    for (int i = prefix; i < m - suffix; ++i)
        a.push_back(intern(oldSeq[i]));
    for (int j = prefix; j < n - suffix; ++j)
        b.push_back(intern(newSeq[j]));
    // Both middles start at line prefix of their texts.
    scriptOf(a, b, prefix, out);
    // Suffix indices count back from each side's own end.
    for (int k = 0; k < suffix; ++k)
        out.append({Edit::Kind::Same, m - suffix + k, n - suffix + k});
    return out;
}

}  // namespace

QList<Edit> diff(const QList<QByteArrayView>& oldLines, const QList<QByteArrayView>& newLines) {
    QHash<QByteArrayView, int> ids;
    // Equal content gets the same id on either side, which is what lets scriptOf match lines. New
    // ids count up from 0 in the order they are first seen.
    auto intern = [&](QByteArrayView line) {
        auto it = ids.constFind(line);
        if (it == ids.constEnd())
            it = ids.insert(line, int(ids.size()));
        return it.value();
    };
    return diffOf(oldLines, newLines, intern);
}

QList<Hunk> hunks(const QList<Edit>& script, int context) {
    QList<Hunk> out;
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && script[i].kind == Edit::Kind::Same)
            ++i;
        if (i == n)
            break;
        // The hunk starts context lines before its first change and ends
        // where more than twice the context lies between two changes.
        qsizetype from = std::max<qsizetype>(0, i - context);
        qsizetype lastChange = i;
        qsizetype j = i;
        while (j < n) {
            if (script[j].kind != Edit::Kind::Same) {
                lastChange = j;
                ++j;
                continue;
            }
            qsizetype k = j;
            while (k < n && script[k].kind == Edit::Kind::Same)
                ++k;
            // More than twice the context between changes splits hunks, so no two hunks share
            // lines. With context 3, changes at 10 and 17 share one hunk. Changes at 10 and 18
            // give hunks 7 to 13 and 15 to 21.
            if (k == n || k - j > 2 * context)
                break;
            j = k;
        }
        // Trailing context stops at the script's end.
        const qsizetype to = std::min(n, lastChange + 1 + context);
        Hunk h;
        h.edits = script.mid(from, to - from);
        // The first old and new line of the hunk: the line the script is
        // at, counted by the edits before it.
        int oldLine = 0, newLine = 0;
        // Walks back to the nearest edit that has an index on each side; that side starts at the
        // line after it. With no such edit, the side starts at 0.
        for (qsizetype k = from - 1; k >= 0; --k) {
            const Edit& e = script[k];
            if (e.oldLine >= 0 && oldLine == 0)
                oldLine = e.oldLine + 1;
            if (e.newLine >= 0 && newLine == 0)
                newLine = e.newLine + 1;
            if (oldLine && newLine)
                break;
        }
        h.oldStart = oldLine;
        h.newStart = newLine;
        for (const Edit& e : h.edits) {
            // Added lines do not count on the old side, and removed lines do not count on the new
            // side.
            h.oldCount += e.kind != Edit::Kind::Added;
            h.newCount += e.kind != Edit::Kind::Removed;
        }
        out.append(h);
        i = to;
    }
    return out;
}

QString printable(QString text) {
    const auto controlled = [](char16_t u) {
        return (u < 0x20 && u != u'\t') || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
    };
    // Nothing to replace: the string comes back without a copy.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return controlled(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (!controlled(u))
            out += c;
        else if (u < 0x20)
            out += QChar(char16_t(0x2400 + u));  // the control's picture: ESC as U+241B
        else if (u == 0x7f)
            out += QChar(char16_t(0x2421));
        else
            out += QStringLiteral("<U+") + QString::number(u, 16).toUpper().rightJustified(4, u'0') + u'>';
    }
    return out;
}

QByteArray hunkHeader(const Hunk& h) {
    auto side = [](int start, int count) {
        // diff -u numbers lines from 1; an empty side by the line before it.
        QByteArray s = QByteArray::number(count == 0 ? start : start + 1);
        if (count != 1)
            s += ',' + QByteArray::number(count);
        return s;
    };
    return "@@ -" + side(h.oldStart, h.oldCount) + " +" + side(h.newStart, h.newCount) + " @@";
}

namespace {

// A line as the terminal shows it: decoded, and printable.
QString shown(QByteArrayView line, PageEncoding encoding) {
    // The line end is dropped first, so no CR or LF reaches printable.
    return printable(decodePage(lineText(line), encoding));
}

const char kReset[] = "\x1b[m";

void appendLine(QByteArray& out, char sign, const QString& text, const QList<Range>& marks, bool colours,
                bool lastWithoutEnd) {
    // Context lines get no colour and no reset after them.
    if (colours)
        out += sign == '-' ? "\x1b[31m" : sign == '+' ? "\x1b[32m" : "";
    out += sign;
    // Ranges are in characters of text, ascending and not overlapping, as addRange builds them;
    // the line colour stays on around the reverse video.
    if (colours && !marks.isEmpty()) {
        // The words that changed in reverse video, as git's diff-highlight does.
        qsizetype at = 0;
        for (const Range& r : marks) {
            out += QStringView(text).sliced(at, r.from - at).toUtf8();
            out += "\x1b[7m" + QStringView(text).sliced(r.from, r.to - r.from).toUtf8() + "\x1b[27m";
            at = r.to;
        }
        out += QStringView(text).sliced(at).toUtf8();
    } else {
        out += text.toUtf8();
    }
    if (colours && sign != ' ')
        out += kReset;
    out += '\n';
    // The marker comes after the line's own newline, as diff -u writes it.
    if (lastWithoutEnd)
        out += "\\ No newline at end of file\n";
}

}  // namespace

QByteArray unified(const QString& oldLabel, const QString& newLabel, QByteArrayView oldBytes,
                   QByteArrayView newBytes, PageEncoding encoding, bool colours) {
    // Equal inputs give nothing at all, not even the label lines.
    if (oldBytes == newBytes)
        return {};
    const QList<QByteArrayView> a = splitLines(oldBytes), b = splitLines(newBytes);
    const QList<Hunk> parts = hunks(diff(a, b));
    QByteArray out;
    auto label = [](const QString& l) { return l.isEmpty() ? QByteArray("/dev/null") : printable(l).toUtf8(); };
    if (colours)
        out += "\x1b[1m";
    out += "--- " + label(oldLabel) + "\n+++ " + label(newLabel) + '\n';
    if (colours)
        out += kReset;
    // A line lacks an end only when it is the last one and lineText stripped nothing.
    auto endless = [](const QList<QByteArrayView>& lines, int i) {
        return i == lines.size() - 1 && lineText(lines[i]).size() == lines[i].size();
    };
    for (const Hunk& h : parts) {
        if (colours)
            out += "\x1b[36m" + hunkHeader(h) + kReset + '\n';
        else
            out += hunkHeader(h) + '\n';
        for (qsizetype k = 0; k < h.edits.size();) {
            const Edit& e = h.edits[k];
            if (e.kind == Edit::Kind::Same) {
                appendLine(out, ' ', shown(a[e.oldLine], encoding), {}, colours, endless(a, e.oldLine));
                ++k;
                continue;
            }
            // A block of changes: its removed lines, then its added ones.
            qsizetype r = k;
            while (r < h.edits.size() && h.edits[r].kind == Edit::Kind::Removed)
                ++r;
            qsizetype s = r;
            while (s < h.edits.size() && h.edits[s].kind == Edit::Kind::Added)
                ++s;
            const qsizetype removed = r - k, added = s - r;
            QList<QString> oldText, newText;
            for (qsizetype x = k; x < r; ++x)
                oldText << shown(a[h.edits[x].oldLine], encoding);
            for (qsizetype x = r; x < s; ++x)
                newText << shown(b[h.edits[x].newLine], encoding);
            // Lines changed one for one get their changed words marked.
            QList<LineMarks> marks(removed == added && colours ? removed : 0);
            for (qsizetype x = 0; x < marks.size(); ++x)
                marks[x] = changedParts(oldText[x], newText[x]);
            for (qsizetype x = 0; x < removed; ++x)
                appendLine(out, '-', oldText[x], marks.isEmpty() ? QList<Range>() : marks[x].removed, colours,
                           endless(a, h.edits[k + x].oldLine));
            for (qsizetype x = 0; x < added; ++x)
                appendLine(out, '+', newText[x], marks.isEmpty() ? QList<Range>() : marks[x].added, colours,
                           endless(b, h.edits[r + x].newLine));
            k = s;
        }
    }
    return out;
}

namespace {

// Words: a run of letters and digits, or one other character.
QList<QStringView> words(const QString& line) {
    QList<QStringView> out;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i + 1;
        if (line[i].isLetterOrNumber())
            while (j < n && line[j].isLetterOrNumber())
                ++j;
        out.append(QStringView(line).sliced(i, j - i));
        i = j;
    }
    return out;
}

// A range that ends where the next begins is extended, so words at 0..2 and 2..3 become one range
// 0..3.
void addRange(QList<Range>& ranges, qsizetype from, qsizetype to) {
    if (!ranges.isEmpty() && ranges.last().to == from)
        ranges.last().to = to;
    else
        ranges.append({from, to});
}

}  // namespace

LineMarks changedParts(const QString& oldLine, const QString& newLine) {
    const QList<QStringView> a = words(oldLine), b = words(newLine);
    QHash<QStringView, int> ids;
    auto intern = [&](QStringView w) {
        auto it = ids.constFind(w);
        if (it == ids.constEnd())
            it = ids.insert(w, int(ids.size()));
        return it.value();
    };
    LineMarks marks;
    for (const Edit& e : diffOf(a, b, intern)) {
        if (e.kind == Edit::Kind::Removed) {
            // Each word is a view into its line, so its distance from the line's data is its
            // character position.
            const qsizetype from = a[e.oldLine].data() - oldLine.data();
            addRange(marks.removed, from, from + a[e.oldLine].size());
        } else if (e.kind == Edit::Kind::Added) {
            const qsizetype from = b[e.newLine].data() - newLine.data();
            addRange(marks.added, from, from + b[e.newLine].size());
        }
    }
    return marks;
}

}  // namespace verdaks::linediff
