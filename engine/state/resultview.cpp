#include "engine/state/resultview.h"

#include "engine/state/modetexts.h"

namespace verdaks {

ResultViewTexts resultViewTexts(Mode mode, ResultView view) {
    const ModeTexts& texts = modeTexts(mode);
    const ResultCaptions& shown = view == ResultView::Main ? texts.main : texts.other;
    return {toQString(shown.heading), toQString(shown.toggleTip), toQString(shown.saveTip)};
}

ResultView toggledResultView(Mode mode, const QString& currentHeading) {
    // Exact and case-sensitive: any other text, even the main caption with
    // different blanks, counts as "not the other view".
    return currentHeading == toQString(modeTexts(mode).other.heading) ? ResultView::Main : ResultView::Other;
}

}  // namespace verdaks
