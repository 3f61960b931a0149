// The two text boxes with long lines: a line longer than a row is shown in
// rows and is one line again wherever its text leaves the box (the run, a
// mode switch, a copy); Return, Backspace, Delete, paste and undo keep the
// text what the user sees it to be. And a paste of 10 MB on one line leaves
// the window answering: the test prints how long the event loop took to come
// back (it asserts no time).

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// A line of n characters that tells its positions apart.
QString longLine(qsizetype n) {
    QString line(n, u'x');
    for (qsizetype i = 0; i < n; i += 10)
        line[i] = QChar(u'0' + int(i / 10 % 10));
    return line;
}

struct Box : QObject {
    TempHome home;
    FakeServices services;
    Form1 form{services};
    Box() {
        form.load();
        form.show();
    }
    QPlainTextEdit* box() const { return form.Text1; }
    void put(const QString& text) { setBoxText(box(), text); }
    QString text() const { return boxText(box()); }
    void cursorAt(int position) {
        QTextCursor c = box()->textCursor();
        c.setPosition(position);
        box()->setTextCursor(c);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(box(), key, modifiers);
    }
};

// Milliseconds until a zero-time timer comes back through the event loop.
double roundTripMs() {
    QElapsedTimer clock;
    clock.start();
    bool back = false;
    QTimer::singleShot(0, [&] { back = true; });
    while (!back)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

class TextBoxesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsOfALongLine();
    void editsAtTheEdgeOfARow_data();
    void editsAtTheEdgeOfARow();
    void copyJoinsTheRows();
    void undoKeepsTheRows();
    void pasteOfTenMegabytesOnOneLine_data();
    void pasteOfTenMegabytesOnOneLine();
};

// Shown in rows of kBoxRowLength characters, taken back whole with the line
// breaks as they were; a surrogate pair is never cut in two.
void TextBoxesTest::rowsOfALongLine() {
    Box b;
    const QString pair = u"\U0001F600"_s;
    const QString line = longLine(kBoxRowLength - 1) + pair + longLine(2 * kBoxRowLength);
    const QString text = u"first\r\n"_s + line + u"\r\nlast\r\n"_s + longLine(kBoxRowLength + 1);
    b.put(text);
    QCOMPARE(b.text(), text);
    QCOMPARE(b.box()->blockCount(), 1 + 4 + 1 + 2);
    for (QTextBlock block = b.box()->document()->begin(); block.isValid(); block = block.next())
        QVERIFY(block.length() - 1 <= kBoxRowLength);
    QCOMPARE(b.box()->document()->findBlockByNumber(1).text().size(), kBoxRowLength - 1);
    // The old rules stand: lone CR and LF are line breaks, short lines stay whole.
    b.put(u"a\rb\nc"_s);
    QCOMPARE(b.text(), u"a\r\nb\r\nc"_s);
    QCOMPARE(b.box()->blockCount(), 3);
}

// What a user does where two rows of one line meet; the expected text is
// the line with the edit applied at the position the user sees.
void TextBoxesTest::editsAtTheEdgeOfARow_data() {
    QTest::addColumn<int>("position");  // in the box's document
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    const int n = kBoxRowLength;
    const QString line = longLine(2 * n + 5);
    // Position n + 1 is the start of the second row (one block separator).
    QTest::newRow("Return at the start of a row breaks the line there")
        << n + 1 << int(Qt::Key_Return) << line.left(n) + u"\r\n"_s + line.mid(n);
    QTest::newRow("Return inside a row breaks the line there")
        << n + 1 + 7 << int(Qt::Key_Return) << line.left(n + 7) + u"\r\n"_s + line.mid(n + 7);
    QTest::newRow("Backspace at the start of a row takes the character before")
        << n + 1 << int(Qt::Key_Backspace) << line.left(n - 1) + line.mid(n);
    QTest::newRow("Delete at the end of a row takes the character after")
        << n << int(Qt::Key_Delete) << line.left(n) + line.mid(n + 1);
    QTest::newRow("a key typed at the start of a row")
        << n + 1 << int(Qt::Key_Y) << line.left(n) + u"y"_s + line.mid(n);
}

void TextBoxesTest::editsAtTheEdgeOfARow() {
    QFETCH(int, position);
    QFETCH(int, key);
    QFETCH(QString, expected);
    Box b;
    b.put(longLine(2 * kBoxRowLength + 5));
    b.cursorAt(position);
    if (key == Qt::Key_Y)
        typeText(b.box(), u"y"_s);
    else
        b.key(Qt::Key(key));
    QCOMPARE(b.text(), expected);
    // What the run would take, also after a mode switch there and back.
    clickMode(b.form, 3);
    clickMode(b.form, 0);
    QCOMPARE(b.text(), expected);
}

// A copy or cut across rows gives the characters without row breaks; a
// paste of a long line in the middle of a row puts it exactly there.
void TextBoxesTest::copyJoinsTheRows() {
    Box b;
    const QString line = longLine(3 * kBoxRowLength);
    b.put(u"top\r\n"_s + line);
    QTextCursor c = b.box()->textCursor();
    c.setPosition(4 + 500);
    c.setPosition(4 + 2 * (kBoxRowLength + 1) + 10, QTextCursor::KeepAnchor);
    b.box()->setTextCursor(c);
    b.key(Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, line.mid(500, 2 * kBoxRowLength + 10 - 500));
    // Across a real line break the copy keeps it.
    b.box()->selectAll();
    b.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"top\n"_s + line);

    b.put(u"ab"_s);
    b.cursorAt(1);
    QGuiApplication::clipboard()->setText(line + u"\n"_s + line);
    b.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(b.text(), u"a"_s + line + u"\r\n"_s + line + u"b"_s);
    // A cut across the rows takes exactly those characters.
    c = b.box()->textCursor();
    c.setPosition(1);
    c.setPosition(1 + kBoxRowLength + 1 + 1, QTextCursor::KeepAnchor);
    b.box()->setTextCursor(c);
    b.key(Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), line.left(kBoxRowLength + 1));
    QCOMPARE(b.text(), u"a"_s + line.mid(kBoxRowLength + 1) + u"\r\n"_s + line + u"b"_s);
}

// Undo and redo bring back the rows and breaks of the text as it was.
void TextBoxesTest::undoKeepsTheRows() {
    Box b;
    const QString line = longLine(2 * kBoxRowLength + 3);
    b.put(u"a\r\nb"_s);
    b.cursorAt(1);
    QGuiApplication::clipboard()->setText(line);
    b.key(Qt::Key_V, Qt::ControlModifier);
    const QString pasted = u"a"_s + line + u"\r\nb"_s;
    QCOMPARE(b.text(), pasted);
    b.box()->selectAll();
    b.key(Qt::Key_Delete);
    QCOMPARE(b.text(), QString());
    b.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.text(), pasted);
    b.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.text(), u"a\r\nb"_s);
    b.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(b.text(), pasted);
}

void TextBoxesTest::pasteOfTenMegabytesOnOneLine_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("box");
    QTest::newRow("Text1, replace") << 0 << u"Text1"_s;
    QTest::newRow("Text2, find") << 4 << u"Text2"_s;
    QTest::newRow("Text5, site map") << 7 << u"Text5"_s;
}

// The paste arrives whole, the window paints, switches modes and runs with
// it; the round trips are printed for a look, not compared with a time.
void TextBoxesTest::pasteOfTenMegabytesOnOneLine() {
    QFETCH(int, mode);
    QFETCH(QString, box);
    SiteWindow w({{u"a.htm"_s, "abc"}});
    Form1& f = w.form;
    clickMode(f, mode);
    QWidget* target = f.findChild<QWidget*>(box);
    QVERIFY(target);
    const QString line = longLine(10 * 1000 * 1000);
    QGuiApplication::clipboard()->setText(line);
    if (auto* lineBox = qobject_cast<QLineEdit*>(target))
        lineBox->clear();
    target->setFocus();
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    const double paste = double(clock.nsecsElapsed()) / 1e6;
    const double first = roundTripMs();
    const double second = roundTripMs();
    qInfo("%s: paste %.0f ms, event-loop round trips %.0f ms and %.1f ms", qPrintable(box), paste, first,
          second);
    QVERIFY(!f.grab().isNull());

    if (auto* text = qobject_cast<QPlainTextEdit*>(target)) {
        QCOMPARE(boxText(text), line);
        clickMode(f, mode == 0 ? 3 : 0);
        clickMode(f, mode);
        QCOMPARE(boxText(text), line);
        f.lists.file1.selectAll();
        QTest::mouseClick(f.Command2, Qt::LeftButton);
        QVERIFY(QMetaObject::invokeMethod(f.Timer1, "timeout"));
        QVERIFY(runEnds(f));
        QCOMPARE(w.services.messages.size(), 1);
        QVERIFY(w.services.messages[0].text.contains(mode == 0 ? u"изменено файлов -  0"_s
                                                               : u"текст найден в -  0"_s));
    } else {
        // The site address box holds what a line box holds.
        QCOMPARE(qobject_cast<QLineEdit*>(target)->text(),
                 line.left(qobject_cast<QLineEdit*>(target)->maxLength()));
    }
    // The window still answers a click.
    clickMode(f, 3);
    QCOMPARE(f.state.currentMode, Mode::DeleteText);
}

QTEST_MAIN(TextBoxesTest)
#include "gui_textboxes.moc"
