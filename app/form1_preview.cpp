// The preview button: the run of the current order without writing, on
// copies of the state and the lists (the window's lists and marks stay as
// they are), then the preview window, from which the real run starts the
// way the process button starts it.

#include "app/controls.h"
#include "app/form1.h"
#include "app/form1_runui.h"
#include "app/previewwindow.h"
#include "engine/run/preview.h"

#include <QLineEdit>
#include <QPushButton>

namespace verdaks {

namespace {

// The most bytes of new texts a preview keeps to show (some 13,000 pages of
// 20 KB); the files after them are listed without their lines.
constexpr qsizetype kPreviewBudget = qsizetype(256) << 20;

// The dry run's view of the window: the progress window as for a run, the
// messages kept for the preview window (or shown after, when a check of
// the run stopped it).
class PreviewRunUi : public RunUi {
public:
    explicit PreviewRunUi(RunUi& window) : window_(window) {}

    struct Message {
        MessageIcon icon;
        QString title;
        QString text;
    };
    QList<Message> messages;

    void showProgress() override { window_.showProgress(); }
    void updateProgress(int done, int total, int remaining) override {
        window_.updateProgress(done, total, remaining);
    }
    void closeProgress() override { window_.closeProgress(); }
    bool stopRequested() override { return window_.stopRequested(); }
    bool stopPending() override { return window_.stopPending(); }
    void showMessage(MessageIcon icon, const QString& title, const QString& text) override {
        messages.append({icon, title, text});
    }

private:
    RunUi& window_;
};

}  // namespace

void Form1::onCommand8Click() {
    if (runPending() || !hasRun(state.currentMode))
        return;
    if (!runUi_)
        runUi_ = std::make_unique<RunUiAdapter>(*this);
    // The press as the process button makes it, on copies: the settings
    // file is not rewritten, and the address is taken as the box shows it.
    MainState trialState = state;
    if (trialState.currentMode == Mode::SiteMap)
        trialState.siteAddress = Text5->text();
    FileListSet trialLists;
    trialLists.assign(lists);
    PreviewRunUi ui(*runUi_);
    pressProcessButton(trialState, ui, boxText(Text1), boxText(Text2));
    const RunOrder order = orderOfPress(trialState, trialLists);
    // The new texts of a whole large site need not all stay in memory.
    PreviewRecorder recorder({.bytes = true, .keep = true, .budget = kPreviewBudget});
    RunOptions options;
    options.recorder = &recorder;
    options.dryRun = true;
    // The summary's hint at the result list does not hold here: the marks
    // go onto the copies.
    options.reportHint = false;
    // The dry run reads the whole site: on a thread of its own, as a real
    // run, so that the window answers and "Остановить" can be pressed. It
    // touches only the copies.
    RunResult result;
    if (!awaitJob([&] { result = runBatch(trialState, trialLists, ui, order, options); }))
        return;
    if (result.end != RunEnd::Summary) {
        // A check stopped it: the real run would say the same.
        for (const PreviewRunUi::Message& m : ui.messages)
            message(m.icon, m.title, m.text);
        return;
    }
    QStringList summary;
    for (const PreviewRunUi::Message& m : ui.messages)
        summary << m.text;
    PreviewWindow window(recorder.begun() ? recorder.order() : order, recorder.changes(),
                         summary.join(QStringLiteral("\r\n\r\n")), this);
    preview_ = &window;
    const bool run = window.exec() == QDialog::Accepted;
    preview_ = nullptr;
    if (run)
        onCommand2Click();
}

}  // namespace verdaks
