// Patterns and the search without regard to case: a table of cases against
// Perl (and grep -P for a find line by line) on the same UTF-8 pages, the
// same through Windows-1251 and KOI8-R copies, the line ends of CR LF pages,
// the faults found before a run, and the bound on a page's work.
#include "../silentui.h"
#include "../testfiles.h"
#include "engine/journal/undojournal.h"
#include "engine/run/batchrun.h"
#include "engine/run/preview.h"
#include "engine/text/pageencoding.h"
#include "engine/text/pattern.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace verdaks;
using verdaks::test::readBytes;
using verdaks::test::writeBytes;

namespace {

// Perl's substitution, with the replacement's $1, ${1}, ${name} and $$
// expanded by hand from the match's groups; a literal text is quoted and its
// replacement taken as it is. The first byte of the output is 1 when
// anything matched.
const char kPerl[] = R"(
use strict; use warnings; use utf8; use Encode qw(decode encode);
binmode STDIN; binmode STDOUT;
my $t = do { local $/; decode('UTF-8', scalar <STDIN>) };
my $p = decode('UTF-8', $ENV{VP}); my $r = decode('UTF-8', $ENV{VR});
$p = quotemeta($p) unless $ENV{VE};
my $re = $ENV{VI} ? qr/$p/mi : qr/$p/m;
my $orig = $t; my $n = 0;
if ($ENV{VE}) {
  $t =~ s{$re}{
    $n++;
    my @g = map { defined $-[$_] ? substr($orig, $-[$_], $+[$_] - $-[$_]) : '' } 0 .. $#-;
    my %h = %+;
    my $x = $r;
    $x =~ s/\$(?:(\$)|(\d+)|\{(\d+)\}|\{(\w+)\})/defined $1 ? '$' : defined $2 ? ($g[$2] \/\/ '') : defined $3 ? ($g[$3] \/\/ '') : ($h{$4} \/\/ '')/ge;
    $x
  }ge;
} else {
  $t =~ s{$re}{ $n++; $r }ge;
}
print $n ? '1' : '0';
print encode('UTF-8', $t);
)";

struct Reference {
    bool found = false;
    QByteArray replaced;  // the whole text after the replacement
};

std::optional<Reference> perl(const QString& pattern, const QString& replacement, MatchRule rule,
                              const QByteArray& page) {
    if (QStandardPaths::findExecutable(QStringLiteral("perl")).isEmpty())
        return std::nullopt;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VP"), pattern);
    env.insert(QStringLiteral("VR"), replacement);
    env.insert(QStringLiteral("VI"), rule.ignoreCase ? QStringLiteral("1") : QString());
    env.insert(QStringLiteral("VE"), rule.regex ? QStringLiteral("1") : QString());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("perl"), {QStringLiteral("-e"), QString::fromLatin1(kPerl)});
    p.write(page);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qFatal("perl failed: %s", p.readAllStandardError().constData());
    const QByteArray out = p.readAllStandardOutput();
    return Reference{out.startsWith('1'), out.mid(1)};
}

// Whether grep -P (or -F for a literal text) finds a line of the page.
std::optional<bool> grepFinds(const QString& pattern, MatchRule rule, const QByteArray& page) {
    if (QStandardPaths::findExecutable(QStringLiteral("grep")).isEmpty())
        return std::nullopt;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    QStringList args = {QStringLiteral("-q"), rule.regex ? QStringLiteral("-P") : QStringLiteral("-F")};
    if (rule.ignoreCase)
        args << QStringLiteral("-i");
    p.start(QStringLiteral("grep"), args << QStringLiteral("-e") << pattern);
    p.write(page);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() > 1)
        qFatal("grep failed: %s", p.readAllStandardError().constData());
    return p.exitCode() == 0;
}

struct Outcome {
    TextPattern::Outcome found;
    TextPattern::Outcome replaced;
    QByteArray bytes;
    // The page searched a place at a time, and the careful way, finds and
    // replaces alike (a test compares it).
    bool sameEveryWay = true;
};

Outcome ours(const QString& pattern, const QString& replacement, MatchRule rule, QByteArrayView page,
             PageEncoding e) {
    QString fault;
    const std::unique_ptr<TextPattern> t = TextPattern::make(pattern, replacement, rule, true, &fault);
    if (!t)
        qFatal("does not compile: %s", qPrintable(fault));
    auto search = [&] {
        Outcome o;
        o.found = t->find(page, e);
        bool lossy = false;
        o.replaced = t->replace(page, e, false, o.bytes, &lossy);
        if (o.replaced != TextPattern::Outcome::Found)
            o.bytes = page.toByteArray();
        return o;
    };
    Outcome o = search();
    PatternBounds placeByPlace;
    placeByPlace.placesPerCall = 1;
    PatternBounds careful;
    careful.carefulEverywhere = true;
    for (const PatternBounds& b : {placeByPlace, careful}) {
        t->setBounds(b);
        const Outcome other = search();
        o.sameEveryWay = o.sameEveryWay && other.found == o.found && other.replaced == o.replaced &&
                         other.bytes == o.bytes;
    }
    return o;
}

using O = TextPattern::Outcome;

// A site of one page in each of three encodings, each saying "Москва" in
// three cases, and a page that makes a pattern backtrack without end.
struct Site {
    QTemporaryDir dir;
    QString source;
    MainState state;
    FileListSet lists;
    test::SilentUi ui;
    undo::Store store;

    static QByteArray page(const char* charset, PageEncoding e) {
        return "<meta charset=\"" + QByteArray(charset) + "\">\r\n" +
               *encodeExactly(u"<p>Москва, МОСКВА и мОсКвА</p>\r\n<p>москвичи</p>", e);
    }

    Site() : store(dir.path() + "/data/undo") {
        source = dir.path() + "/site/";
        QDir().mkpath(source);
        writeBytes(source + "koi.htm", page("koi8-r", PageEncoding::Koi8R));
        writeBytes(source + "utf.htm", page("utf-8", PageEncoding::Utf8));
        writeBytes(source + "win.htm", page("windows-1251", PageEncoding::Windows1251));
        writeBytes(source + "zhard.htm", QByteArray(40, 'x') + "y");
        applyDefaults(state, dir.path() + "/root/");
        state.sourceFolder = state.outputFolder = source;
        lists.file1.setFolder(source);
        lists.file1.selectAll();
    }
    RunResult run(Mode mode, MatchRule rule, const QString& text1, const QString& text2,
                  RunRecorder* recorder = nullptr, bool dry = false) {
        state.currentMode = mode;
        state.matchRule = rule;
        RunOptions options;
        options.recorder = recorder;
        options.dryRun = dry;
        pressProcessButton(state, ui, text1, text2);
        return runBatch(state, lists, ui, options);
    }
    QString text(const QString& name) const {
        const QByteArray bytes = readBytes(source + name);
        return decodePage(bytes, decideEncoding(bytes));
    }
    QStringList counted(Mode mode) const { return lists.file2[mode].selectedEntries(); }
};

}  // namespace

class TestPattern : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each case: the pattern, the replacement, the two ticks and a UTF-8
    // page with LF line ends; lineWise where grep, which looks line by line,
    // must agree (not where a pattern spans lines, nor where Debian 12's
    // grep 3.8 takes \w and \b for ASCII alone, as Perl and we do not, or
    // leaves out the Kelvin sign).
    void againstPerl_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("lineWise");
        auto add = [](const char* name, const char* p, const char* r, bool i, bool e, const char* page,
                      bool lineWise = true) {
            QTest::newRow(name) << QString::fromUtf8(p) << QString::fromUtf8(r) << i << e
                                << QString::fromUtf8(page) << lineWise;
        };
        add("case-free word", "москва", "Питер", true, false, "Москва, МОСКВА и мОсКвА\nне Moskva\n");
        add("case-free ё", "ёлка", "ель", true, false, "Ёлка, ЁЛКА, ёлка, елка");
        add("case-free, nothing", "москва", "x", true, false, "Moskva\nМосковия\n");
        add("case-free Latin", "Index.HTM", "index.htm", true, false, "<a href=INDEX.htm>INDEX.HTM</a>");
        add("case-free special characters", "a.b*c", "X", true, false, "A.B*C a.bbc a.b*c");
        add("case-free Kelvin sign", "kelvin", "K", true, false, "\u212Aelvin KELVIN");
        add("case-free, only the Kelvin sign", "kelvin", "K", true, false, "\u212Aelvin", false);
        add("case-free, only the long s", "SUPER", "x", true, false, "\u017Fuper user");
        add("case-free, ASCII text, Cyrillic page", "Index", "x", true, false, "Индекс, INDEX, ИНДЕКС");
        add("case-free, Cyrillic and Latin", "Москва-City", "x", true, false, "МОСКВА-CITY москва-city");
        add("case-free Greek sigma", "σοφία", "мудрость", true, false, "ΣΟΦΊΑ σοφία");
        add("exact regex, Cyrillic class", "[а-я]+", "<$0>", false, true, "Привет, мир! hello ёж");
        add("case-free Cyrillic class", "[а-яё]+", "<$0>", true, true, "Привет, МИР! ЁЖ hello");
        add("meta date", "(<meta name=\"date\" content=\")[^\"]*(\")", "${1}2026-12-14$2", false, true,
            "<head>\n<meta name=\"date\" content=\"2019-03-01\">\n</head>");
        add("counter id", "counter_id=\\d+", "counter_id=42", false, true,
            "<script>var counter_id=8812;</script>\n<script>counter_id=7;</script>");
        add("named group", "(?<id>counter\\d+)", "[${id}]", false, true, "counter1 counter22 count3");
        add("dollars", "(\\d+) руб", "$$$1", false, true, "100 руб и 20 руб");
        add("lines start", "^\\s*<li>", "<li>", false, true, "  <li>a\n\t<li>b\nx <li>c");
        add("lines end", "[ \\t]+$", "", false, true, "a  \nb\t\nc");
        add("empty matches", "x*", "-", false, true, "xab");
        add("empty match at the end", "$", ";", false, true, "a\nb");
        add("Cyrillic word boundary", "\\bмир\\b", "МИР", true, true, "мир, мировой, Мир", false);
        add("case-free regex", "москв[аы]", "Питер", true, true, "МОСКВА, МОСКВЫ, москву");
        add("alternation", "кот|пёс", "зверь", false, true, "кот пёс котёнок");
        add("lazy", "<b>.*?</b>", "", false, true, "<b>a</b> x <b>c</b>");
        add("dot stops at a line end", "<!--.*-->", "", false, true, "<!-- a\nb --> <!-- c -->");
        add("dot over lines", "(?s)<!--.*?-->", "", false, true, "<!-- a\nb --> <!-- c -->", false);
        add("letters of a property", "\\p{Lu}\\p{Ll}+", "[$0]", false, true, "Иван и Ivan, ОЛЯ");
        add("word characters", "\\w+", "<$0>", false, true, "Шла Саша по_шоссе 42");
        add("lookahead", "\\d+(?=%)", "N", false, true, "50% и 7 штук");
        add("lookbehind", "(?<=цена: )\\d+", "0", false, true, "цена: 100, цена 5");
        add("unset group", "(a)|b", "<$1>", false, true, "ab");
        add("group braced", "(\\d)(\\d)", "${2}${1}0", false, true, "12 345");
        add("back reference", "(\\w)\\1", "<$1$1>", true, true, "ссылка Сс аа", false);
        add("across a line end", "a\\nb", "X", false, true, "a\nb a b", false);
        add("no match", "zzz", "y", false, true, "abc");
        add("case-free regex, ё", "[ё]+", "е", true, true, "ЁЁё");
        add("digits", "\\d{4}-\\d{2}-\\d{2}", "DATE", false, true, "2019-03-01 и 19-3-1");
        // What a page searched in parts, or behind a callout, must keep.
        add("where the last match ended", "\\Gab", "X", false, true, "ababxab", false);
        add("commit", "a+(*COMMIT)b|c", "X", false, true, "aac ab c", false);
        add("skip", "aa(*SKIP)b|a", "X", false, true, "aaa aab", false);
        add("comment at the end", "(?x) a b # the end", "X", false, true, "ab a b", false);
        add("recursion", "\\((?:[^()]|(?R))*\\)", "[]", false, true, "f(a(b)c) (x", false);
        add("empty matches over lines", "(?m)^|b*", "-", false, true, "ab\nb\n");
    }
    void againstPerl() {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, regex);
        QFETCH(QString, page);
        QFETCH(bool, lineWise);
        const MatchRule rule{ignoreCase, regex};
        const QByteArray utf8 = page.toUtf8();
        const std::optional<Reference> expected = perl(pattern, replacement, rule, utf8);
        if (!expected)
            QSKIP("no perl");
        const Outcome got = ours(pattern, replacement, rule, utf8, PageEncoding::Utf8);
        QVERIFY(got.sameEveryWay);
        QCOMPARE(got.found == O::Found, expected->found);
        QCOMPARE(got.replaced == O::Found, expected->found);
        QCOMPARE(QString::fromUtf8(got.bytes), QString::fromUtf8(expected->replaced));
        // The same matches: each one marked.
        if (regex) {
            const std::optional<Reference> marks = perl(pattern, QStringLiteral("<<${0}>>"), rule, utf8);
            QCOMPARE(QString::fromUtf8(
                         ours(pattern, QStringLiteral("<<${0}>>"), rule, utf8, PageEncoding::Utf8).bytes),
                     QString::fromUtf8(marks->replaced));
        }
        if (lineWise)
            if (const std::optional<bool> grep = grepFinds(pattern, rule, utf8))
                QCOMPARE(got.found == O::Found, *grep);
        // The same text through the single-byte pages that hold every
        // character of the case.
        for (const PageEncoding e : {PageEncoding::Windows1251, PageEncoding::Koi8R}) {
            const std::optional<QByteArray> bytes = encodeExactly(page, e);
            if (!bytes || !encodeExactly(replacement, e) || (!regex && !encodeExactly(pattern, e)))
                continue;
            const Outcome single = ours(pattern, replacement, rule, *bytes, e);
            QVERIFY(single.sameEveryWay);
            QCOMPARE(single.found, got.found);
            QCOMPARE(single.replaced, got.replaced);
            QCOMPARE(decodePage(single.bytes, e), QString::fromUtf8(got.bytes));
        }
    }

    // A CR LF page is lines: ^ and $ at each line, a dot never takes a
    // line end, and a box's line break in a pattern or a replacement is
    // CR LF.
    void crLfPages_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("line starts") << "^"
                                     << ">" << QByteArray("a\r\nb\r\n\r\nc")
                                     << QByteArray(">a\r\n>b\r\n>\r\n>c");
        QTest::newRow("line ends") << "$"
                                   << ";" << QByteArray("a\r\nb\r\nc") << QByteArray("a;\r\nb;\r\nc;");
        QTest::newRow("dot") << "a.*"
                             << "X" << QByteArray("abc\r\nad") << QByteArray("X\r\nX");
        QTest::newRow("line break in the pattern")
            << "a\r\nb"
            << "X" << QByteArray("a\r\nb a\nb") << QByteArray("X a\nb");
        QTest::newRow("line break in the replacement")
            << "b"
            << "1\r\n2" << QByteArray("abc") << QByteArray("a1\r\n2c");
        QTest::newRow("blank lines") << "^\\s*$\\r\\n"
                                     << "" << QByteArray("a\r\n \r\n\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("any line end") << "\\R"
                                      << "|" << QByteArray("a\r\nb\nc\rd") << QByteArray("a|b|c|d");
    }
    void crLfPages() {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        for (const PageEncoding e : {PageEncoding::Utf8, PageEncoding::Windows1251, PageEncoding::Koi8R}) {
            const Outcome o = ours(pattern, replacement, {false, true}, page, e);
            QVERIFY(o.sameEveryWay);
            QCOMPARE(o.bytes, expected);
        }
    }

    // Patterns that PCRE2 alone takes, each searched in parts and behind a
    // callout alike: settings in front, which must stay in front, and a \Q
    // without its \E, which would take what follows it.
    void pcre2Only_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("settings in front") << "(*NO_JIT)(*LIMIT_MATCH=1000)[а-я]+|x"
                                           << QByteArray("Привет, мир! x") << QByteArray("П<>, <>! <>");
        QTest::newRow("quoted to the end")
            << "a\\Q.(*" << QByteArray("a.(* ab a.(") << QByteArray("<> ab a.(");
        QTest::newRow("a verb in front") << "(*FAIL)|b" << QByteArray("abc") << QByteArray("a<>c");
    }
    void pcre2Only() {
        QFETCH(QString, pattern);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        for (const PageEncoding e : {PageEncoding::Utf8, PageEncoding::Windows1251}) {
            const QByteArray bytes = e == PageEncoding::Utf8 ? page
                                                             : *encodeExactly(QString::fromUtf8(page), e);
            const Outcome o = ours(pattern, "<>", {false, true}, bytes, e);
            QVERIFY(o.sameEveryWay);
            QCOMPARE(decodePage(o.bytes, e), QString::fromUtf8(expected));
        }
    }

    // A page's bytes outside the matches, and the groups put back, stay
    // exactly as they were: malformed UTF-8 (which no pattern matches), the
    // undefined byte of Windows-1251, a byte order mark.
    void untouchedBytes_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("malformed UTF-8")
            << int(PageEncoding::Utf8) << QByteArray("\xFF<b>x</b><b>\xC3</b>\xE2\x82")
            << QByteArray("\xFF<i>x</i><b>\xC3</b>\xE2\x82");
        QTest::newRow("byte order mark") << int(PageEncoding::Utf8) << QByteArray("\xEF\xBB\xBF<b>x</b>")
                                         << QByteArray("\xEF\xBB\xBF<i>x</i>");
        QTest::newRow("0x98 in Windows-1251")
            << int(PageEncoding::Windows1251) << QByteArray("\x98<b>\x98\xE0</b>\x98")
            << QByteArray("\x98<i>\x98\xE0</i>\x98");
    }
    void untouchedBytes() {
        QFETCH(int, encoding);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        const Outcome o = ours("<b>(.*?)</b>", "<i>$1</i>", {false, true}, page, PageEncoding(encoding));
        QVERIFY(o.sameEveryWay);
        QCOMPARE(o.bytes, expected);
    }

    // A character of the replacement that the page's encoding lacks: a
    // reference in an HTML page, "?" (and told) in another.
    void replacementOutsideTheCodePage() {
        QString fault;
        auto t = TextPattern::make("(\\d+)", "$1 中", {false, true}, true, &fault);
        QVERIFY(t);
        QByteArray out;
        bool lossy = false;
        QCOMPARE(t->replace("7", PageEncoding::Windows1251, true, out, &lossy), O::Found);
        QCOMPARE(out, QByteArray("7 &#20013;"));
        QVERIFY(!lossy);
        QCOMPARE(t->replace("7", PageEncoding::Windows1251, false, out, &lossy), O::Found);
        QCOMPARE(out, QByteArray("7 ?"));
        QVERIFY(lossy);
        QCOMPARE(t->replace("7", PageEncoding::Utf8, false, out, &lossy), O::Found);
        QCOMPARE(out, QByteArray("7 \xE4\xB8\xAD"));
        QVERIFY(!lossy);
    }

    // Faults found before a run: the message names the place, by the
    // character (and the line, in a text of several).
    void faults_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QString>("message");
        QTest::newRow("unclosed group") << "(abc"
                                        << "" << true
                                        << "В регулярном выражении ошибка (знак 5, после \"(abc\"):\r\n"
                                           "нет закрывающей скобки )";
        QTest::newRow("stray parenthesis") << "ab)"
                                           << "" << true
                                           << "В регулярном выражении ошибка (знак 3, после \"ab\"):\r\n"
                                              "лишняя закрывающая скобка )";
        QTest::newRow("nothing to repeat") << "*a"
                                           << "" << true
                                           << "В регулярном выражении ошибка (знак 1):\r\n"
                                              "знаку повторения нечего повторять";
        QTest::newRow("class, second line")
            << "ab\r\nв[г"
            << "" << true
            << "В регулярном выражении ошибка (строка 2, знак 4, после \"в[г\"):\r\n"
               "нет закрывающей скобки ]";
        QTest::newRow("range") << "[я-а]"
                               << "" << true
                               << "В регулярном выражении ошибка (знак 4, после \"[я-\"):\r\n"
                                  "диапазон в [ ] задан в обратном порядке";
        QTest::newRow("dollar at the end") << "(a)"
                                           << "цена $" << true
                                           << "В тексте замены ошибка (знак 6, после \"цена \"):\r\n"
                                              "после знака $ должен быть номер группы, {имя} или ещё один $";
        QTest::newRow("no such group")
            << "(a)"
            << "$2" << true << "В тексте замены ошибка (знак 1):\r\nв выражении нет группы номер 2";
        QTest::newRow("no such name") << "(?<x>a)"
                                      << "${y}" << true
                                      << "В тексте замены ошибка (знак 1):\r\n"
                                         "в выражении нет группы с именем \"y\"";
        QTest::newRow("unclosed brace")
            << "(a)"
            << "${1" << true << "В тексте замены ошибка (знак 1):\r\nнет закрывающей скобки } после ${";
    }
    void faults() {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(bool, regex);
        QFETCH(QString, message);
        QString fault;
        QVERIFY(!TextPattern::make(pattern, replacement, {false, regex}, true, &fault));
        QCOMPARE(fault, message + "\r\n\r\nИсправьте ошибку и повторите обработку.");
    }

    // What is no fault: a literal text takes any character, a literal
    // replacement any dollar; a find and a delete have no replacement.
    void noFaults() {
        QString fault;
        QVERIFY(TextPattern::make("(a[", "$x $", {true, false}, true, &fault));
        QVERIFY(TextPattern::make("(a)", "$x $", {false, true}, false, &fault));
        QVERIFY(fault.isEmpty());
    }

    // A run with a tick: each page in its own encoding changes alike, the
    // preview shows the bytes the run then writes, and the undo takes them
    // back; the page where the pattern gives up is a failure with its
    // reason, and the run goes on.
    void runPreviewAndUndo_data() {
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("text2");
        QTest::newRow("case-free") << true << false << "москва"
                                   << "Питер";
        QTest::newRow("regex") << false << true << "(?i)москв(а|ичи)|(x+x+)+$"
                               << "Питер$1";
    }
    void runPreviewAndUndo() {
        QFETCH(bool, ignoreCase);
        QFETCH(bool, regex);
        QFETCH(QString, text1);
        QFETCH(QString, text2);
        Site s;
        const QString expected = regex ? "<p>Питера, ПитерА и ПитерА</p>\r\n<p>Питеричи</p>"
                                       : "<p>Питер, Питер и Питер</p>\r\n<p>москвичи</p>";
        PreviewRecorder preview;
        const RunResult dry = s.run(Mode::ReplaceText, {ignoreCase, regex}, text1, text2, &preview, true);
        QCOMPARE(dry.end, RunEnd::Summary);
        QCOMPARE(preview.changes().size(), 3);
        QCOMPARE(s.text("utf.htm"), decodePage(Site::page("utf-8", PageEncoding::Utf8), PageEncoding::Utf8));
        undo::JournalRecorder journal(s.store);
        const RunResult r = s.run(Mode::ReplaceText, {ignoreCase, regex}, text1, text2, &journal);
        QCOMPARE(r.end, RunEnd::Summary);
        QCOMPARE(s.counted(Mode::ReplaceText), QStringList({"koi.htm", "utf.htm", "win.htm"}));
        for (const char* name : {"koi.htm", "utf.htm", "win.htm"})
            QVERIFY2(s.text(name).endsWith(expected), qPrintable(s.text(name)));
        for (const PreviewChange& c : preview.changes())
            QCOMPARE(c.bytes, readBytes(c.path));
        if (regex) {
            QCOMPARE(r.failures.size(), 1);
            QCOMPARE(r.failures[0].fileName, QStringLiteral("zhard.htm"));
            QCOMPARE(r.failures[0].reason, messages::patternTooComplex());
        }
        const QList<undo::RunInfo> runs = s.store.undoable(s.source);
        QCOMPARE(runs.size(), 1);
        const undo::UndoOutcome undone = s.store.undo(runs.first());
        QVERIFY(undone.leftAlone.isEmpty());
        QCOMPARE(readBytes(s.source + "koi.htm"), Site::page("koi8-r", PageEncoding::Koi8R));
        QCOMPARE(readBytes(s.source + "utf.htm"), Site::page("utf-8", PageEncoding::Utf8));
        QCOMPARE(readBytes(s.source + "win.htm"), Site::page("windows-1251", PageEncoding::Windows1251));
    }

    // Find and delete take the ticks; the insert modes ignore them and put
    // the text in as it is typed.
    void modes() {
        Site s;
        QCOMPARE(s.run(Mode::FindText, {true, false}, "", "москвичи").end, RunEnd::Summary);
        QCOMPARE(s.counted(Mode::FindText), QStringList({"koi.htm", "utf.htm", "win.htm"}));
        QCOMPARE(s.run(Mode::FindText, {false, true}, "", "^x+y$").end, RunEnd::Summary);
        QCOMPARE(s.counted(Mode::FindText), QStringList({"zhard.htm"}));
        QCOMPARE(s.run(Mode::FindText, {false, false}, "", "москва").end, RunEnd::Summary);
        QCOMPARE(s.counted(Mode::FindText), QStringList());
        QCOMPARE(s.run(Mode::DeleteText, {true, true}, "", "\\s*<p>москв.*</p>").end, RunEnd::Summary);
        QCOMPARE(s.text("win.htm"), QStringLiteral("<meta charset=\"windows-1251\">"));
        QCOMPARE(s.run(Mode::InsertAtEnd, {true, true}, "", "$1.*").end, RunEnd::Summary);
        QVERIFY(s.text("win.htm").endsWith("$1.*"));
    }

    // A pattern or replacement that does not compile stops the run before
    // any file is looked at, with its message.
    void refusedBeforeTheRun() {
        Site s;
        const QByteArray before = readBytes(s.source + "win.htm");
        const RunResult r = s.run(Mode::ReplaceText, {false, true}, "(Москва", "x");
        QCOMPARE(r.end, RunEnd::BadPattern);
        QCOMPARE(s.ui.titles.last(), messages::processingErrorTitle());
        QVERIFY(s.ui.messages.last().startsWith("В регулярном выражении ошибка (знак 8"));
        QCOMPARE(s.run(Mode::ReplaceText, {false, true}, "(Москва)", "$2").end, RunEnd::BadPattern);
        QCOMPARE(readBytes(s.source + "win.htm"), before);
        QCOMPARE(s.counted(Mode::ReplaceText), QStringList());
        QVERIFY(s.store.undoable(s.source).isEmpty());
    }

    // A pattern that backtracks without end gives up on that page with its
    // reason, and the same pattern goes on with the next page.
    void workBound() {
        QString fault;
        auto t = TextPattern::make("(x+x+)+$", "", {false, true}, true, &fault);
        QVERIFY(t);
        const QByteArray hard = QByteArray(40, 'x') + "y";
        for (const PageEncoding e : {PageEncoding::Utf8, PageEncoding::Windows1251}) {
            QCOMPARE(t->find(hard, e), O::Fault);
            QCOMPARE(t->reason(), QStringLiteral("выражение слишком сложное для этой страницы"));
            QByteArray out;
            bool lossy = false;
            QCOMPARE(t->replace(hard, e, false, out, &lossy), O::Fault);
            QCOMPARE(t->find("y\nxx", e), O::Found);
        }
    }

    // The whole page's search is bounded, every place and every match
    // summed: a pattern that costs a little at each place of a page (under
    // PCRE2's limit for one place) gives up on that page, with JIT and
    // without, in UTF-8 and single-byte pages, and the next page is
    // searched as ever. Unbounded, each of these pages takes some tens of
    // seconds.
    void wholePageBound_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("letters");  // a line's a's: the cost of a place
        QTest::addColumn<int>("lines");
        QTest::newRow("a little at every place") << "(?:a|a){1,24}b" << 11 << 200'000;
        QTest::newRow("more at every place") << "(?:a|a){1,24}b" << 20 << 300;
        QTest::newRow("interpreter") << "(*NO_JIT)(?:a|a){1,24}b" << 20 << 20;
        QTest::newRow("a text case-free") << "(?i)(?:a|A){1,24}b" << 20 << 300;
    }
    void wholePageBound() {
        QFETCH(QString, pattern);
        QFETCH(int, letters);
        QFETCH(int, lines);
        QString fault;
        auto t = TextPattern::make(pattern, "x", {false, true}, true, &fault);
        QVERIFY2(t, qPrintable(fault));
        const QByteArray page = QByteArray(QByteArray(letters, 'a') + "c\r\n").repeated(lines) + "b";
        for (const PageEncoding e : {PageEncoding::Utf8, PageEncoding::Windows1251}) {
            QCOMPARE(t->find(page, e), O::Fault);
            QCOMPARE(t->reason(), messages::patternTooComplex());
            QCOMPARE(t->find("aab", e), O::Found);
        }
        QByteArray out;
        bool lossy = false;
        QCOMPARE(t->replace(page, PageEncoding::Utf8, false, out, &lossy), O::Fault);
        QCOMPARE(t->replace("c aab", PageEncoding::Utf8, false, out, &lossy), O::Found);
        QCOMPARE(out, QByteArray("c x"));
    }

    // What is no fault: a pattern that goes deep at one place, or takes many
    // steps there, within PCRE2's limit for one place, with JIT and without.
    void deepAtOnePlace() {
        const QByteArray page = "x" + QByteArray(60'000, 'a') + "c";
        for (const char* p : {"(?:a|b)*c", "(*NO_JIT)(?:a|b)*c", "(?:(?:a|b)(?=a|c))*c"}) {
            QString fault;
            auto t = TextPattern::make(p, "", {false, true}, false, &fault);
            QVERIFY(t);
            for (const PageEncoding e : {PageEncoding::Utf8, PageEncoding::Windows1251})
                QCOMPARE(t->find(page, e), O::Found);
        }
    }

    // A stop asked during a search ends it, whichever way the page is
    // searched, and the pattern searches the next page as ever.
    void stopDuringSearch() {
        QString fault;
        auto t = TextPattern::make("(?:a|a){1,24}b", "", {false, true}, false, &fault);
        QVERIFY(t);
        for (const int letters : {11, 20}) {
            const QByteArray page = QByteArray(QByteArray(letters, 'a') + "c\r\n").repeated(100'000) + "b";
            for (const PageEncoding e : {PageEncoding::Utf8, PageEncoding::Windows1251}) {
                int asked = 0;
                t->setStop([&] { return ++asked > 3; });
                QCOMPARE(t->find(page, e), O::Stopped);
                QCOMPARE(asked, 4);
                t->setStop([] { return false; });
                QCOMPARE(t->find("ab", e), O::Found);
            }
        }
    }

    // A text or pattern that one width of PCRE2 takes and the other does not
    // (a long Cyrillic text: twice the bytes in UTF-8) is refused before the
    // run, not on every UTF-8 page.
    void refusedInEitherWidth() {
        const QString longText(25'000, QChar(0x0436));
        for (const MatchRule rule : {MatchRule{true, false}, MatchRule{false, true}}) {
            QString fault;
            QVERIFY(!TextPattern::make(longText, "x", rule, true, &fault));
            QVERIFY2(fault.startsWith("В регулярном выражении ошибка"), qPrintable(fault));
        }
    }

    // A find that gave up on a page counts it neither as found nor as not
    // found: the summary names it apart, and the failures have a find's
    // heading.
    void findThatGaveUp() {
        Site s;
        QCOMPARE(s.run(Mode::FindText, {false, true}, "", "москвичи|(x+x+)+$|нет такого").end, RunEnd::Summary);
        QCOMPARE(s.counted(Mode::FindText), QStringList({"koi.htm", "utf.htm", "win.htm"}));
        QCOMPARE(s.ui.messages.size(), 2);
        QCOMPARE(s.ui.messages[0], QStringLiteral("Всего файлов в папке -  4\r\n"
                                                  "из них выбрано -  4\r\n"
                                                  "текст найден в -  3\r\n"
                                                  "текст не найден в -  0\r\n"
                                                  "не просмотрено -  1 (выражение слишком сложное)\r\n"
                                                  "\r\n"
                                                  "Пофайловый отчёт можно \r\n"
                                                  "просмотреть в правом окне \r\n"
                                                  "программы"));
        QCOMPARE(s.ui.messages[1],
                 QStringLiteral("Не удалось просмотреть файлов - 1:\r\n\r\n"
                                "\"zhard.htm\" - выражение слишком сложное для этой страницы"));
        // Without a page given up on, the summary is the one of before.
        s.ui.messages.clear();
        QCOMPARE(s.run(Mode::FindText, {false, true}, "", "москвичи").end, RunEnd::Summary);
        QCOMPARE(s.ui.messages, QStringList({"Всего файлов в папке -  4\r\n"
                                             "из них выбрано -  4\r\n"
                                             "текст найден в -  3\r\n"
                                             "текст не найден в -  1\r\n"
                                             "\r\n"
                                             "Пофайловый отчёт можно \r\n"
                                             "просмотреть в правом окне \r\n"
                                             "программы"}));
    }
};

QTEST_GUILESS_MAIN(TestPattern)
#include "test_pattern.moc"
