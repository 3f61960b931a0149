// The About window: one window only, its two heights, and its links.

#include "about/about.h"
#include "about/abouttexts.h"
#include "about/linklabel.h"

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

using namespace verdaks;
using namespace Qt::StringLiterals;

namespace {

struct OpenedUrls {
    QList<QUrl> urls;
    // The lambda keeps a pointer to this object, so the OpenedUrls must stay alive as long as a
    // link can be clicked; each click appends its address in order instead of opening it.
    UrlOpener opener() {
        return [this](const QUrl& url) { urls.append(url); };
    }
};

// Only windows that are of the about class and currently shown count, so a closed but not yet
// destroyed window is left out.
QList<about*> visibleAboutWindows() {
    QList<about*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<about*>(w); a && a->isVisible())
            found.append(a);
    return found;
}

// Press and release both land at the label's centre, inside its rect, which is what makes them
// count as a click.
void click(QWidget* label) { QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center()); }

bool reservedHost(const QString& host) {
    static const QRegularExpression reserved(u"(^|\\.)example\\.(com|org|net)$"_s);
    return reserved.match(host.toLower()).hasMatch();
}

}  // namespace

class TestAbout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneWindowOnly();
    void reopensFreshAfterClose();
    void linksSwapTheLowerTexts_data();
    void linksSwapTheLowerTexts();
    void addressLinksOpenTheirAddress_data();
    void addressLinksOpenTheirAddress();
    void everyAddressIsAnExampleDomain();
    void controlsFitTheirFrames();
};

void TestAbout::oneWindowOnly() {
    QWidget owner;
    owner.show();
    AboutHolder holder(&owner);
    about* first = holder.show();
    QVERIFY(first);
    QVERIFY(!first->isModal());
    QVERIFY(owner.isEnabled());
    about* second = holder.show();
    // A second show hands back the window already open rather than building another.
    QCOMPARE(second, first);
    QCOMPARE(visibleAboutWindows().size(), 1);
    QCOMPARE(first->windowTitle(), abouttexts::caption());
    QVERIFY(first->windowTitle().startsWith(u"  "_s));
    // The window offers neither a minimise nor a maximise button.
    QVERIFY(!(first->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    holder.close();
    // The pointer clears only once the close has been processed, so the check polls the event loop
    // rather than testing once.
    QTRY_VERIFY(!holder.window());
}

// After a close the next press builds the window anew, in its first height.
void TestAbout::reopensFreshAfterClose() {
    AboutHolder holder(nullptr, OpenedUrls().opener());
    about* w = holder.show();
    // Label4 switches to the taller height; the window built after the close must not keep it.
    click(w->Label4);
    QCOMPARE(w->height(), about::tallHeight());
    w->close();
    QTRY_VERIFY(!holder.window());
    w = holder.show();
    QCOMPARE(w->height(), about::shortHeight());
    QVERIFY(w->Text1->isHidden());
    QVERIFY(w->Text2->isHidden());
    QCOMPARE(visibleAboutWindows().size(), 1);
    holder.close();
}

void TestAbout::linksSwapTheLowerTexts_data() {
    QTest::addColumn<QString>("clicks");  // 4 for Label4, 6 for Label6
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("text1Shown");
    QTest::addColumn<bool>("text2Shown");
    // The last link pressed decides which lower text shows: "46" ends on Label6 and shows Text1,
    // and a repeated press keeps the same state.
    QTest::newRow("at first") << u""_s << about::shortHeight() << false << false;
    QTest::newRow("licence") << u"4"_s << about::tallHeight() << false << true;
    QTest::newRow("other programs") << u"6"_s << about::tallHeight() << true << false;
    QTest::newRow("licence, then other programs") << u"46"_s << about::tallHeight() << true << false;
    QTest::newRow("other programs, then licence") << u"64"_s << about::tallHeight() << false << true;
    QTest::newRow("licence twice") << u"44"_s << about::tallHeight() << false << true;
}

void TestAbout::linksSwapTheLowerTexts() {
    QFETCH(QString, clicks);
    QFETCH(int, height);
    QFETCH(bool, text1Shown);
    QFETCH(bool, text2Shown);
    OpenedUrls opened;
    about w(nullptr, opened.opener());
    w.show();
    // Clicks follow the string's characters in order, and any character other than '4' means
    // Label6.
    for (QChar c : clicks)
        click(c == u'4' ? w.Label4 : w.Label6);
    QCOMPARE(w.height(), height);
    // Equal minimum and maximum sizes mean the window is fixed at whichever height it has.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.Text1->isVisible(), text1Shown);
    QCOMPARE(w.Text2->isVisible(), text2Shown);
    // These two links only swap texts and never reach the opener.
    QVERIFY(opened.urls.isEmpty());
    // The lower texts lie below the first height and inside the taller one.
    for (QPlainTextEdit* box : {w.Text1, w.Text2}) {
        QVERIFY(box->y() >= about::shortHeight());
        QVERIFY(box->geometry().bottom() < about::tallHeight());
        QVERIFY(!box->toPlainText().isEmpty());
    }
}

void TestAbout::addressLinksOpenTheirAddress_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("support page") << u"Label1"_s << abouttexts::supportPage();
    QTest::newRow("social network") << u"Label2"_s << abouttexts::socialPage();
    QTest::newRow("e-mail") << u"Label9"_s << abouttexts::mailAddress();
    QTest::newRow("maker's programs") << u"Label10"_s << abouttexts::programsPage();
}

void TestAbout::addressLinksOpenTheirAddress() {
    QFETCH(QString, label);
    QFETCH(QUrl, url);
    OpenedUrls opened;
    about w(nullptr, opened.opener());
    w.show();
    // The data row names the label by its object name.
    auto* link = w.findChild<LinkLabel*>(label);
    QVERIFY(link);
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    click(link);
    QCOMPARE(opened.urls, QList<QUrl>{url});
    // Opening an address leaves the window at its first height.
    QCOMPARE(w.height(), about::shortHeight());
    // A press that is dragged off the link is no click.
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    // Released five pixels beyond the bottom-right corner, outside the label, so the count must
    // stay at one.
    QTest::mouseRelease(link, Qt::LeftButton, {}, link->rect().bottomRight() + QPoint(5, 5));
    QCOMPARE(opened.urls.size(), 1);
    if (url.scheme() == u"mailto")
        QVERIFY(reservedHost(url.path().section(u'@', 1)));
    else
        QVERIFY(reservedHost(url.host()));
}

// No real person's site or mailbox: every address in every text of the
// window is on a reserved example domain.
void TestAbout::everyAddressIsAnExampleDomain() {
    about w;
    QStringList texts{w.Text1->toPlainText(), w.Text2->toPlainText(), w.Text3->toPlainText(), w.windowTitle()};
    for (QLabel* label : w.findChildren<QLabel*>())
        texts << label->text() << label->toolTip();
    const QRegularExpression address(u"(?:https?://|www\\.|@)([A-Za-z0-9.-]+\\.[A-Za-z]{2,})"_s);
    int seen = 0;
    for (const QString& text : texts) {
        for (auto it = address.globalMatch(text); it.hasNext();) {
            const QString host = it.next().captured(1);
            QVERIFY2(reservedHost(host), qPrintable(host));
            ++seen;
        }
    }
    // Without this, a window holding no address at all would pass.
    QVERIFY(seen > 0);
}

// With the platform's font, no link or caption is cut off by its frame, the
// links follow the ends of Label5's lines and Label6 covers its second line's
// first words.
void TestAbout::controlsFitTheirFrames() {
    about w;
    w.show();
    for (QGroupBox* frame : {w.Frame1, w.Frame2})
        for (QLabel* label : frame->findChildren<QLabel*>())
            QVERIFY2(frame->contentsRect().contains(label->geometry()), qPrintable(label->objectName()));
    for (QWidget* child : {static_cast<QWidget*>(w.Frame1), static_cast<QWidget*>(w.Frame2),
                           static_cast<QWidget*>(w.Text3), static_cast<QWidget*>(w.Picture2)})
        QVERIFY(child->geometry().bottom() < about::shortHeight());

    const QFontMetrics fm(w.Label5->font());
    const QStringList lines = w.Label5->text().split(u'\n');
    QCOMPARE(lines.size(), 2);
    // Label9 starts no further left than the end of Label5's first line, measured in Label5's own
    // font.
    QVERIFY(w.Label9->x() >= w.Label5->x() + fm.horizontalAdvance(lines[0]));
    QVERIFY(w.Label10->x() >= w.Label5->x() + fm.horizontalAdvance(lines[1]));
    QVERIFY(w.Label10->y() > w.Label9->y());
    // Label6 carries the second line's opening words, followed there by a space, and sits over
    // them.
    QVERIFY(lines[1].startsWith(w.Label6->text() + u' '));
    QCOMPARE(w.Label6->x(), w.Label5->x());
    QCOMPARE(w.Label6->y(), w.Label10->y());
    // A one-pixel slack allows for rounding between the label's width and the font's advance.
    QVERIFY(qAbs(w.Label6->width() - fm.horizontalAdvance(w.Label6->text())) <= 1);
}

// The generated main creates a full QApplication, which these widget tests need.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
