/*
 * Tests the line diff on bytes. splitLines cuts text at LF, CR LF and lone CR, and each line keeps
 * its own ending. Random texts check that the edit script rebuilds both texts and keeps as many
 * common lines as a slow LCS table finds. unified output is compared byte for byte for hunk
 * joining, a missing last line end, new and emptied files, control characters, Windows-1251 pages
 * and colours, and GNU patch applies it when installed. changedParts word ranges and giving up
 * minimality on huge unrelated texts are also covered; the random tests use fixed seeds, so every
 * run sees the same texts.
 */
#include "engine/text/cp1251.h"
#include "engine/text/linediff.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "../testfiles.h"

using namespace verdaks;
using namespace verdaks::linediff;
using namespace Qt::StringLiterals;

namespace {

// Copies each view into its own byte array, so QCOMPARE can match an expected QList<QByteArray>
// and print both sides on failure.
QList<QByteArray> lines(const QList<QByteArrayView>& views) {
    QList<QByteArray> out;
    for (QByteArrayView v : views)
        out << v.toByteArray();
    return out;
}

// The length of a longest common subsequence, the slow sure way.
int lcsLength(const QList<QByteArrayView>& a, const QList<QByteArrayView>& b) {
    // t[i][j] is the LCS length of a from i on and b from j on; the extra zero row and column are
    // the empty-suffix base case. For a = {x, y}, b = {y}: t[1][0] = t[2][1] + 1 = 1, then t[0][0]
    // = max(t[1][0], t[0][1]) = max(1, 0) = 1.
    QList<QList<int>> t(a.size() + 1, QList<int>(b.size() + 1, 0));
    // Filling from the end makes t[i+1][j+1], t[i+1][j] and t[i][j+1] ready before t[i][j]; the
    // cost is a.size() times b.size(), small for texts of at most 14 lines.
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

// Lines of a few kinds, so that equal lines repeat.
QByteArray randomText(QRandomGenerator& g, int maxLines) {
    // The empty entry makes bare line ends, the Cyrillic one multibyte UTF-8, and the seven
    // entries match bounded(7) below.
    static const char* const pool[] = {"<p>", "</p>", "text", "Текст", "", "<a href=x>", "word word"};
    QByteArray out;
    // bounded(maxLines + 1) gives 0 to maxLines lines, so empty texts occur too.
    const int n = int(g.bounded(maxLines + 1));
    for (int i = 0; i < n; ++i)
        out += QByteArray(pool[g.bounded(7)]) + (g.bounded(5) == 0 ? "\r\n" : "\n");
    if (!out.isEmpty() && g.bounded(3) == 0)
        out.chop(1);  // no line end at the end
    return out;
}

}  // namespace

class TestLineDiff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each expected line keeps its ending; "\r\r\n" gives "a\r" then "\r\n" because a CR followed
    // by another CR ends a line alone. Empty input gives no lines, not one empty line.
    void splitsAtEveryLineEnd_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("LF") << QByteArray("a\nb\n") << QList<QByteArray>{"a\n", "b\n"};
        QTest::newRow("CR LF, no end") << QByteArray("a\r\nb") << QList<QByteArray>{"a\r\n", "b"};
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QList<QByteArray>{"a\r", "b\r"};
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QList<QByteArray>{"a\r", "\r\n"};
        QTest::newRow("empty lines") << QByteArray("\n\n") << QList<QByteArray>{"\n", "\n"};
    }
    void splitsAtEveryLineEnd() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, expected);
        QCOMPARE(lines(splitLines(text)), expected);
        // lineText drops the ending, whether CR LF or a lone CR.
        QCOMPARE(lineText("a\r\n").toByteArray(), QByteArray("a"));
        QCOMPARE(lineText("a\r").toByteArray(), QByteArray("a"));
    }

    // The script rebuilds both texts, and it is shortest: its common lines
    // are a longest common subsequence.
    void scriptIsShortestAndRebuildsBoth() {
        QRandomGenerator g(1414);
        for (int round = 0; round < 400; ++round) {
            const QByteArray oldText = randomText(g, 14), newText = randomText(g, 14);
            const QList<QByteArrayView> a = splitLines(oldText), b = splitLines(newText);
            const QList<Edit> script = diff(a, b);
            QByteArray rebuiltOld, rebuiltNew;
            // nextOld and nextNew require every edit to take the next line of its side, with no
            // gap or repeat, so the concatenations rebuild each text byte for byte.
            int same = 0, nextOld = 0, nextNew = 0;
            for (const Edit& e : script) {
                // Removed and Same use an old line; Added and Same use a new line.
                if (e.kind != Edit::Kind::Added) {
                    QCOMPARE(e.oldLine, nextOld++);
                    rebuiltOld += a[e.oldLine].toByteArray();
                }
                if (e.kind != Edit::Kind::Removed) {
                    QCOMPARE(e.newLine, nextNew++);
                    rebuiltNew += b[e.newLine].toByteArray();
                }
                if (e.kind == Edit::Kind::Same) {
                    QCOMPARE(a[e.oldLine], b[e.newLine]);
                    ++same;
                }
            }
            QCOMPARE(rebuiltOld, oldText);
            QCOMPARE(rebuiltNew, newText);
            // Same lines equal to the LCS length means no script could keep more lines in common.
            QCOMPARE(same, lcsLength(a, b));
        }
    }

    void unifiedText_data() {
        QTest::addColumn<QByteArray>("oldBytes");
        QTest::addColumn<QByteArray>("newBytes");
        QTest::addColumn<QString>("oldLabel");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("equal") << QByteArray("a\n") << QByteArray("a\n") << "a/x" << QByteArray();
        QTest::newRow("one line changed in the middle")
            << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n9\n") << QByteArray("1\n2\n3\n4\nV\n6\n7\n8\n9\n") << "a/x"
            << QByteArray("--- a/x\n+++ b/x\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n");
        QTest::newRow("two hunks: more than six lines between")
            << QByteArray("A\n1\n2\n3\n4\n5\n6\n7\nB\n") << QByteArray("a\n1\n2\n3\n4\n5\n6\n7\nb\n") << "a/x"
            << QByteArray(
                   "--- a/x\n+++ b/x\n@@ -1,4 +1,4 @@\n-A\n+a\n 1\n 2\n 3\n"
                   "@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-B\n+b\n");
        QTest::newRow("one hunk: six lines between")
            << QByteArray("A\n1\n2\n3\n4\n5\n6\nB\n") << QByteArray("a\n1\n2\n3\n4\n5\n6\nb\n") << "a/x"
            << QByteArray("--- a/x\n+++ b/x\n@@ -1,8 +1,8 @@\n-A\n+a\n 1\n 2\n 3\n 4\n 5\n 6\n-B\n+b\n");
        // Lines are written with LF whatever they ended with; the marker follows only the new last
        // line "B", which has no ending.
        QTest::newRow("the reading rule dropped the last line end")
            << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nB") << "a/x"
            << QByteArray("--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+B\n\\ No newline at end of file\n");
        QTest::newRow("a new file") << QByteArray() << QByteArray("x\ny\n") << QString()
                                    << QByteArray("--- /dev/null\n+++ b/x\n@@ -0,0 +1,2 @@\n+x\n+y\n");
        QTest::newRow("a page emptied") << QByteArray("x\n") << QByteArray() << "a/x"
                                        << QByteArray("--- a/x\n+++ b/x\n@@ -1 +0,0 @@\n-x\n");
        QTest::newRow("inserted at the start")
            << QByteArray("1\n2\n3\n4\n") << QByteArray("N\n1\n2\n3\n4\n") << "a/x"
            << QByteArray("--- a/x\n+++ b/x\n@@ -1,3 +1,4 @@\n+N\n 1\n 2\n 3\n");
        // The escape byte is replaced by a printable three-byte sequence, so the text cannot drive
        // a terminal.
        QTest::newRow("control characters are shown, not sent")
            << QByteArray("a\x1b[2Jb\n") << QByteArray("c\n") << "a/x"
            << QByteArray("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\xe2\x90\x9b[2Jb\n+c\n");
        // NEL and CSI of C1, U+2028 break or drive a terminal as well; a
        // file's name in the labels is shown the same way.
        QTest::newRow("C1 controls and U+2028 are shown, not sent")
            << QByteArray(
                   "a\xc2\x85\xc2\x9b"
                   "2Jb\xe2\x80\xa8\n")
            << QByteArray("c\n") << "a/x\x1b]0;t\x07"
            << QByteArray(
                   "--- a/x\xe2\x90\x9b]0;t\xe2\x90\x87\n+++ b/x\n@@ -1 +1 "
                   "@@\n-a<U+0085><U+009B>2Jb<U+2028>\n+c\n");
    }
    void unifiedText() {
        QFETCH(QByteArray, oldBytes);
        QFETCH(QByteArray, newBytes);
        QFETCH(QString, oldLabel);
        QFETCH(QByteArray, expected);
        // Every row uses "b/x" and UTF-8; "equal" expects empty output, with not even the header
        // lines.
        QCOMPARE(unified(oldLabel, "b/x", oldBytes, newBytes, PageEncoding::Utf8), expected);
    }

    // GNU patch takes what we write and makes the new text of the old one.
    void patchAppliesTheDiff() {
        const QString patch = QStandardPaths::findExecutable("patch");
        // The test runs only where a patch executable is on the PATH.
        if (patch.isEmpty())
            QSKIP("patch is not installed");
        QTemporaryDir dir;
        QRandomGenerator g(77);
        for (int round = 0; round < 40; ++round) {
            // Line ends of LF only (the diff shows every line with LF, for
            // reading); a file without its last line end too.
            QByteArray oldText = randomText(g, 30), newText = randomText(g, 30);
            oldText.replace('\r', "");
            newText.replace('\r', "");
            // Equal texts give an empty diff, so there is nothing to apply.
            if (oldText == newText)
                continue;
            test::writeBytes(dir.filePath("x"), oldText);
            test::writeBytes(dir.filePath("p.diff"),
                             unified("a/x", "b/x", oldText, newText, PageEncoding::Utf8));
            QProcess p;
            p.setWorkingDirectory(dir.path());
            // -p1 strips the leading "a/" and "b/" so patch works on "x" in the working folder; -s
            // keeps it quiet and -i names the diff file.
            p.start(patch, {"-s", "-p1", "-i", "p.diff"});
            QVERIFY(p.waitForFinished());
            // On failure the message carries patch's output, both texts and the diff for
            // reproduction.
            QVERIFY2(p.exitCode() == 0, QByteArray(p.readAll() + oldText + "\n=====\n" + newText +
                                                   "\n=====\n" + test::readBytes(dir.filePath("p.diff")))
                                            .constData());
            QCOMPARE(test::readBytes(dir.filePath("x")), newText);
        }
    }

    // A Windows-1251 page is shown in UTF-8.
    void windows1251PageShownInUtf8() {
        // The old page ends with CR LF and the new one with no ending, so the output ends with the
        // no-newline marker.
        const QByteArray oldPage = cp1251::encode(u"<p>Привет, мир</p>\r\n"_s);
        const QByteArray newPage = cp1251::encode(u"<p>Здравствуй, мир</p>"_s);
        const QByteArray out = unified("a/ru/index.htm", "b/ru/index.htm", oldPage, newPage,
                                       PageEncoding::Windows1251);
        // The Windows-1251 bytes are decoded and written as UTF-8, and CR LF becomes LF.
        QCOMPARE(QString::fromUtf8(out),
                 u"--- a/ru/index.htm\n+++ b/ru/index.htm\n@@ -1 +1 @@\n"
                 "-<p>Привет, мир</p>\n+<p>Здравствуй, мир</p>\n"
                 "\\ No newline at end of file\n"_s);
    }

    void coloursMarkTheChangedWords() {
        // The final true turns on colours as ANSI SGR codes: bold headers, cyan hunk line, red and
        // green lines, reverse video (7 on, 27 off) around the changed words, and "\x1b[m" closing
        // each line.
        const QByteArray out = unified("a/x", "b/x", "one two three\n", "one TWO three\n", PageEncoding::Utf8,
                                       true);
        QCOMPARE(out, QByteArray("\x1b[1m--- a/x\n+++ b/x\n\x1b[m\x1b[36m@@ -1 +1 @@\x1b[m\n"
                                 "\x1b[31m-one \x1b[7mtwo\x1b[27m three\x1b[m\n"
                                 "\x1b[32m+one \x1b[7mTWO\x1b[27m three\x1b[m\n"));
        // Without the flag no escape byte appears at all.
        QVERIFY(!unified("a/x", "b/x", "one\n", "two\n", PageEncoding::Utf8).contains('\x1b'));
    }

    void changedWords_data() {
        QTest::addColumn<QString>("oldLine");
        QTest::addColumn<QString>("newLine");
        QTest::addColumn<QList<Range>>("removed");
        QTest::addColumn<QList<Range>>("added");
        // Ranges are half-open, in QChar positions: "старый" starts at 2 and has six letters,
        // giving {2, 8}; "новый" has five, giving {2, 7}.
        QTest::newRow("one word") << "a старый b"
                                  << "a новый b" << QList<Range>{{2, 8}} << QList<Range>{{2, 7}};
        QTest::newRow("two places") << "x A y A z"
                                    << "x B y B z" << QList<Range>{{2, 3}, {6, 7}}
                                    << QList<Range>{{2, 3}, {6, 7}};
        // The added range {2, 5} takes in the space before "cd".
        QTest::newRow("inserted") << "ab"
                                  << "ab cd" << QList<Range>{} << QList<Range>{{2, 5}};
        // Each changed word is one range; the unchanged '<', ' ', '=' and '>' between the words
        // keep them as three ranges.
        QTest::newRow("neighbours joined")
            << "<A HREF=X>"
            << "<a href=x>" << QList<Range>{{1, 2}, {3, 7}, {8, 9}} << QList<Range>{{1, 2}, {3, 7}, {8, 9}};
        QTest::newRow("equal") << "same"
                               << "same" << QList<Range>{} << QList<Range>{};
    }
    void changedWords() {
        QFETCH(QString, oldLine);
        QFETCH(QString, newLine);
        QFETCH(QList<Range>, removed);
        QFETCH(QList<Range>, added);
        const LineMarks marks = changedParts(oldLine, newLine);
        QCOMPARE(marks.removed, removed);
        QCOMPARE(marks.added, added);
    }

    // Two large unrelated texts end at once, as removed and added whole.
    void hugeUnrelatedTextsGiveUpMinimality() {
        QByteArray a, b;
        // Two texts of 60000 lines with no line in common.
        for (int i = 0; i < 60000; ++i) {
            a += "old " + QByteArray::number(i) + '\n';
            b += "new " + QByteArray::number(i) + '\n';
        }
        const QList<Edit> script = diff(splitLines(a), splitLines(b));
        // 60000 removals plus 60000 additions, all removals before all additions; the test also
        // checks that such input finishes.
        QCOMPARE(script.size(), 120000);
        QCOMPARE(script.first().kind, Edit::Kind::Removed);
        QCOMPARE(script.last().kind, Edit::Kind::Added);
    }
};

QTEST_GUILESS_MAIN(TestLineDiff)
#include "test_linediff.moc"
