// "Отменить обработку": the last run of the source folder taken back from
// its undo journal, after the user has seen which run it is.

#include "app/form1.h"
#include "engine/undojournal.h"

#include <QApplication>
#include <QPushButton>

namespace verdaks {

void Form1::updateUndoButton() {
    // A look at the journal's index files: a few small reads.
    Command7->setEnabled(!state.sourceFolder.isEmpty() && !undo::Store().undoable(state.sourceFolder).isEmpty());
}

void Form1::onCommand7Click() {
    // Names the run, asks, restores what still holds the run's result, and
    // tells what it did and what it left alone; the lists show the folder
    // as it is now.
    if (runPending())
        return;
    undo::Store journal;
    const QList<undo::RunInfo> runs = journal.undoable(state.sourceFolder);
    if (runs.isEmpty()) {
        message(MessageIcon::Information, undo::messages::undoTitle(), undo::messages::nothingToUndoText());
        updateUndoButton();
        return;
    }
    const undo::RunInfo& run = runs.first();
    if (!services_.ask(this, undo::messages::undoTitle(), undo::messages::undoQuestion(run)))
        return;
    // The undo of a whole site takes a while: the window answers meanwhile.
    undo::UndoOutcome outcome;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool open = onOwnThread([&] { outcome = journal.undo(run); });
    QApplication::restoreOverrideCursor();
    if (!open)
        return;
    beginListWatch();
    lists.rereadAll(state.sourceFolder);
    endListWatch();
    updateUndoButton();
    if (outcome.notStarted) {
        message(MessageIcon::Error, undo::messages::undoTitle(),
                undo::messages::notStartedText(outcome.notStarted));
        return;
    }
    bool warning = false;
    const QString text = undo::messages::undoSummaryText(run, outcome, &warning);
    message(warning ? MessageIcon::Warning : MessageIcon::Information, messages::summaryTitle(), text);
}

}  // namespace verdaks
