// The file mask, the list refresh, the site-map options, and the small
// commands on the file lists and the text boxes.

#include "app/controls.h"
#include "app/form1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {

const QString kAllFiles = u"*.*"_s;
const QString kPages = u"*.htm?"_s;

void setBoxBackground(QWidget* box, const QColor& colour) {
    QPalette p = box->palette();
    p.setColor(QPalette::Base, colour);
    box->setPalette(p);
}

// Empties a text box, puts the cursor there and flashes it; its timer ends
// the flash.
void clearAndFlash(QPlainTextEdit* box, QTimer* timer, const QColor& flash) {
    box->clear();
    box->setFocus();
    setBoxBackground(box, flash);
    if (!timer->isActive())
        timer->start();
}

void endFlash(QWidget* box, QTimer* timer, const QColor& normal) {
    setBoxBackground(box, normal);
    timer->stop();
}

// Selects the given entries (in ascending order), one range at a time.
void selectRows(FileList& list, const std::vector<int>& rows) {
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        list.setRangeSelected(rows[i], rows[j], true);
        i = j + 1;
    }
}

}  // namespace

QString Form1::combo1Text() const { return Combo1->currentText(); }

void Form1::setCombo1Text(const QString& text) {
    // The box offers its two entries only; any other remembered text gives
    // the lists the same mask as the first entry.
    const int index = Combo1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    Combo1->setCurrentIndex(index >= 0 ? index : 0);
}

QString Form1::applyListMask() {
    const QString mask = combo1Text() == kAllFiles ? kAllFiles : kPages;
    ListingBatch batch(lists.source());
    lists.file1.setMask(mask);
    if (hasRun(state.currentMode)) {
        lists.file2[state.currentMode].setMask(mask);
        lists.file3[state.currentMode].setMask(mask);
    }
    return mask;
}

void Form1::setListsBackground(const QColor& colour) {
    File1->setBackground(colour);
    if (hasRun(state.currentMode)) {
        File2[state.currentMode]->setBackground(colour);
        File3[state.currentMode]->setBackground(colour);
    }
}

void Form1::onCombo1Click(int index) {
    // Chooses web pages or all files for the lists and remembers the choice.
    Q_UNUSED(index);
    if (runPending())
        return;  // a pressed run keeps the list it was pressed on
    beginListWatch();
    {
        ListingBatch batch(lists.source());
        lists.file1.setFolder(state.sourceFolder);
        lists.pointResultListsAt(state.sourceFolder);
        state.fileMask = applyListMask() == kAllFiles ? kAllFiles : defaultFileMask();
    }
    endListWatch();
    saveSettings();
}

void Form1::onCommand3Click() {
    // Reads every list again from the disk, drops all selections and marks,
    // and flashes the lists in view.
    if (runPending())
        return;
    beginListWatch();
    lists.rereadAll(state.sourceFolder);
    setListsBackground(flashColour());
    if (!Timer4->isActive())
        Timer4->start();
    endListWatch();
}

void Form1::onTimer4Timer() {
    // Ends the flash of the refresh on the lists of the mode now shown.
    setListsBackground(windowBackground());
    Timer4->stop();
}

void Form1::onOption3Click(int index) {
    // Chooses the site map's format and remembers it.
    state.siteMapFormat = int16_t(index);
    saveSettings();
}

void Form1::onText5LostFocus() {
    // Remembers the site address as typed.
    state.siteAddress = Text5->text();
    saveSettings();
}

void Form1::onFile1DblClick() {
    // Selects every file of the source list.
    if (!runPending())
        lists.file1.selectAll();
}

void Form1::onCommand6Click() {
    // Puts the marks of the result list in view onto the source list.
    if (runPending())
        return;
    FileList& target = lists.file1;
    target.clearSelection();
    const Mode mode = state.currentMode;
    if (!hasRun(mode))
        return;
    const FileList& source = File2[mode]->isVisibleTo(this) ? lists.file2[mode] : lists.file3[mode];
    std::vector<int> rows;
    if (source.entries() == target.entries()) {
        for (int i = 0; i < source.count(); ++i)
            if (source.isSelected(i))
                rows.push_back(i);
    } else {
        // The folder changed on disk between two readings: entry i may name
        // another file in each list, so the marks go by name.
        QHash<QString, int> rowOf;
        rowOf.reserve(target.count());
        for (int i = 0; i < target.count(); ++i)
            rowOf.insert(target.entry(i), i);
        for (int i = 0; i < source.count(); ++i) {
            if (!source.isSelected(i))
                continue;
            const auto it = rowOf.constFind(source.entry(i));
            if (it != rowOf.constEnd())
                rows.push_back(*it);
        }
        std::sort(rows.begin(), rows.end());
    }
    selectRows(target, rows);
}

ListingScope Form1::listScope() const { return {state.subfolders, state.outputFolder}; }

void Form1::onCheck1Click() {
    // Shows the folder alone or its whole tree in every list, and remembers
    // the choice; the lists are read anew, without selection. A pressed run
    // keeps the list it was pressed on.
    if (runPending()) {
        Check1->setChecked(state.subfolders);
        return;
    }
    state.subfolders = Check1->isChecked();
    beginListWatch();
    lists.setScope(listScope());
    endListWatch();
    saveSettings();
}

void Form1::onCheck2Click() {
    state.matchRule.ignoreCase = Check2->isChecked();
    saveSettings();
}

void Form1::onCheck3Click() {
    state.matchRule.regex = Check3->isChecked();
    saveSettings();
}

void Form1::onLabel8Click() { clearAndFlash(Text1, Timer2, flashColour()); }

void Form1::onLabel9Click() { clearAndFlash(Text2, Timer3, flashColour()); }

void Form1::onTimer2Timer() { endFlash(Text1, Timer2, windowBackground()); }

void Form1::onTimer3Timer() { endFlash(Text2, Timer3, windowBackground()); }

}  // namespace verdaks
