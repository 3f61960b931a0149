// verdaks-batch's names against their one table (cli/names.h): the parser
// takes them from there, and its help, its manual page and its bash
// completion must name the same options, modes, conversions and formats,
// no more and no fewer, so that none of them falls behind or keeps a name
// the program no longer knows.

#include "cli/names.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace verdaks;

namespace {

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    // The manual page escapes its hyphens in places.
    return QString::fromUtf8(f.readAll()).replace(u"\\-"_s, u"-"_s);
}

QString helpText() {
    QProcess p;
    p.start(QStringLiteral(VERDAKS_BATCH), {u"--help"_s});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every match of pattern's first group, in order.
QStringList matches(const QString& text, const QString& pattern) {
    QStringList out;
    for (const QRegularExpressionMatch& m : QRegularExpression(pattern).globalMatch(text))
        out << m.captured(1);
    return out;
}

// How a document names the short options.
enum class Shorts { All, Some, NotChecked };

QSet<QString> toSet(const QStringList& list) { return {list.begin(), list.end()}; }

// The words of a completion case: what compgen offers after `label)`, or
// the alternatives of the case whose body ends with `) continue`.
QStringList compgenWords(const QString& script, const QString& label) {
    const QString pattern = QRegularExpression::escape(label) +
                            u"\\)\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'"_s;
    const QStringList found = matches(script, pattern);
    return found.isEmpty() ? QStringList() : found[0].split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
}

QSet<QString> longNames(bool valuedOnly = false) {
    QSet<QString> names;
    for (const cli::OptionName& o : cli::kOptions)
        if (!valuedOnly || o.value)
            names << QLatin1StringView(o.name);
    return names;
}

QSet<QString> shortNames() {
    QSet<QString> names;
    for (const cli::OptionName& o : cli::kOptions)
        if (*o.shortName)
            names << QLatin1StringView(o.shortName);
    return names;
}

template <std::size_t N>
QStringList listOf(const char* const (&names)[N]) {
    QStringList out;
    for (const char* n : names)
        out << QLatin1StringView(n);
    return out;
}

QStringList modeNames() {
    QStringList out;
    for (const cli::ModeName& m : cli::kModeNames)
        out << QLatin1StringView(m.name);
    return out;
}

// A long option in running text, not a part of a longer word or of "---".
const QString kLongWord = u"(?<![\\w-])(--[a-z0-9][a-z0-9-]*)"_s;
const QString kShortWord = u"(?<![\\w-])(-[A-Za-z])(?![\\w-])"_s;

}  // namespace

Q_DECLARE_METATYPE(Shorts)

class CliNamesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void documentsNameTheTablesOptions_data();
    void documentsNameTheTablesOptions();
    void completionOffersTheTables();
    void helpHasALineForEveryOption();
    void helpAndManualListTheSameValues_data();
    void helpAndManualListTheSameValues();
    void manualListsTheModes();
    void helpAndManualListTheConversionsAndFormats();
    void parserFindsEveryName();
};

// Each document names every long option of the table, and none that the
// table does not have; the short ones as it lists them (the completion
// offers the long names only, its other single letters are bash's own).
void CliNamesTest::documentsNameTheTablesOptions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Shorts>("shorts");
    QTest::newRow("--help") << helpText() << Shorts::All;
    QTest::newRow("manual page") << readText(QStringLiteral(SOURCE_DIR "/man/verdaks-batch.1.scd"))
                                 << Shorts::All;
    QTest::newRow("bash completion") << readText(QStringLiteral(SOURCE_DIR "/data/verdaks-batch.bash"))
                                     << Shorts::NotChecked;
}

void CliNamesTest::documentsNameTheTablesOptions() {
    QFETCH(QString, text);
    QFETCH(Shorts, shorts);
    QVERIFY2(!text.isEmpty(), "nothing read");
    QCOMPARE(toSet(matches(text, kLongWord)), longNames());
    const QSet<QString> named = toSet(matches(text, kShortWord));
    if (shorts == Shorts::All)
        QCOMPARE(named, shortNames());
    else if (shorts == Shorts::Some)
        QVERIFY2(shortNames().contains(named), qPrintable(QStringList(named.begin(), named.end()).join(u' ')));
}

// The completion offers the table's modes, conversions and formats in its
// order, and knows which options take a value.
void CliNamesTest::completionOffersTheTables() {
    const QString script = readText(QStringLiteral(SOURCE_DIR "/data/verdaks-batch.bash"));
    QCOMPARE(compgenWords(script, u"--mode"_s), modeNames());
    QCOMPARE(compgenWords(script, u"--case"_s), listOf(cli::kCaseNames));
    QCOMPARE(compgenWords(script, u"--format"_s), listOf(cli::kFormatNames));
    // What it offers for a word that begins with "-".
    const QStringList offered = matches(
        script, u"\\[\\[ \\$cur == -\\* \\]\\]; then\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'"_s);
    QCOMPARE(offered.size(), 1);
    QCOMPARE(toSet(matches(offered[0], kLongWord)), longNames());
    // The options whose next word is a value, not the source folder.
    const QStringList valued = matches(script, u"case \\$\\{words\\[i - 1\\]\\} in\\s*([^)]*)\\) continue"_s);
    QCOMPARE(valued.size(), 1);
    QCOMPARE(toSet(matches(valued[0], kLongWord)), longNames(true));
}

// Each option of the table has a line in the help's option lists (its short
// name first, if it has one, and its value after it, if it takes one), or
// is what a usage line runs; so the help cannot name an option only in
// passing, nor leave out a short name.
void CliNamesTest::helpHasALineForEveryOption() {
    const QString help = helpText();
    for (const cli::OptionName& o : cli::kOptions) {
        const QString name = QRegularExpression::escape(QLatin1StringView(o.name));
        const QString shortName = *o.shortName
                                      ? QRegularExpression::escape(QLatin1StringView(o.shortName)) + u", "_s
                                      : QString();
        const QString value = o.value ? u" \\S+"_s : QString();
        // After the options that share the line ("--text1 TEXT, --text2 TEXT").
        const QRegularExpression line(u"(?m)^  (?:(?:-[a-z0-9-]+(?: \\S+)?, )*"_s + shortName + name + value +
                                      u"(?:,| {2,}|$)|verdaks-batch "_s + name + value + u" )"_s);
        QVERIFY2(line.match(help).hasMatch(), o.name);
    }
}

// The lists the help and the manual page both give, word for word: the
// attributes the link check reads, the addresses it only counts, the
// encodings a run takes.
void CliNamesTest::helpAndManualListTheSameValues_data() {
    QTest::addColumn<QString>("inHelp");
    QTest::addColumn<QString>("inManual");
    QTest::newRow("link attributes") << u"ссылки выбранных страниц \\(([^)]*) внутри тегов\\)"_s
                                     << u"каждую ссылку внутри тега \\(([^)]*)\\)"_s;
    QTest::newRow("external addresses")
        << u"Внешние адреса \\(([^)]*)\\)"_s << u"Внешние адреса \\(([^)]*)\\)"_s;
    QTest::newRow("encodings") << u"кодировка всех страниц: ([^;]*);"_s
                               << u"Кодировка всех страниц: ([^;]*);"_s;
}

void CliNamesTest::helpAndManualListTheSameValues() {
    QFETCH(QString, inHelp);
    QFETCH(QString, inManual);
    // One line of running text, without the manual's marks of bold and italic.
    const auto plain = [](QString text) {
        return text.remove(u'*').remove(u'_').replace(QRegularExpression(u"\\s+"_s), u" "_s);
    };
    const QStringList help = matches(plain(helpText()), inHelp);
    const QStringList man = matches(plain(readText(QStringLiteral(SOURCE_DIR "/man/verdaks-batch.1.scd"))),
                                    inManual);
    QCOMPARE(help.size(), 1);
    QCOMPARE(man.size(), 1);
    QCOMPARE(help[0], man[0]);
}

// The manual's section of modes: each name with its number, in order.
void CliNamesTest::manualListsTheModes() {
    const QString man = readText(QStringLiteral(SOURCE_DIR "/man/verdaks-batch.1.scd"));
    const QString section = man.section(u"\n# РЕЖИМЫ\n"_s, 1).section(u"\n# "_s, 0, 0);
    QStringList listed;
    for (const QRegularExpressionMatch& m :
         QRegularExpression(u"(?m)^\\*([a-z-]+)\\*, \\*(\\d)\\*$"_s).globalMatch(section))
        listed << m.captured(1) + u' ' + m.captured(2);
    QStringList expected;
    for (qsizetype i = 0; i < modeNames().size(); ++i)
        expected << modeNames()[i] + u' ' + QString::number(i);
    QCOMPARE(listed, expected);
}

// The conversions and the site-map formats, as the help and the manual
// page list them, in the table's order.
void CliNamesTest::helpAndManualListTheConversionsAndFormats() {
    const QString man = readText(QStringLiteral(SOURCE_DIR "/man/verdaks-batch.1.scd"));
    const QString caseItem = man.section(u"\n*--case* "_s, 1).section(u"\n\n"_s, 0, 0);
    QCOMPARE(matches(caseItem.section(u"от 0 до"_s, 1), u"\\*([a-z-]+)\\*"_s), listOf(cli::kCaseNames));
    QCOMPARE(matches(man, u"\n\\*--format\\* ([^\n]+)"_s).value(0).remove(u'*'),
             listOf(cli::kFormatNames).join(u'|'));
    QCOMPARE(matches(helpText(), u"\n  --format ([^ \n]+)"_s).value(0), listOf(cli::kFormatNames).join(u'|'));
}

// Every name of the table leads to its own row, by its long or short name.
void CliNamesTest::parserFindsEveryName() {
    for (const cli::OptionName& o : cli::kOptions) {
        QCOMPARE(cli::findOption(QString::fromLatin1(o.name)), &o);
        if (*o.shortName)
            QCOMPARE(cli::findOption(QString::fromLatin1(o.shortName)), &o);
    }
    QCOMPARE(cli::findOption(u"--unknown"_s), nullptr);
    QCOMPARE(cli::findOption(u"-"_s), nullptr);
    QCOMPARE(cli::findOption(u""_s), nullptr);
}

QTEST_MAIN(CliNamesTest)
#include "test_cli_names.moc"
