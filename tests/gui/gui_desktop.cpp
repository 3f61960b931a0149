// What a desktop user meets beyond the layout: the window's icon, Qt's own
// dialogs in Russian, the order in which Tab visits the controls of every
// mode, and the shortcuts of the main actions.

#include "guitest.h"

#include "app/controls.h"
#include "app/desktop.h"
#include "app/form1.h"
#include "app/services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

struct Fixture : SiteWindow {
    Fixture() : SiteWindow(named({u"a.htm"_s, u"b.html"_s})) { form.activateWindow(); }
};

// Where the user can see a control: shown, enabled, and what lies on top at
// its centre is the control itself.
bool inSight(Form1& form, QWidget* w) {
    const QPoint centre = w->mapTo(&form, w->rect().center());
    const QWidget* top = form.childAt(centre);
    return w->isVisible() && w->isEnabled() && (top == w || w->isAncestorOf(top));
}

// The controls that Tab visits from the first mode button, one full round.
QStringList tabRound(Form1& form, Qt::KeyboardModifiers modifiers) {
    form.Option1[0]->setFocus(Qt::OtherFocusReason);
    QStringList names;
    for (int i = 0; i < 60; ++i) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            break;
        if (!inSight(form, w))
            names << u"UNSEEN:"_s + w->objectName();
        else
            names << w->objectName();
        QTest::keyClick(w, Qt::Key_Tab, modifiers);
        if (QApplication::focusWidget() == form.Option1[0])
            break;
    }
    return names;
}

QStringList modeButtons() {
    QStringList names;
    for (int k = 0; k < kModeCount; ++k)
        names << u"Option1_"_s + QString::number(k);
    return names;
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowHasItsIcon();
    void qtDialogsSpeakRussian();
    void tabFollowsTheEyeInEveryMode_data();
    void tabFollowsTheEyeInEveryMode();
    void focusLeavesTheBoxThatAModeCovers();
    void ctrlTabTypesATab();
    void shortcuts_data();
    void shortcuts();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void recentFolderFromTheKeyboard_data();
    void recentFolderFromTheKeyboard();
};

void DesktopTest::windowHasItsIcon() {
    TempHome home;
    FakeServices services;
    Form1 form(services);
    QVERIFY(QFile::exists(u":/verdaks/verdaks.png"_s));
    QVERIFY(!form.windowIcon().pixmap(32, 32).isNull());
}

void DesktopTest::qtDialogsSpeakRussian() {
    // Whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY(installQtTranslation(*qApp));
    QLocale::setDefault(QLocale::c());

    // The real folder dialog, looked at while it is open.
    QString title;
    QStringList buttons;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() && !b->text().isEmpty())
                buttons << b->text();
        dialog->reject();
    });
    poll.start(10);
    DesktopServices services;
    TempHome home;
    QCOMPARE(services.chooseFolder(nullptr, home.path()), QString());
    QCOMPARE(title, u"Выбор папки"_s);
    QVERIFY2(buttons.contains(u"Отмена"_s), qPrintable(buttons.join(u'|')));
    QVERIFY2(buttons.contains(u"&Выбрать"_s), qPrintable(buttons.join(u'|')));
}

void DesktopTest::tabFollowsTheEyeInEveryMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("left");  // between the mode buttons and the lists

    const QStringList both = {u"Text1"_s, u"Text2"_s};
    const QStringList large = {u"Text2"_s};
    QTest::newRow("replace") << 0 << both;
    QTest::newRow("insert at start") << 1 << large;
    QTest::newRow("insert at end") << 2 << large;
    QTest::newRow("delete") << 3 << large;
    QTest::newRow("find") << 4 << large;
    QTest::newRow("file names") << 5 << large;
    QTest::newRow("links") << 6 << large;
    QTest::newRow("site map") << 7 << QStringList{u"Text5"_s, u"Option3_0"_s, u"Text1"_s, u"Text2"_s};
    QTest::newRow("case") << 8 << QStringList{u"Option2_0"_s, u"Text4"_s};
}

void DesktopTest::tabFollowsTheEyeInEveryMode() {
    QFETCH(int, mode);
    QFETCH(QStringList, left);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    clickMode(f.form, mode);

    QStringList expected = modeButtons();
    if (mode != int(Mode::ChangeCase))  // the recent folders lie under the converter
        expected += {u"Label12_0"_s, u"Label12_1"_s, u"Label12_2"_s, u"Label12_3"_s};
    expected += left;
    if (mode != int(Mode::ChangeCase))
        expected += {u"File1"_s,    u"File2_"_s + QString::number(mode),
                     u"Combo1"_s,   u"Command4"_s,
                     u"Command2"_s, u"Command1"_s,
                     u"Command3"_s, u"Command6"_s,
                     u"Command5"_s, u"Check1"_s};
    // The preview button comes first in the bottom row; greyed in a find.
    if (writesOutput(Mode(mode)))
        expected.insert(expected.size() - 1, u"Command8"_s);
    // The row below the bottom row, left to right: the link check (in every
    // mode but the converter), then the match rule's ticks where they apply.
    if (mode != int(Mode::ChangeCase))
        expected += u"Command9"_s;
    if (takesMatchRule(Mode(mode)))
        expected += {u"Check2"_s, u"Check3"_s};
    // Tab in a text box moves on too, so the round reaches every box.
    QCOMPARE(tabRound(f.form, Qt::NoModifier).join(u' '), expected.join(u' '));
    QStringList back = tabRound(f.form, Qt::ShiftModifier);
    std::reverse(back.begin() + 1, back.end());
    QCOMPARE(back.join(u' '), expected.join(u' '));
}

void DesktopTest::focusLeavesTheBoxThatAModeCovers() {
    // In modes 1 to 6 Text1 lies under the large Text2: typing must not go
    // into it unseen, whichever way the mode was chosen.
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(QApplication::focusWidget(), f.form.Text1);  // where the cursor starts
    QTest::keyClick(f.form.Text1, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(f.form.state.currentMode, Mode::InsertAtStart);
    QCOMPARE(QApplication::focusWidget(), f.form.Text2);
    typeText(QApplication::focusWidget(), u"видно"_s);
    QCOMPARE(f.form.Text2->toPlainText(), u"видно"_s);
    QCOMPARE(f.form.Text1->toPlainText(), QString());
}

void DesktopTest::ctrlTabTypesATab() {
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    for (QPlainTextEdit* box : {f.form.Text1, f.form.Text2}) {
        box->setFocus(Qt::OtherFocusReason);
        typeText(box, u"a"_s);
        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        typeText(box, u"b"_s);
        QCOMPARE(box->toPlainText(), u"a\tb"_s);
        QCOMPARE(QApplication::focusWidget(), box);
    }
    // The help of the converter is only read.
    clickMode(f.form, int(Mode::ChangeCase));
    const QString help = f.form.Text4->toPlainText();
    f.form.Text4->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f.form.Text4, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.form.Text4->toPlainText(), help);
}

void DesktopTest::shortcuts_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");  // what it does; empty: nothing

    const QKeySequence open(Qt::CTRL | Qt::Key_O), output(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
        run(Qt::CTRL | Qt::Key_Return);
    QTest::newRow("mode 9") << 0 << QKeySequence(Qt::CTRL | Qt::Key_9) << u"mode 8"_s;
    QTest::newRow("mode 1") << 8 << QKeySequence(Qt::CTRL | Qt::Key_1) << u"mode 0"_s;
    QTest::newRow("source folder") << 0 << open << u"folder dialog"_s;
    QTest::newRow("output folder") << 0 << output << u"folder dialog"_s;
    QTest::newRow("output folder while find writes none") << 4 << output << QString();
    QTest::newRow("source folder under the converter") << 8 << open << QString();
    QTest::newRow("process") << 0 << run << u"run pressed"_s;
    QTest::newRow("process, keypad Enter") << 3 << QKeySequence(Qt::CTRL | Qt::Key_Enter) << u"run pressed"_s;
    QTest::newRow("process in the converter") << 8 << run << QString();
    QTest::newRow("refresh") << 0 << QKeySequence(Qt::Key_F5) << u"lists flash"_s;
    QTest::newRow("refresh in the converter") << 8 << QKeySequence(Qt::Key_F5) << QString();
    QTest::newRow("process from the site address") << 7 << run << u"run pressed"_s;
    QTest::newRow("save from the site address") << 7 << QKeySequence(Qt::CTRL | Qt::Key_S) << u"message"_s;
    QTest::newRow("help") << 2 << QKeySequence(Qt::Key_F1) << u"about"_s;
    QTest::newRow("save") << 4 << QKeySequence(Qt::CTRL | Qt::Key_S) << u"message"_s;
}

void DesktopTest::shortcuts() {
    QFETCH(int, mode);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    clickMode(f.form, mode);
    // Typed where the user types: the shortcuts work from the boxes too.
    QWidget* at = mode == int(Mode::ChangeCase) ? static_cast<QWidget*>(f.form.Text4)
                  : mode == int(Mode::SiteMap)  ? static_cast<QWidget*>(f.form.Text5)
                                                : static_cast<QWidget*>(f.form.Text2);
    at->setFocus(Qt::OtherFocusReason);
    const auto text = [at] {
        auto* box = qobject_cast<QPlainTextEdit*>(at);
        return box ? box->toPlainText() : qobject_cast<QLineEdit*>(at)->text();
    };
    const QString typed = text();
    const int calls = f.services.folderCalls;
    const qsizetype messages = f.services.messages.size();

    QTest::keySequence(at, keys);

    QStringList seen;
    if (int(f.form.state.currentMode) != mode)
        seen << u"mode "_s + QString::number(int(f.form.state.currentMode));
    if (f.services.folderCalls != calls)
        seen << u"folder dialog"_s;
    if (!f.form.Command2->isEnabled())
        seen << u"run pressed"_s;
    if (f.form.Timer4->isActive())
        seen << u"lists flash"_s;
    if (f.form.aboutWindow())
        seen << u"about"_s;
    if (f.services.messages.size() != messages)
        seen << u"message"_s;
    QCOMPARE(seen.join(u", "_s), effect);
    if (int(f.form.state.currentMode) == mode)
        QCOMPARE(text(), typed);  // the keys typed nothing into the box
    f.form.Timer1->stop();
}

// Enter and Return press the focused button as Space does; in the text
// boxes they still break the line.
void DesktopTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    QTest::newRow("help, Return") << u"Command1"_s << int(Qt::Key_Return) << u"about"_s;
    QTest::newRow("help, keypad Enter") << u"Command1"_s << int(Qt::Key_Enter) << u"about"_s;
    QTest::newRow("refresh") << u"Command3"_s << int(Qt::Key_Return) << u"lists flash"_s;
    QTest::newRow("process") << u"Command2"_s << int(Qt::Key_Return) << u"run pressed"_s;
    QTest::newRow("save") << u"Command5"_s << int(Qt::Key_Return) << u"message"_s;
    QTest::newRow("preview") << u"Command8"_s << int(Qt::Key_Return) << u"message"_s;
    QTest::newRow("text box breaks the line") << u"Text2"_s << int(Qt::Key_Return) << u"new line"_s;
}

void DesktopTest::enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, effect);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    auto* target = f.form.findChild<QWidget*>(button);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    const qsizetype messages = f.services.messages.size();
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QStringList seen;
    if (!f.form.Command2->isEnabled())
        seen << u"run pressed"_s;
    if (f.form.Timer4->isActive())
        seen << u"lists flash"_s;
    if (f.form.aboutWindow())
        seen << u"about"_s;
    if (f.services.messages.size() != messages)  // a preview without a text says so
        seen << u"message"_s;
    if (f.form.Text2->toPlainText().contains(u'\n'))
        seen << u"new line"_s;
    QCOMPARE(seen.join(u", "_s), effect);
    f.form.Timer1->stop();
}

// The recent folders: reached with Tab, taken with Enter, Return or Space
// as a click takes them; held during a run like a click.
void DesktopTest::recentFolderFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void DesktopTest::recentFolderFromTheKeyboard() {
    QFETCH(int, key);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    const QString first = f.site;
    f.chooseSource(f.home.makeFolder(u"other"_s, {u"x.htm"_s}).chopped(1));
    QCOMPARE(f.form.state.recentFolders[1], first);
    f.form.Option1[kModeCount - 1]->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f.form.Option1[kModeCount - 1], Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.form.Label12[1]);
    QVERIFY(!f.form.Label12[1]->grab().isNull());  // draws its focus
    const Qt::KeyboardModifiers keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(f.form.Label12[1], Qt::Key(key), keypad);
    QCOMPARE(f.form.state.sourceFolder, first);
    QCOMPARE(f.form.Label2->text(), first);

    // During a run the keys are held as the clicks are.
    f.form.lists.file1.selectAll();
    typeText(f.form.Text1, u"a"_s);
    QTest::mouseClick(f.form.Command2, Qt::LeftButton);
    QTest::keyClick(f.form.Label12[0], Qt::Key(key), keypad);
    QCOMPARE(f.form.state.sourceFolder, first);
    QVERIFY(runEnds(f.form));
}

QTEST_MAIN(DesktopTest)
#include "gui_desktop.moc"
