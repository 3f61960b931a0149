// The texts of the two result views and the toggle's decision.

#include "engine/state/resultview.h"

#include <QTest>

using namespace verdaks;
using namespace Qt::StringLiterals;

// Declaring ResultView as a metatype lets it serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(verdaks::ResultView)

class TestResultView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textsOfEveryMode_data();
    void textsOfEveryMode();
    void toggleDecision_data();
    void toggleDecision();
    void twoPressesComeBack_data();
    void twoPressesComeBack();
};

void TestResultView::textsOfEveryMode_data() {
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<ResultView>("view");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("toggleTip");
    QTest::addColumn<QString>("saveTip");
    // Modes 0, 1, 2, 3, 5 and 6 share one set of texts; modes 4 and 7 each have their own.
    const QList<int> changed{0, 1, 2, 3, 5, 6};
    QTest::newRow("changed, main")
        << changed << ResultView::Main << u"Список изменённых файлов"_s
        << u" Показать список неизменённых файлов "_s
        << u" Сохранить результат (список имён изменённых файлов) в текстовый файл на Рабочий стол "_s;
    QTest::newRow("changed, other")
        << changed << ResultView::Other << u"Список неизменённых файлов"_s
        << u" Показать список изменённых файлов "_s
        << u" Сохранить результат (список имён неизменённых файлов) в текстовый файл на Рабочий стол "_s;
    QTest::newRow("found, main")
        << QList<int>{4} << ResultView::Main << u"Текст найден в следующих файлах"_s
        << u" Показать список файлов, в которых не был найден текст "_s
        << u" Сохранить список имён файлов, в которых был найден искомый текст, в текстовый файл на Рабочий стол "_s;
    QTest::newRow("found, other")
        << QList<int>{4} << ResultView::Other << u"Текст не найден в следующих файлах"_s
        << u" Показать список файлов, в которых был найден текст "_s
        << u" Сохранить список имён файлов, в которых не был найден искомый текст, в текстовый файл на Рабочий стол "_s;
    QTest::newRow("title, main")
        << QList<int>{7} << ResultView::Main << u"Файлы, не содержащие <title>"_s
        << u" Показать список файлов, содержащих <title> "_s
        << u" Сохранить список имён файлов, не содержащих <title>, в текстовый файл на Рабочий стол "_s;
    QTest::newRow("title, other")
        << QList<int>{7} << ResultView::Other << u"Файлы, содержащие <title>"_s
        << u" Показать список файлов, не содержащих <title> "_s
        << u" Сохранить список имён файлов, содержащих <title>, в текстовый файл на Рабочий стол "_s;
}

void TestResultView::textsOfEveryMode() {
    QFETCH(QList<int>, modes);
    QFETCH(ResultView, view);
    QFETCH(QString, heading);
    QFETCH(QString, toggleTip);
    QFETCH(QString, saveTip);
    // Every mode in the row must produce exactly the same three strings.
    for (int mode : modes) {
        const ResultViewTexts t = resultViewTexts(Mode(mode), view);
        QCOMPARE(t.heading, heading);
        QCOMPARE(t.toggleTip, toggleTip);
        QCOMPARE(t.saveTip, saveTip);
    }
    // Which list is visible depends only on the view: Main shows the main list and Other shows the
    // other one.
    QCOMPARE(mainListVisible(view), view == ResultView::Main);
    QCOMPARE(otherListVisible(view), view == ResultView::Other);
}

void TestResultView::toggleDecision_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<ResultView>("next");
    // toggledResultView returns Main only when the heading exactly equals the mode group's Other
    // heading; every other heading, including the Main one, leads to Other.
    QTest::newRow("mode 0, main shown") << 0 << u"Список изменённых файлов"_s << ResultView::Other;
    QTest::newRow("mode 0, other shown") << 0 << u"Список неизменённых файлов"_s << ResultView::Main;
    QTest::newRow("mode 6, other shown") << 6 << u"Список неизменённых файлов"_s << ResultView::Main;
    QTest::newRow("mode 4, main shown") << 4 << u"Текст найден в следующих файлах"_s << ResultView::Other;
    QTest::newRow("mode 4, other shown") << 4 << u"Текст не найден в следующих файлах"_s << ResultView::Main;
    QTest::newRow("mode 7, main shown") << 7 << u"Файлы, не содержащие <title>"_s << ResultView::Other;
    QTest::newRow("mode 7, other shown") << 7 << u"Файлы, содержащие <title>"_s << ResultView::Main;
    // Only the exact other caption of the mode's own group means "other".
    QTest::newRow("another group's other caption") << 4 << u"Список неизменённых файлов"_s << ResultView::Other;
    // The comparison is case-sensitive, so a lower-case first letter does not match.
    QTest::newRow("different letter case") << 0 << u"список неизменённых файлов"_s << ResultView::Other;
    // Headings are not trimmed, so one trailing space is enough to miss the match.
    QTest::newRow("trailing blank") << 7 << u"Файлы, содержащие <title> "_s << ResultView::Other;
    // An empty heading matches nothing and leads to Other.
    QTest::newRow("empty heading") << 0 << QString() << ResultView::Other;
}

void TestResultView::toggleDecision() {
    QFETCH(int, mode);
    QFETCH(QString, heading);
    QFETCH(ResultView, next);
    QCOMPARE(toggledResultView(Mode(mode), heading), next);
}

void TestResultView::twoPressesComeBack_data() {
    QTest::addColumn<int>("number");
    // One row for each mode from 0 up to kRunModeCount - 1.
    for (int mode = 0; mode < kRunModeCount; ++mode)
        QTest::addRow("mode %d", mode) << mode;
}

// The heading a press writes is what the next press reads: the views
// alternate in every mode.
void TestResultView::twoPressesComeBack() {
    QFETCH(int, number);
    const Mode mode = Mode(number);
    // For mode 0, the Main heading "Список изменённых файлов" toggles to Other, whose heading
    // "Список неизменённых файлов" then toggles back to Main.
    QString heading = resultViewTexts(mode, ResultView::Main).heading;
    const ResultView first = toggledResultView(mode, heading);
    QCOMPARE(first, ResultView::Other);
    heading = resultViewTexts(mode, first).heading;
    const ResultView second = toggledResultView(mode, heading);
    QCOMPARE(second, ResultView::Main);
    // The round trip ends on the same heading it started from.
    QCOMPARE(resultViewTexts(mode, second).heading, resultViewTexts(mode, ResultView::Main).heading);
}

QTEST_GUILESS_MAIN(TestResultView)
#include "test_resultview.moc"
