#include "engine/state/resultview.h"

#include "engine/state/modetexts.h"

namespace verdaks {

namespace {

// A check's marks are no run's: its own words, so that neither the heading
// nor a report calls pages with broken links changed or found.
ResultViewTexts linkCheckTexts(ResultView view) {
    if (view == ResultView::Main)
        return {QStringLiteral("Страницы, в которых есть ссылки с ошибками"),
                QStringLiteral(" Показать список проверенных страниц, в которых все ссылки в порядке "),
                QStringLiteral(" Сохранить список страниц, в которых есть ссылки с ошибками, "
                               "в текстовый файл на Рабочий стол ")};
    return {QStringLiteral("Проверенные страницы, в которых все ссылки в порядке"),
            QStringLiteral(" Показать список страниц, в которых есть ссылки с ошибками "),
            QStringLiteral(" Сохранить список проверенных страниц, в которых все ссылки в порядке, "
                           "в текстовый файл на Рабочий стол ")};
}

// The mending changes pages: the captions of the modes that change them.
Mode captionsOf(Mode mode, ResultMarks marks) {
    return marks == ResultMarks::CaseFix ? Mode::LowercaseLinks : mode;
}

}  // namespace

ResultViewTexts resultViewTexts(Mode mode, ResultView view, ResultMarks marks) {
    if (marks == ResultMarks::LinkCheck)
        return linkCheckTexts(view);
    const ModeTexts& texts = modeTexts(captionsOf(mode, marks));
    const ResultCaptions& shown = view == ResultView::Main ? texts.main : texts.other;
    return {toQString(shown.heading), toQString(shown.toggleTip), toQString(shown.saveTip)};
}

ResultView toggledResultView(Mode mode, const QString& currentHeading, ResultMarks marks) {
    // Exact and case-sensitive: any other text, even the main caption with
    // different blanks, counts as "not the other view".
    const QString other = marks == ResultMarks::LinkCheck
                              ? linkCheckTexts(ResultView::Other).heading
                              : toQString(modeTexts(captionsOf(mode, marks)).other.heading);
    return currentHeading == other ? ResultView::Main : ResultView::Other;
}

}  // namespace verdaks
