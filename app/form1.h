#pragma once
// The main window. Its controls keep the names of the window's layout
// (Text1, File2[7], Label12[2], Option1[k]); control arrays are reached by
// index. The handlers are defined by concern in form1_*.cpp and connected in
// one place, form1_layout.cpp.

#include "about/about.h"
#include "app/form2.h"
#include "app/services.h"
#include "casing/clipboard.h"
#include "engine/files/fileio.h"
#include "engine/files/filelist.h"
#include "engine/journal/undojournal.h"
#include "engine/run/batchrun.h"
#include "engine/state/mainstate.h"
#include "engine/state/resultview.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace verdaks {

class ClickLabel;
class FileListView;
class ModeButton;
class LinkCheckWindow;
class PreviewWindow;

class Form1 : public QWidget {
    Q_OBJECT
public:
    // The window in its design-time state: mode 0, nothing read yet. The
    // case converter works on the given clipboard, the system's by default.
    explicit Form1(Services& services, std::unique_ptr<Clipboard> clipboard = nullptr,
                   QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: the settings file, the remembered folders and options.
    void load();

    // The shared state of the handlers, and the seventeen file lists.
    MainState state;
    FileListSet lists;

    // The controls, by their names.
    std::array<ModeButton*, kModeCount> Option1{};
    QLabel* Label1 = nullptr;
    ClickLabel* Label2 = nullptr;
    ClickLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    ClickLabel* Label8 = nullptr;
    ClickLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    std::array<ClickLabel*, 4> Label12{};
    QLabel* Label13 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QPlainTextEdit* Text4 = nullptr;
    QLineEdit* Text5 = nullptr;
    FileListView* File1 = nullptr;
    PerMode<FileListView*, kRunModeCount> File2{};
    PerMode<FileListView*, kRunModeCount> File3{};
    QComboBox* Combo1 = nullptr;
    QCheckBox* Check1 = nullptr;      // "С подпапками", in the bottom row
    QCheckBox* Check2 = nullptr;      // "Без учёта регистра", in the row below it
    QCheckBox* Check3 = nullptr;      // "Регулярное выражение", beside Check2
    QPushButton* Command8 = nullptr;  // "Предпросмотр", in the bottom row
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command7 = nullptr;  // "Отменить обработку", in the bottom row
    QPushButton* Command9 = nullptr;  // "Проверить ссылки", in the row below the bottom row
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    std::array<QRadioButton*, 6> Option2{};
    std::array<QRadioButton*, 3> Option3{};
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;
    QTimer* Timer6 = nullptr;

    // The light red of the flashes, and the normal background of boxes and
    // lists (the system's window-background colour).
    static QColor flashColour();
    QColor windowBackground() const;

    // The progress window while a job (a run, a preview's dry run, a check
    // of links, an undo) is prepared or under way.
    Form2* progressWindow() const { return form2_; }
    // From the press of the process button to the end of its run: the
    // controls that choose what a run works on ignore the user meanwhile.
    bool runPending() const { return pendingRun_.has_value() || sideWork_; }
    // For tests: called on the job's thread as each file begins (done counts
    // it), after the progress window was told; the job waits meanwhile.
    std::function<void(int done)> beforeFileHook;
    // For the benchmark: called on the window's thread when a check of
    // links has read its pages, before its marks and table are made.
    std::function<void()> checkEndHook;
    // The preview window while it is open.
    PreviewWindow* previewWindow() const { return preview_; }
    // The result window of a check of links while it is open.
    LinkCheckWindow* linkCheckWindow() const { return linkCheck_; }
    // The About window while it exists.
    about* aboutWindow() const { return aboutHolder_.window(); }
    // The title while a close waits for the file in hand (a run, a
    // preview) or for an undo to end.
    static QString closingAfterFileTitle();
    static QString closingAfterUndoTitle();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A folder dragged from a file manager onto the window.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RunUiAdapter;

    void createControls();
    // The row below the first layout's controls (the window grew by it).
    void createBottomRow();
    void connectHandlers();

    // Start-up.
    enum class StartEnd { Done, ReadAgain, SettingsPathNotFound, SourceNotFound, Stopped };
    StartEnd startFromSettings(bool readFile);
    void startWithDefaultsInMemory(const QString& reason);

    // Mode switching.
    void onOption1MouseDown(int index);
    void onOption1MouseUp(int index);
    void applyModeLayout(Mode mode);

    // The keyboard: Tab's order for the mode on screen, and the shortcuts.
    void setUpKeyboard();
    void applyFocusOrder();
    bool showsControl(const QWidget* control) const;

    // Folders.
    void onLabel2Click();
    void takeChosenSourceFolder(const QString& chosen);
    std::optional<QString> droppedFolder(const QMimeData* data) const;
    void onLabel3Click();
    void onLabel12Click(int index);
    QString chooseFolder();
    ListError takeSourceFolder(const QString& folder);
    void setFolderBox(ClickLabel* box, const QString& folder, bool withToolTip);

    // Mask, refresh, site-map options and the file-list commands.
    void onCombo1Click(int index);
    void onCommand3Click();
    void onTimer4Timer();
    void onOption3Click(int index);
    void onText5LostFocus();
    void onFile1DblClick();
    void onCommand6Click();
    void onCheck1Click();
    // The match rule's ticks: remembered; a pressed run keeps its own.
    void onCheck2Click();
    void onCheck3Click();
    // What the lists take in: the tree or the folder, never the output folder.
    ListingScope listScope() const;
    void onLabel8Click();
    void onLabel9Click();
    void onTimer2Timer();
    void onTimer3Timer();
    QString applyListMask();
    QString combo1Text() const;
    void setCombo1Text(const QString& text);
    void setListsBackground(const QColor& colour);

    // Undo: the last run of the source folder taken back.
    void onCommand7Click();
    void updateUndoButton();

    // The run.
    void onCommand2Click();
    void onTimer1Timer();
    void onRunEnded();
    void holdRunInputs();
    // From the press to the end of a job: the buttons that start one
    // greyed, the inputs held; and back.
    void holdForJob();
    void releaseAfterJob();
    // Work beside a run (a preview's dry run, a check of links, an undo) as
    // the job of the last press, the window answering and its controls held
    // until it has ended. A close meanwhile stops it after the file in hand,
    // or lets it finish; then false: the window has closed, nothing more is
    // shown.
    enum class OnClose { Stop, Finish };
    bool awaitJob(const std::function<void()>& work, OnClose onClose = OnClose::Stop);
    // The preview: the run without writing, then the preview window.
    void onCommand8Click();
    // The check of the selected pages' links, its result window, and from
    // there the mending of their case as a run.
    void onCommand9Click();
    // The mending of the case-only pages among those checked, marked in
    // the lists of mode marksIn, where the check marked them.
    void startCaseFix(const QStringList& checked, const QStringList& caseOnly, Mode marksIn);

    // The result views, the report, the case converter and About.
    void onCommand1Click();
    void onCommand4Click();
    // Whose marks mode's lists hold now; its heading and tooltips say so
    // where the mode is on the screen (the view shown stays).
    void setResultMarks(Mode mode, ResultMarks marks);
    void onCommand5Click();
    void onOption2Click(int index);
    void onTimer6Timer();

    // Rewrites the settings file; a failure is told once until it changes.
    void saveSettings();
    void noteSettingsWrite(const fileio::Error& error);
    void message(MessageIcon icon, const QString& title, const QString& text);
    void showClosing(const QString& title);

    // A list that a handler re-reads from a folder that cannot be listed is
    // told to the user once, at the end of the handler.
    void beginListWatch();
    void endListWatch();
    void noteListRead(const FileList& list);

    Services& services_;
    // The undo journal of the run under way: declared before runUi_, so
    // that it outlives the run's thread, which a closing window waits for.
    undo::Store undoStore_;
    std::unique_ptr<undo::JournalRecorder> runJournal_;
    std::unique_ptr<RunUiAdapter> runUi_;
    std::optional<RunOrder> pendingRun_;
    QObject* runInputHold_ = nullptr;
    QPointer<Form2> form2_;
    PreviewWindow* preview_ = nullptr;
    LinkCheckWindow* linkCheck_ = nullptr;
    PerMode<ResultMarks, kRunModeCount> resultMarks_{};
    std::unique_ptr<Clipboard> clipboard_;
    AboutHolder aboutHolder_{this};
    bool closing_ = false;
    // The window was closed during a job: it closes when the job has ended,
    // and shows nothing of it meanwhile.
    bool closeAfterJob_ = false;
    bool sideWork_ = false;      // a preview's dry run, a check or an undo is under way
    bool closeStopsJob_ = true;  // false: a close lets the job under way finish
    QString lastSaveFailure_;
    bool watchingLists_ = false;
    std::optional<std::pair<QString, ListError>> listProblem_;
};

}  // namespace verdaks
