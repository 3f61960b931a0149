// "Отменить обработку": the runs of the source folder taken back from its
// undo journal, newest first, down to the one the user picks, after the
// user has seen which runs they are. Each press goes a step further back:
// an undo is not offered (taking one back, a redo, is verdaks-batch
// --undo=N).

#include "app/form1.h"
#include "app/form1_runui.h"
#include "engine/journal/undojournal.h"

#include <QPushButton>

#include <algorithm>

namespace verdaks {

namespace {

// The outcomes of several undos as one.
void addOutcome(undo::UndoOutcome& total, const undo::UndoOutcome& o) {
    total.restored += o.restored;
    total.removed += o.removed;
    total.earlier += o.earlier;
    total.leftAlone += o.leftAlone;
    total.notReached += o.notReached;
    total.stopped = total.stopped || o.stopped;
}

// The runs taken back one after another, newest first, until one cannot
// start or the job is stopped; the count of those begun.
qsizetype undoRuns(undo::Store& journal, const QList<undo::RunInfo>& runs, RunUi& ui,
                   const BackgroundJob& job, undo::UndoOutcome& outcome) {
    int total = 0;
    for (const undo::RunInfo& run : runs)
        total += run.files;
    int earlierRuns = 0;  // the files of the runs undone before this one
    undo::UndoOptions options;
    options.progress = [&](int filesReached) {
        const int done = std::min(earlierRuns + filesReached, total);
        ui.updateProgress(done, total, total - done);
    };
    // A stop ends the undo after the file in hand.
    options.stopRequested = [&] { return job.stopRequested(); };
    qsizetype begun = 0;
    for (const undo::RunInfo& run : runs) {
        const undo::UndoOutcome o = journal.undo(run, options);
        earlierRuns += run.files;
        if (o.notStarted) {
            outcome.notStarted = o.notStarted;
            break;
        }
        addOutcome(outcome, o);
        ++begun;
        if (o.stopped)
            break;
    }
    return begun;
}

}  // namespace

void Form1::updateUndoButton() {
    // A look at the journal's index files: a few small reads.
    Command7->setEnabled(!state.sourceFolder.isEmpty() &&
                         !undo::Store().stepsBack(state.sourceFolder).isEmpty());
}

void Form1::onCommand7Click() {
    // Names the runs, asks, restores what still holds the runs' results, and
    // tells what it did and what it left alone; the lists show the folder
    // as it is now.
    if (runPending())
        return;
    undo::Store journal;
    const QList<undo::RunInfo> runs = journal.stepsBack(state.sourceFolder);
    if (const QStringList foreign = undo::Store::takeWarnings(); !foreign.isEmpty()) {
        QStringList lines;
        for (const QString& folder : foreign)
            lines << undo::messages::foreignRunWarning(folder);
        message(MessageIcon::Warning, undo::messages::undoTitle(), lines.join(QStringLiteral("\r\n")));
    }
    if (runs.isEmpty()) {
        message(MessageIcon::Information, undo::messages::undoTitle(), undo::messages::nothingToUndoText());
        updateUndoButton();
        return;
    }
    int pick = 0;
    if (runs.size() > 1) {
        QStringList lines;
        for (const undo::RunInfo& run : runs)
            lines << undo::messages::listLine(run);
        // Which runs the journal keeps first: a run missing from the list went by that rule.
        pick = services_.chooseRun(
            this, undo::messages::undoTitle(),
            undo::messages::keepRuleText(journal.limits()) +
                QStringLiteral("\r\n\r\nОтменяются обработки от последней до выбранной:"),
            lines);
        if (pick < 0 || pick >= runs.size())
            return;
    }
    QList<undo::RunInfo> chosen = runs.mid(0, pick + 1);
    if (!services_.ask(this, undo::messages::undoTitle(), undo::messages::undoQuestion(chosen)))
        return;
    // The undo of a whole site takes a while: the progress window and
    // "Остановить" as for a run; a close lets it finish.
    if (!runUi_)
        runUi_ = std::make_unique<RunUiAdapter>(*this);
    runUi_->showProgress();
    undo::UndoOutcome outcome;
    qsizetype undone = 0;
    const bool open = awaitJob([&] { undone = undoRuns(journal, chosen, *runUi_, runUi_->job(), outcome); },
                               OnClose::Finish);
    if (!open)
        return;
    runUi_->closeProgress();
    beginListWatch();
    lists.rereadAll(state.sourceFolder);
    endListWatch();
    updateUndoButton();
    if (undone == 0) {
        message(MessageIcon::Error, undo::messages::undoTitle(),
                undo::messages::notStartedText(outcome.notStarted));
        return;
    }
    chosen.resize(undone);
    bool warning = false;
    QString text = undo::messages::undoSummaryText(chosen, outcome, &warning);
    if (outcome.notStarted) {
        text += QStringLiteral("\r\n\r\n") + undo::messages::notStartedText(outcome.notStarted);
        warning = true;
    }
    message(warning ? MessageIcon::Warning : MessageIcon::Information, messages::summaryTitle(), text);
}

}  // namespace verdaks
