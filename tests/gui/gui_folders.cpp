// Choosing the source and output folders, the four recent folders with the
// recovery of a vanished one, and folders that cannot be listed.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "engine/state/settingsfile.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// Each test builds its own window on a temporary home. Members are built in declaration order, so
// the fake services exist before the form is handed them, and the form is destroyed before them.
struct Fixture {
    TempHome home;
    FakeServices services;
    Form1 form{services};
    // Loads the saved state and shows the window, so every test starts from the form a user would
    // see.
    Fixture() {
        form.load();
        form.show();
    }
    // Chooses the source folder in the dialog (no trailing "/").
    void chooseSource(const QString& folder) {
        // Queues the answer the fake folder dialog will give, then clicks the source box, which
        // asks for it. With no answer queued the click counts as a cancelled dialog, which
        // cancelChangesNothing relies on.
        services.folderAnswers << folder;
        QTest::mouseClick(form.Label2, Qt::LeftButton);
    }
    // The recent folders in their stored order, newest first, copied into a list that QCOMPARE can
    // print on a mismatch.
    QStringList recent() const { return {form.state.recentFolders.begin(), form.state.recentFolders.end()}; }
    // The texts shown in the recent folder boxes, so a test can check that the boxes follow the
    // state and not just the state itself.
    QStringList recentBoxes() const {
        QStringList out;
        for (auto* box : form.Label12)
            out << box->text();
        return out;
    }
    // The raw bytes of the settings file, compared with settingsRecord of the state to prove that
    // what was written matches what the window holds.
    QByteArray settings() const { return readBytes(home.settingsFile()); }
};

// Folders from makeFolder end in "/", and the dialog brings them without it: "home/site/" becomes
// "home/site". The state is then expected to hold the trailing slash again.
QString noSlash(const QString& folder) { return folder.chopped(1); }

}  // namespace

// Each slot is one test run by QTEST_MAIN; a slot ending in _data feeds rows to the test of the
// same name.
class FoldersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sourceFolderIsAlsoTheOutputFolder();
    void recentFoldersShift();
    void cancelChangesNothing();
    void outputFolder();
    void recentFolderIsTakenAgain();
    void vanishedRecentFolder_data();
    void vanishedRecentFolder();
    void folderThatCannotBeListedIsNotTaken();
    void droppedFolder_data();
    void droppedFolder();
};

void FoldersTest::sourceFolderIsAlsoTheOutputFolder() {
    Fixture fx;
    Form1& f = fx.form;
    const QString pages = fx.home.makeFolder(u"Site/Pages"_s, {u"p.htm"_s});
    const QString other = fx.home.makeFolder(u"other"_s);
    // The output folder is first set elsewhere, so that the source choice below is seen to
    // overwrite it.
    fx.services.folderAnswers << noSlash(other);
    QTest::mouseClick(f.Label3, Qt::LeftButton);
    QCOMPARE(f.state.outputFolder, other);

    fx.chooseSource(noSlash(pages));
    QCOMPARE(f.state.sourceFolder, pages);
    QCOMPARE(f.state.outputFolder, pages);
    // Both boxes must show the full path as text and as tooltip.
    for (ClickLabel* box : {f.Label2, f.Label3}) {
        QCOMPARE(box->text(), pages);
        QCOMPARE(box->toolTip(), pages);
    }
    QCOMPARE(f.lists.file1.folder(), pages);
    QCOMPARE(f.lists.file1.entries(), QStringList{u"p.htm"_s});
    // The lists of every run mode follow the new folder, not only those of the current mode.
    for (int m = 0; m < kRunModeCount; ++m) {
        QCOMPARE(f.lists.file2[m].folder(), pages);
        QCOMPARE(f.lists.file3[m].folder(), pages);
    }
    QCOMPARE(fx.settings(), settingsRecord(f.state));

    // The root keeps its one separator.
    fx.chooseSource(u"/"_s);
    QCOMPARE(f.state.sourceFolder, u"/"_s);
}

void FoldersTest::recentFoldersShift() {
    Fixture fx;
    Form1& f = fx.form;
    QStringList folders;
    for (const QString& name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"N"_s, u"a"_s})
        folders << fx.home.makeFolder(name);
    // Chosen D, C, B, A in turn, so A, chosen last, stands first and D fourth.
    for (int i = 3; i >= 0; --i)
        fx.chooseSource(noSlash(folders[i]));
    QCOMPARE(fx.recent(), (QStringList{folders[0], folders[1], folders[2], folders[3]}));
    fx.chooseSource(noSlash(folders[4]));  // N is new: the oldest drops out
    const QStringList shifted{folders[4], folders[0], folders[1], folders[2]};
    QCOMPARE(fx.recent(), shifted);
    QCOMPARE(fx.recentBoxes(), shifted);
    QCOMPARE(f.Label12[1]->toolTip(), folders[0]);
    fx.chooseSource(noSlash(folders[2]));  // C is known: nothing moves
    QCOMPARE(fx.recent(), shifted);
    QCOMPARE(f.state.sourceFolder, folders[2]);
    fx.chooseSource(noSlash(folders[5]));  // "a" differs from "A" in case only: new
    QCOMPARE(fx.recent().first(), folders[5]);
    QCOMPARE(fx.settings(), settingsRecord(f.state));
}

void FoldersTest::cancelChangesNothing() {
    Fixture fx;
    Form1& f = fx.form;
    const QString site = fx.home.makeFolder(u"site"_s, {u"x.htm"_s});
    fx.chooseSource(noSlash(site));
    f.lists.file1.setSelected(0, true);
    const QByteArray settings = fx.settings();
    // The settings file is removed so that any write during the cancelled dialogs would show up as
    // a new file.
    QFile::remove(fx.home.settingsFile());
    for (ClickLabel* box : {f.Label2, f.Label3}) {
        // No answer is queued for either click, so the fake dialog cancels both.
        QTest::mouseClick(box, Qt::LeftButton);  // the dialog is cancelled
        QCOMPARE(f.state.sourceFolder, site);
        QCOMPARE(f.state.outputFolder, site);
        QCOMPARE(box->text(), site);
        QCOMPARE(f.lists.file1.selectedCount(), 1);
        QVERIFY(!QFile::exists(fx.home.settingsFile()));
    }
    // One call from chooseSource and one for each of the two cancelled clicks.
    QCOMPARE(fx.services.folderCalls, 3);
}

void FoldersTest::outputFolder() {
    Fixture fx;
    Form1& f = fx.form;
    const QString out = fx.home.makeFolder(u"out"_s);
    const QStringList recent = fx.recent();
    fx.services.folderAnswers << noSlash(out);
    QTest::mouseClick(f.Label3, Qt::LeftButton);
    QCOMPARE(f.state.outputFolder, out);
    QCOMPARE(f.Label3->text(), out);
    QCOMPARE(f.Label3->toolTip(), out);
    // Choosing an output folder leaves the source at the home root and the recent list untouched.
    QCOMPARE(f.state.sourceFolder, fx.home.root());
    QCOMPARE(fx.recent(), recent);
    QCOMPARE(fx.settings(), settingsRecord(f.state));
}

void FoldersTest::recentFolderIsTakenAgain() {
    Fixture fx;
    Form1& f = fx.form;
    const QString one = fx.home.makeFolder(u"one"_s, {u"1.htm"_s});
    const QString two = fx.home.makeFolder(u"two"_s, {u"2.htm"_s});
    fx.chooseSource(noSlash(one));
    fx.chooseSource(noSlash(two));
    const QString outputTip = f.Label3->toolTip();
    // The second recent box holds "one", since "two" was chosen last; the click takes it without a
    // dialog, which folderCalls confirms below.
    QTest::mouseClick(f.Label12[1], Qt::LeftButton);
    QCOMPARE(f.state.sourceFolder, one);
    QCOMPARE(f.state.outputFolder, one);
    QCOMPARE(f.Label2->text(), one);
    QCOMPARE(f.Label2->toolTip(), one);
    QCOMPARE(f.Label3->text(), one);
    QCOMPARE(f.Label3->toolTip(), outputTip);  // the output box's tooltip stays
    QCOMPARE(f.lists.file1.entries(), QStringList{u"1.htm"_s});
    // The lists of run mode 7 follow the taken folder as well.
    QCOMPARE(f.lists.file3[7].folder(), one);
    QCOMPARE(fx.recent().mid(0, 2), (QStringList{two, one}));  // the order stays
    QCOMPARE(fx.services.folderCalls, 2);
    QCOMPARE(fx.settings(), settingsRecord(f.state));
}

void FoldersTest::vanishedRecentFolder_data() {
    QTest::addColumn<bool>("pickAnother");
    QTest::newRow("another folder chosen") << true;
    QTest::newRow("dialog cancelled") << false;
}

void FoldersTest::vanishedRecentFolder() {
    QFETCH(bool, pickAnother);
    Fixture fx;
    Form1& f = fx.form;
    const QString gone = fx.home.makeFolder(u"gone"_s);
    const QString work = fx.home.makeFolder(u"Work"_s, {u"w.htm"_s});
    // Chosen first, "gone" is pushed to the third slot by the two later choices.
    fx.chooseSource(noSlash(gone));
    fx.chooseSource(noSlash(fx.home.makeFolder(u"A"_s)));
    fx.chooseSource(noSlash(fx.home.makeFolder(u"B"_s)));
    QCOMPARE(fx.recent()[2], gone);
    QVERIFY(QDir(gone).removeRecursively());
    // With an answer queued the dialog brings Work; without one it is cancelled and the window
    // falls back to the system root.
    if (pickAnother)
        fx.services.folderAnswers << noSlash(work);
    // Clicking the vanished folder shows one error and then asks for a folder through the dialog.
    QTest::mouseClick(f.Label12[2], Qt::LeftButton);

    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(fx.services.messages[0].icon, MessageIcon::Error);
    QCOMPARE(fx.services.messages[0].title, u" Ошибка выбора папки"_s);
    QCOMPARE(fx.services.messages[0].text, u"Выбранная папка не существует. Попробуйте выбрать её вручную"_s);
    const QString taken = pickAnother ? work : f.state.systemRoot;
    // The replacement goes into the clicked slot itself; the list is not reordered.
    QCOMPARE(fx.recent()[2], taken);  // the same folder may now stand twice
    QCOMPARE(f.Label12[2]->text(), taken);
    QCOMPARE(f.Label12[2]->toolTip(), taken);
    QCOMPARE(f.state.sourceFolder, taken);
    QCOMPARE(f.state.outputFolder, taken);
    QCOMPARE(f.Label2->text(), taken);
    QCOMPARE(f.Label3->text(), taken);
    QCOMPARE(f.lists.file1.folder(), taken);
    QCOMPARE(fx.settings(), settingsRecord(f.state));
}

void FoldersTest::folderThatCannotBeListedIsNotTaken() {
    Fixture fx;
    Form1& f = fx.form;
    // "plain" is an ordinary file, so the path built from it below cannot be listed as a folder.
    const QString site = fx.home.makeFolder(u"site"_s, {u"s.htm"_s, u"plain"_s});
    fx.chooseSource(noSlash(site));
    f.lists.file1.setSelected(0, true);
    const QByteArray settings = fx.settings();

    // The dialog brings a path that is no folder.
    fx.chooseSource(site + u"plain"_s);
    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(fx.services.messages[0].title, u" Ошибка чтения папки"_s);
    // The message names the path with a slash added to it.
    QVERIFY(fx.services.messages[0].text.contains(site + u"plain/"_s));
    QCOMPARE(f.state.sourceFolder, site);
    QCOMPARE(f.lists.file1.folder(), site);
    QCOMPARE(f.lists.file1.selectedCount(), 1);
    // The settings file keeps its earlier bytes: nothing about the failed choice is saved.
    QCOMPARE(fx.settings(), settings);
}

// A folder dragged from a file manager and dropped on the window (the
// source folder box, a list, anywhere but the text boxes) is chosen as
// the source folder, as in the folder dialog; anything else is refused at
// the door, and so is a drop while a run is pressed.
void FoldersTest::droppedFolder_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("what");  // folder, file, two folders, remote, nothing
    QTest::addColumn<bool>("taken");
    // The first three rows drop a folder on different places; the rest drop on the source box what
    // must be refused.
    QTest::newRow("on the source folder box") << u"Label2"_s << u"folder"_s << true;
    QTest::newRow("on the file list") << u"File1"_s << u"folder"_s << true;
    QTest::newRow("on the window") << u"Form1"_s << u"folder"_s << true;
    QTest::newRow("a file") << u"Label2"_s << u"file"_s << false;
    QTest::newRow("two folders") << u"Label2"_s << u"two folders"_s << false;
    QTest::newRow("a remote address") << u"Label2"_s << u"remote"_s << false;
    QTest::newRow("text") << u"Label2"_s << u"text"_s << false;
    QTest::newRow("during a run") << u"Label2"_s << u"folder during a run"_s << false;
}

void FoldersTest::droppedFolder() {
    QFETCH(QString, target);
    QFETCH(QString, what);
    QFETCH(bool, taken);
    Fixture fx;
    const QString before = fx.home.makeFolder(u"before"_s, {u"a.htm"_s});
    // The one dialog call of the test: every later change must come from the drop.
    fx.chooseSource(noSlash(before));
    const QString site = fx.home.makeFolder(u"site"_s, {u"x.htm"_s});
    auto data = std::make_unique<QMimeData>();
    const QUrl folder = QUrl::fromLocalFile(noSlash(site));
    // "folder during a run" also starts with "folder", so that row drops a proper folder and is
    // refused for the run alone.
    if (what.startsWith(u"folder"_s))
        data->setUrls({folder});
    else if (what == u"file"_s)
        data->setUrls({QUrl::fromLocalFile(site + u"x.htm"_s)});
    else if (what == u"two folders"_s)
        data->setUrls({folder, QUrl::fromLocalFile(noSlash(before))});
    else if (what == u"remote"_s)
        data->setUrls({QUrl(u"https://www.example.com/site/"_s)});
    else
        data->setText(noSlash(site));
    // A run is started as a user would start it: all files selected, text typed into Text1, and
    // the process button clicked.
    if (what.endsWith(u"during a run"_s)) {
        fx.form.lists.file1.selectAll();
        typeText(fx.form.Text1, u"a"_s);
        QTest::mouseClick(fx.form.Command2, Qt::LeftButton);
    }
    QWidget* at = target == u"Form1"_s ? static_cast<QWidget*>(&fx.form) : fx.form.findChild<QWidget*>(target);
    // A scroll area's drag and drop events arrive at its viewport, so the events are sent there.
    if (auto* list = qobject_cast<QAbstractScrollArea*>(at))
        at = list->viewport();
    const QPoint centre = at->rect().center();
    // The entry event decides the row: a refused entry means the drop never follows.
    QDragEnterEvent enter(centre, Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(at, &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (enter.isAccepted()) {  // as Qt's drag, which drops only where the entry was taken
        QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::LinkAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(at, &drop);
        QVERIFY(drop.isAccepted());
    }
    // A refused drop leaves everything as the first choice set it, including the front of the
    // recent list.
    const QString expected = taken ? site : before;
    QCOMPARE(fx.form.state.sourceFolder, expected);
    QCOMPARE(fx.form.state.outputFolder, expected);
    QCOMPARE(fx.form.Label2->text(), expected);
    QCOMPARE(fx.recent().first(), expected);
    QCOMPARE(fx.services.folderCalls, 1);  // the first choice only: no dialog
    // The run started above must be seen to end before the window is destroyed.
    if (what.endsWith(u"during a run"_s))
        QVERIFY(runEnds(fx.form));
}

// Builds the application object and runs every test slot of FoldersTest in turn.
QTEST_MAIN(FoldersTest)
#include "gui_folders.moc"
