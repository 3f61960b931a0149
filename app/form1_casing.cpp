// The case converter of the "Регистр" mode: the choice of conversion and the
// timer that rewrites every new plain text on the clipboard.

#include "app/form1.h"
#include "casing/clipboardwatcher.h"

#include <QRadioButton>

namespace verdaks {

void Form1::onOption2Click(int index) {
    // Chooses the conversion: remembered in the settings file, and the text
    // on the clipboard now is converted again at the next tick.
    noteSettingsWrite(chooseConversion(state, index));
    clipboard_->lookAgain();
}

void Form1::onTimer6Timer() {
    // One look at the clipboard, when something new may be on it. A
    // clipboard that another program holds is skipped and the next tick
    // tries again; one whose owner does not answer is left alone until it
    // changes.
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
