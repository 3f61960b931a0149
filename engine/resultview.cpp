/*
 * Supplies the captions of a mode's two result views: the heading comes from the mode's texts, and
 * the toggle and save tips are chosen by the mode's group. toggledResultView decides which view a
 * toggle shows next by comparing the heading now shown with the other view's heading.
 */
#include "engine/resultview.h"

#include "engine/report.h"

namespace verdaks {

namespace {

enum class Group { Changed, Found, Title };

// Only FindText and SiteMap have groups of their own; every other listed mode falls through to
// Changed.
Group groupOf(Mode mode) {
    switch (mode) {
    case Mode::FindText:
        return Group::Found;
    case Mode::SiteMap:
        return Group::Title;
    case Mode::ReplaceText:
    case Mode::InsertAtStart:
    case Mode::InsertAtEnd:
    case Mode::DeleteText:
    case Mode::LowercaseFileNames:
    case Mode::LowercaseLinks:
    case Mode::ChangeCase:
        break;
    }
    return Group::Changed;
}

}  // namespace

ResultViewTexts resultViewTexts(Mode mode, ResultView view) {
    const bool main = view == ResultView::Main;
    ResultViewTexts t;
    t.heading = resultHeading(mode, main);
    switch (groupOf(mode)) {
    case Group::Changed:
        t.toggleTip = main ? QStringLiteral(" Показать список неизменённых файлов ")
                           : QStringLiteral(" Показать список изменённых файлов ");
        t.saveTip = main ? QStringLiteral(" Сохранить результат (список имён изменённых файлов) в текстовый файл на Рабочий стол ")
                         : QStringLiteral(" Сохранить результат (список имён неизменённых файлов) в текстовый файл на Рабочий стол ");
        break;
    case Group::Found:
        t.toggleTip = main ? QStringLiteral(" Показать список файлов, в которых не был найден текст ")
                           : QStringLiteral(" Показать список файлов, в которых был найден текст ");
        t.saveTip = main ? QStringLiteral(" Сохранить список имён файлов, в которых был найден искомый текст, в текстовый файл на Рабочий стол ")
                         : QStringLiteral(" Сохранить список имён файлов, в которых не был найден искомый текст, в текстовый файл на Рабочий стол ");
        break;
    // For the site map the main view lists the files without <title>: its toggle offers those
    // containing one, and its save tip names the files lacking it.
    case Group::Title:
        t.toggleTip = main ? QStringLiteral(" Показать список файлов, содержащих <title> ")
                           : QStringLiteral(" Показать список файлов, не содержащих <title> ");
        t.saveTip = main ? QStringLiteral(" Сохранить список имён файлов, не содержащих <title>, в текстовый файл на Рабочий стол ")
                         : QStringLiteral(" Сохранить список имён файлов, содержащих <title>, в текстовый файл на Рабочий стол ");
        break;
    }
    return t;
}

// If the other view's heading is showing, the toggle goes back to Main; any other heading, the
// main one included, leads to Other.
ResultView toggledResultView(Mode mode, const QString& currentHeading) {
    // Exact and case-sensitive: any other text, even the main caption with
    // different blanks, counts as "not the other view".
    return currentHeading == resultHeading(mode, false) ? ResultView::Main : ResultView::Other;
}

}  // namespace verdaks
