// The case converter of the "Регистр" mode: the choice of conversion and the
// timer that rewrites every new plain text on the clipboard.

#include "casing/clipboardwatcher.h"
#include "app/form1.h"

#include <QRadioButton>

namespace verdaks {

void Form1::onOption2Click(int index) {
    // Chooses the conversion: remembered in the settings file, and the text
    // on the clipboard now is converted again at the next tick.
    noteSettingsWrite(chooseConversion(state, index));
}

void Form1::onTimer6Timer() {
    // One look at the clipboard. A clipboard that another program holds is
    // skipped; the next tick tries again.
    int checked = -1;
    for (int i = 0; i < int(Option2.size()); ++i) {
        if (Option2[i]->isChecked()) {
            checked = i;
            break;
        }
    }
    clipboardTick(state, *clipboard_, checked);
}

}  // namespace verdaks
