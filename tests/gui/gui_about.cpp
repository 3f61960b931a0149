// The About window through the help button: one window only, beside a main
// window that stays usable, in its two heights.

#include "guitest.h"

#include "about/about.h"
#include "about/linklabel.h"
#include "app/form1.h"
#include "common/twips.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

QList<about*> aboutWindowsShown() {
    QList<about*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<about*>(w); a && a->isVisible())
            shown.append(a);
    return shown;
}

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

}  // namespace

class AboutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpButtonShowsOneWindow();
    void twoHeights_data();
    void twoHeights();
    void escCloses_data();
    void escCloses();
    void logoIsTheProgramsIcon();
};

void AboutTest::helpButtonShowsOneWindow() {
    TempHome home;
    FakeServices services;
    Form1 form(services);
    form.load();
    form.show();
    QVERIFY(!form.aboutWindow());
    click(form.Command1);
    about* first = form.aboutWindow();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    QVERIFY(!first->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(first->size(), QSize(px(11235), about::shortHeight()));
    QVERIFY(first->Text1->isHidden() && first->Text2->isHidden());

    // The main window stays usable while it is open.
    clickMode(form, 4);
    QCOMPARE(form.state.currentMode, Mode::FindText);
    click(form.Command1);
    QCOMPARE(form.aboutWindow(), first);
    QCOMPARE(aboutWindowsShown(), QList<about*>{first});

    // Closed, the next press builds it anew in its first height.
    click(first->Label4);
    first->close();
    QTRY_VERIFY(!form.aboutWindow());
    click(form.Command1);
    QVERIFY(form.aboutWindow());
    QCOMPARE(form.aboutWindow()->height(), about::shortHeight());
    QCOMPARE(aboutWindowsShown().size(), 1);
    QVERIFY(services.messages.isEmpty());
}

void AboutTest::twoHeights_data() {
    QTest::addColumn<QString>("links");  // 4: Label4 (licence), 6: Label6 (other programs)
    QTest::addColumn<bool>("text1Shown");
    QTest::addColumn<bool>("text2Shown");
    QTest::newRow("licence") << u"4"_s << false << true;
    QTest::newRow("other programs") << u"6"_s << true << false;
    QTest::newRow("licence, then other programs") << u"46"_s << true << false;
    QTest::newRow("other programs, then licence") << u"64"_s << false << true;
}

// The two links grow the window to its second height and swap the texts
// below the first one.
void AboutTest::twoHeights() {
    QFETCH(QString, links);
    QFETCH(bool, text1Shown);
    QFETCH(bool, text2Shown);
    TempHome home;
    FakeServices services;
    Form1 form(services);
    form.load();
    form.show();
    click(form.Command1);
    about* w = form.aboutWindow();
    for (QChar c : links)
        click(c == u'4' ? w->Label4 : w->Label6);
    QCOMPARE(w->size(), QSize(px(11235), about::tallHeight()));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->Text1->isVisible(), text1Shown);
    QCOMPARE(w->Text2->isVisible(), text2Shown);
    // Pressing the help button again keeps the window as it is.
    click(form.Command1);
    QCOMPARE(form.aboutWindow(), w);
    QCOMPARE(w->height(), about::tallHeight());
    QVERIFY(form.close());
    QVERIFY(!w->isVisible());
}

// Esc closes it, as any dialog, wherever the focus is in it; the main
// window stays.
void AboutTest::escCloses_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("the window") << u"about"_s;
    QTest::newRow("the description") << u"Text3"_s;
    QTest::newRow("the licence") << u"Text2"_s;
}

void AboutTest::escCloses() {
    QFETCH(QString, focus);
    TempHome home;
    FakeServices services;
    Form1 form(services);
    form.load();
    form.show();
    click(form.Command1);
    about* w = form.aboutWindow();
    click(w->Label4);  // the licence shown
    QWidget* at = focus == u"about"_s ? static_cast<QWidget*>(w) : w->findChild<QWidget*>(focus);
    QVERIFY(at);
    at->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(at, Qt::Key_Escape);
    QTRY_VERIFY(!form.aboutWindow());
    QVERIFY(form.isVisible());
}

// The logo is the icon of the title bar and the menu, drawn at its size.
void AboutTest::logoIsTheProgramsIcon() {
    TempHome home;
    FakeServices services;
    Form1 form(services);
    click(form.Command1);
    const QPixmap logo = form.aboutWindow()->Picture2->pixmap();
    const QSize size(px(1440), px(1440));
    QCOMPARE(logo.size(), size);
    QCOMPARE(logo.toImage(), form.windowIcon().pixmap(size).toImage());
    QCOMPARE(form.windowIcon().availableSizes(), (QList<QSize>{QSize(64, 64), QSize(128, 128)}));
}

QTEST_MAIN(AboutTest)
#include "gui_about.moc"
