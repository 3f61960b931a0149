// The clipboard converter's tick and the choice of a conversion, against a
// clipboard in memory.

#include "casing/clipboardwatcher.h"
#include "engine/state/mainstate.h"
#include "engine/state/settingsfile.h"
#include "engine/text/caseconvert.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace verdaks;
using namespace Qt::StringLiterals;

namespace {

// Name of the format the memory clipboard reads as plain text; tests compare format lists against
// it, so nothing here relies on how that name is spelled.
const QString kPlain = MemoryClipboard::plainTextFormat();

// Default root is empty for tests that never touch the settings file; tests that read or write
// settings pass a temporary directory, so the file lands under it.
MainState freshState(const QString& root = QString()) {
    MainState state;
    applyDefaults(state, root);
    return state;
}

// What a program puts on the clipboard when the user copies formatted text.
void copyRich(MemoryClipboard& clipboard, const QString& text) {
    // Clearing first drops every earlier format, so after this call the clipboard holds exactly
    // these three.
    clipboard.clear();
    clipboard.setFormat(u"text/html"_s, "<b>" + text.toUtf8() + "</b>");
    clipboard.setFormat(u"text/rtf"_s, "{\\rtf1 " + text.toUtf8() + "}");
    // The plain-text format carries the same characters as UTF-8 and is what the converter reads;
    // the html and rtf copies only stand for formatting that a conversion must throw away.
    clipboard.setFormat(kPlain, text.toUtf8());
}

}  // namespace

// QtTest runs each slot once per row supplied by the slot of the same name with a _data suffix.
class TestClipboardWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newTextIsConvertedAsPlainTextOnly_data();
    void newTextIsConvertedAsPlainTextOnly();
    void ownResultIsLeftAlone();
    void noTextOrUnreadableClipboardIsSkipped_data();
    void noTextOrUnreadableClipboardIsSkipped();
    void emptyTextWaitsForAFirstConversion();
    void choosingAConversionReconvertsAndIsRemembered();
    void choiceHoldsWhenSettingsCannotBeWritten();
    void noButtonOnKeepsTheConversion();
    void hungOwnerCostsOneWait();
    void fileCopyIsLeftAlone_data();
    void fileCopyIsLeftAlone();
    void helpTextExamplesAreWhatTheConversionsDo();
};

// Each row gives the conversion number handed to clipboardTick, the copied text and the expected
// plain result; the rows fix the numbering: 0 keeps the characters, 1 lower, 2 upper, 3 sentence,
// 4 title and 5 toggle case.
void TestClipboardWatcher::newTextIsConvertedAsPlainTextOnly_data() {
    QTest::addColumn<int>("conversion");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("result");
    QTest::newRow("formatting removed, characters kept") << 0 << u"Arial, 14 pt"_s << u"Arial, 14 pt"_s;
    QTest::newRow("lower case") << 1 << u"ЖИЛИ у Бабуси"_s << u"жили у бабуси"_s;
    QTest::newRow("upper case") << 2 << u"два весёлых гуся"_s << u"ДВА ВЕСЁЛЫХ ГУСЯ"_s;
    // Sentence case starts each line with a capital and lowers the rest, so "ктО" after the CR LF
    // becomes "Кто" while the line break itself is kept.
    QTest::newRow("sentence case, several lines")
        << 3 << u"тут и сказке конец.\r\nктО не слушал"_s << u"Тут и сказке конец.\r\nКто не слушал"_s;
    QTest::newRow("title case") << 4 << u"начинать с прописных"_s << u"Начинать С Прописных"_s;
    QTest::newRow("toggle case") << 5 << u"Олег Попов - Солнечный клоун"_s << u"оЛЕГ пОПОВ - сОЛНЕЧНЫЙ КЛОУН"_s;
    // A text the conversion leaves as it is still loses its formatting once.
    QTest::newRow("already lower case") << 1 << u"уже строчные"_s << u"уже строчные"_s;
}

void TestClipboardWatcher::newTextIsConvertedAsPlainTextOnly() {
    QFETCH(int, conversion);
    QFETCH(QString, copied);
    QFETCH(QString, result);
    MainState state = freshState();
    MemoryClipboard clipboard;
    clipboard.setFormat(u"image/png"_s, "\x89PNG");
    copyRich(clipboard, copied);

    // The conversion given to a converting tick is also stored in state.caseMode, checked on the
    // next line.
    QCOMPARE(clipboardTick(state, clipboard, conversion), TickOutcome::Converted);
    QCOMPARE(int(state.caseMode), conversion);
    // clipboardText keeps the text as copied, while lastConvertedText keeps what was written back;
    // later ticks compare the clipboard against the latter.
    QCOMPARE(state.clipboardText, copied);
    QCOMPARE(state.lastConvertedText, result);
    // After the write no format but plain text is left, holding only the result.
    QCOMPARE(clipboard.formats().keys(), QStringList{kPlain});
    QCOMPARE(clipboard.plainText(), std::optional<QString>(result));
}

// Toggle case would flip the text back and forth every second if the tick
// did not know its own result.
void TestClipboardWatcher::ownResultIsLeftAlone() {
    MainState state = freshState();
    MemoryClipboard clipboard;
    copyRich(clipboard, u"Олег Попов"_s);
    QCOMPARE(clipboardTick(state, clipboard, 5), TickOutcome::Converted);
    const int writes = clipboard.writeCount();

    // Read back once after the write, then not asked until something changes.
    QCOMPARE(clipboardTick(state, clipboard, 5), TickOutcome::OwnResult);
    const int asks = clipboard.askCount();
    // With no change since the last read, a tick neither asks the clipboard nor writes, so
    // askCount and writeCount stay where they were.
    QCOMPARE(clipboardTick(state, clipboard, 5), TickOutcome::Unchanged);
    QCOMPARE(clipboardTick(state, clipboard, 5), TickOutcome::Unchanged);
    QCOMPARE(clipboard.askCount(), asks);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"оЛЕГ пОПОВ"_s));
    QCOMPARE(clipboard.writeCount(), writes);

    // Copied again from the document it was pasted into, formats and all.
    copyRich(clipboard, u"оЛЕГ пОПОВ"_s);
    const int writesAfterCopy = clipboard.writeCount();
    // The copied text equals lastConvertedText, so it counts as the converter's own even with html
    // and rtf beside it, and those formats are left in place.
    QCOMPARE(clipboardTick(state, clipboard, 5), TickOutcome::OwnResult);
    QCOMPARE(clipboard.writeCount(), writesAfterCopy);
    QVERIFY(clipboard.formats().contains(u"text/html"_s));

    // Something else copied later is converted again.
    copyRich(clipboard, u"Солнечный клоун"_s);
    QCOMPARE(clipboardTick(state, clipboard, 5), TickOutcome::Converted);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"сОЛНЕЧНЫЙ КЛОУН"_s));
}

void TestClipboardWatcher::noTextOrUnreadableClipboardIsSkipped_data() {
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<TickOutcome>("outcome");
    // A picture alone gives NoText; text whose clipboard refuses reading via setReadable(false)
    // gives Unreadable.
    QTest::newRow("a picture, no text") << true << true << TickOutcome::NoText;
    QTest::newRow("text held by another program") << false << false << TickOutcome::Unreadable;
}

void TestClipboardWatcher::noTextOrUnreadableClipboardIsSkipped() {
    QFETCH(bool, picture);
    QFETCH(bool, readable);
    QFETCH(TickOutcome, outcome);
    MainState state = freshState();
    MemoryClipboard clipboard;
    copyRich(clipboard, u"первый"_s);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);

    if (picture) {
        clipboard.clear();
        clipboard.setFormat(u"image/png"_s, "\x89PNG");
    } else {
        copyRich(clipboard, u"второй"_s);
    }
    clipboard.setReadable(readable);
    const auto before = clipboard.formats();
    const int writes = clipboard.writeCount();
    QCOMPARE(clipboardTick(state, clipboard, 1), outcome);
    QCOMPARE(clipboard.formats(), before);
    QCOMPARE(clipboard.writeCount(), writes);
    QCOMPARE(state.clipboardText, u"первый"_s);
    QCOMPARE(state.lastConvertedText, u"ПЕРВЫЙ"_s);
    // caseMode stays 2 although this tick was given 1: in these tests a given conversion takes
    // hold only on a tick that converts.
    QCOMPARE(int(state.caseMode), 2);

    // The next plain text that can be read is converted as usual.
    clipboard.setReadable(true);
    copyRich(clipboard, u"Третий"_s);
    QCOMPARE(clipboardTick(state, clipboard, 1), TickOutcome::Converted);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"третий"_s));
}

void TestClipboardWatcher::emptyTextWaitsForAFirstConversion() {
    MainState state = freshState();
    MemoryClipboard clipboard;
    copyRich(clipboard, QString());
    // A fresh state's lastConvertedText equals the empty copy, so it counts as own text and all
    // three formats stay.
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::OwnResult);
    QCOMPARE(clipboard.formats().size(), 3);

    // After a conversion, an empty copy is new text and is written back plain.
    copyRich(clipboard, u"текст"_s);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);
    copyRich(clipboard, QString());
    // lastConvertedText is now "ТЕКСТ", so the empty copy differs, is written back plain and
    // becomes the new lastConvertedText.
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);
    QCOMPARE(clipboard.formats().keys(), QStringList{kPlain});
    QCOMPARE(state.lastConvertedText, QString());
}

void TestClipboardWatcher::choosingAConversionReconvertsAndIsRemembered() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MainState state = freshState(dir.path());
    MemoryClipboard clipboard;
    copyRich(clipboard, u"Весёлых гусей"_s);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"ВЕСЁЛЫХ ГУСЕЙ"_s));

    // The returned fileio::Error tests false on success; the choice sets caseMode, clears
    // lastConvertedText and writes the settings file, which a second state then reads back as 1.
    QVERIFY(!chooseConversion(state, 1));
    QCOMPARE(int(state.caseMode), 1);
    QCOMPARE(state.lastConvertedText, QString());
    MainState stored = freshState(dir.path());
    QCOMPARE(readSettings(stored), SettingsReadResult::Done);
    QCOMPARE(int(stored.caseMode), 1);

    // The previous result, still on the clipboard, is lowered at the next tick.
    QCOMPARE(clipboardTick(state, clipboard, 1), TickOutcome::Converted);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"весёлых гусей"_s));
    QCOMPARE(clipboardTick(state, clipboard, 1), TickOutcome::OwnResult);

    // Choosing the conversion already chosen still rewrites the file.
    QVERIFY(QFile::remove(state.settingsPath));
    // The file was deleted just before, so its reappearance shows the write happens even when the
    // conversion is unchanged.
    QVERIFY(!chooseConversion(state, 1));
    QVERIFY(QFile::exists(state.settingsPath));
}

void TestClipboardWatcher::choiceHoldsWhenSettingsCannotBeWritten() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The settings root is a directory that does not exist, so writing fails; the error tests true
    // and carries a reason, yet caseMode and the cleared lastConvertedText still take effect.
    MainState state = freshState(dir.filePath(u"missing"_s));
    state.lastConvertedText = u"ПРЕЖНИЙ"_s;
    const fileio::Error e = chooseConversion(state, 4);
    QVERIFY(e);
    QVERIFY(!e.reason.isEmpty());
    QCOMPARE(int(state.caseMode), 4);
    QCOMPARE(state.lastConvertedText, QString());
}

void TestClipboardWatcher::noButtonOnKeepsTheConversion() {
    MainState state = freshState();
    // With -1 passed to the tick, the conversion already in caseMode, here upper case, is used.
    state.caseMode = 2;
    MemoryClipboard clipboard;
    copyRich(clipboard, u"тихо"_s);
    QCOMPARE(clipboardTick(state, clipboard, -1), TickOutcome::Converted);
    QCOMPARE(int(state.caseMode), 2);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"ТИХО"_s));
}

// A program that owns the clipboard and never answers is asked once; after
// that no tick asks it again, not even when a conversion is chosen or the
// mode entered anew, until another program copies something.
void TestClipboardWatcher::hungOwnerCostsOneWait() {
    MainState state = freshState();
    MemoryClipboard clipboard;
    copyRich(clipboard, u"первый"_s);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);

    copyRich(clipboard, u"зависший"_s);
    // From here the clipboard owner does not answer; the next tick asks once and reports NoAnswer.
    clipboard.setAnswering(false);
    const int asks = clipboard.askCount();
    const int writes = clipboard.writeCount();
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::NoAnswer);
    for (int tick = 0; tick < 5; ++tick)
        QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Unchanged);
    clipboard.lookAgain();
    QCOMPARE(clipboardTick(state, clipboard, 1), TickOutcome::Unchanged);
    // The single extra ask is the NoAnswer tick; the five ticks after it, lookAgain and the tick
    // with conversion 1 added none.
    QCOMPARE(clipboard.askCount(), asks + 1);
    QCOMPARE(clipboard.writeCount(), writes);
    QCOMPARE(state.lastConvertedText, u"ПЕРВЫЙ"_s);

    // Another program copies: the new owner is asked and answers.
    clipboard.setAnswering(true);
    // A new copy counts as a change, so the tick asks the owner again, now answering, and converts
    // with conversion 1.
    copyRich(clipboard, u"Второй"_s);
    QCOMPARE(clipboardTick(state, clipboard, 1), TickOutcome::Converted);
    QCOMPARE(clipboard.plainText(), std::optional<QString>(u"второй"_s));
}

// Files copied in a file manager come with their names as text too; the
// clipboard stays as it is, whichever of the file-list formats it holds.
void TestClipboardWatcher::fileCopyIsLeftAlone_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data");
    // Each row adds one file-list format beside plain text holding a file URL; whichever it is,
    // the tick reports FileCopy and the next tick Unchanged.
    QTest::newRow("uri list") << u"text/uri-list"_s << QByteArray("file:///srv/site/index.htm\r\n");
    QTest::newRow("Mozilla url") << u"text/x-moz-url"_s << QByteArray("f\0i\0l\0e\0");
    QTest::newRow("GNOME files") << u"x-special/gnome-copied-files"_s
                                 << QByteArray("copy\nfile:///srv/site/index.htm");
    QTest::newRow("KDE cut") << u"application/x-kde-cutselection"_s << QByteArray("1");
}

void TestClipboardWatcher::fileCopyIsLeftAlone() {
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    MainState state = freshState();
    MemoryClipboard clipboard;
    clipboard.setFormat(format, data);
    clipboard.setFormat(kPlain, "file:///srv/site/index.htm");
    const auto before = clipboard.formats();
    const int writes = clipboard.writeCount();
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::FileCopy);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Unchanged);
    QCOMPARE(clipboard.formats(), before);
    QCOMPARE(clipboard.writeCount(), writes);
    // Nothing is recorded as converted, so lastConvertedText stays empty.
    QCOMPARE(state.lastConvertedText, QString());
}

// The help text shows two examples; they must be what the conversions give.
void TestClipboardWatcher::helpTextExamplesAreWhatTheConversionsDo() {
    const QString help = caseModeHelpText();
    QVERIFY(help.endsWith(u"\r\n"_s));
    // The pattern finds a line feed without a carriage return before it, or a carriage return
    // without a line feed after it, so every line break in the help text must be CR LF.
    QVERIFY(!help.contains(QRegularExpression(u"[^\\r]\\n|\\r(?!\\n)"_s)));

    // Each match captures an example's source and result in quotes; if the help wording drifts
    // from this phrase, fewer than two pairs are found and the count check fails.
    const QRegularExpression example(u"исходный текст \"([^\"]+)\" превратится в \"([^\"]+)\""_s);
    const MainState state = freshState();
    QList<std::pair<QString, QString>> pairs;
    for (auto it = example.globalMatch(help); it.hasNext();) {
        const auto m = it.next();
        pairs.append({m.captured(1), m.captured(2)});
    }
    QCOMPARE(pairs.size(), 2);
    // The first example is checked against sentence case and the second against toggle case, both
    // with the alphabets applyDefaults put in the state.
    QCOMPARE(
        convertCase(pairs[0].first, CaseConversion::SentenceCase, state.letterAlphabet, state.upperAlphabet),
        pairs[0].second);
    QCOMPARE(convertCase(pairs[1].first, CaseConversion::ToggleCase, state.letterAlphabet, state.upperAlphabet),
             pairs[1].second);
}

// Runs the tests under a non-GUI application object, which is enough because every clipboard here
// is the memory one.
QTEST_GUILESS_MAIN(TestClipboardWatcher)
#include "test_clipboardwatcher.moc"
