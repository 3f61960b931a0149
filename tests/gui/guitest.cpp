/*
 * Shared helpers for the window tests. FakeServices stands in for every user dialog: it logs what
 * was shown and takes prepared answers from queues. TempHome points HOME and XDG_DATA_HOME at a
 * temporary folder while it lives and puts the old values back when destroyed. SiteWindow's
 * members are built in declaration order, home first, so HOME already names the temporary folder
 * when the form is built and loaded. The free functions drive the form with synthetic mouse and
 * key events and wait for its background run.
 */
#include "guitest.h"

#include "app/controls.h"
#include "engine/text/cp1251.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace verdaks::test {

void FakeServices::message(QWidget* parent, MessageIcon icon, const QString& title, const QString& text,
                           const QString& details) {
    Q_UNUSED(parent);
    // The callback gets the entry just appended and runs before message() returns, so a test sees
    // the window in the state it has while the message is up.
    messages.append({icon, title, text, details});
    if (whileShown)
        whileShown(messages.last());
}

QString FakeServices::chooseFolder(QWidget* parent, const QString& startFolder) {
    Q_UNUSED(parent);
    Q_UNUSED(startFolder);
    ++folderCalls;
    // Each queued answer is used once, in order; an empty queue yields a null QString, which
    // counts as a cancel.
    return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
}

bool FakeServices::ask(QWidget* parent, const QString& title, const QString& text) {
    Q_UNUSED(parent);
    // A question has no icon or details of its own, so it is logged with Information and empty
    // details.
    questions.append({MessageIcon::Information, title, text, {}});
    // The && keeps takeFirst from running on an empty queue; with answers {true}, the first ask
    // gets true and every later one false.
    return !answers.isEmpty() && answers.takeFirst();
}

int FakeServices::chooseRun(QWidget* parent, const QString& title, const QString& text,
                            const QStringList& runs) {
    Q_UNUSED(parent);
    Q_UNUSED(title);
    runTexts.append(text);
    runLists.append(runs);
    // With no choice queued, index 0 is returned, the first entry of runs.
    return runChoices.isEmpty() ? 0 : runChoices.takeFirst();
}

// The old values are read in the initializer list, before the body overwrites them, so the
// destructor can restore them.
TempHome::TempHome() : oldHome_(qgetenv("HOME")), oldData_(qgetenv("XDG_DATA_HOME")) {
    // Inside the test program's own home, which ctest sets; the undo journal
    // there too.
    qputenv("HOME", QFile::encodeName(dir_.path()));
    // Data files then go inside the temporary home as well.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/.local/share")));
}

TempHome::~TempHome() {
    qputenv("HOME", oldHome_);
    qputenv("XDG_DATA_HOME", oldData_);
}

QString TempHome::makeFolder(const QString& name, const QStringList& files) const {
    const QString folder = dir_.path() + u'/' + name;
    // mkpath also creates missing parent folders and does not fail when the folder already exists.
    QDir().mkpath(folder);
    for (const QString& f : files)
        writeBytes(folder + u'/' + f, f.toUtf8());
    // The trailing "/" lets callers append a file name directly, as SiteWindow does with site +
    // name.
    return folder + u'/';
}

SiteWindow::SiteWindow(const Files& files, const QDateTime& clock) {
    site = home.makeFolder(QStringLiteral("site"));
    for (const auto& [name, bytes] : files)
        writeBytes(site + name, bytes);
    services.clock = clock;
    form.load();
    form.show();
    // chopped(1) drops the trailing "/", so ".../site/" is chosen as ".../site".
    chooseSource(site.chopped(1));
}

SiteWindow::Files SiteWindow::named(const QStringList& names) {
    Files files;
    for (const QString& n : names)
        files.append({n, n.toUtf8()});
    return files;
}

void SiteWindow::chooseSource(const QString& folder) {
    // The answer is queued before the click, so the folder dialog the click leads to takes it from
    // the queue.
    services.folderAnswers << folder;
    QTest::mouseClick(form.Label2, Qt::LeftButton);
}

QByteArray SiteWindow::settings() const { return readBytes(home.settingsFile()); }

QByteArray recordBytes(const QStringList& texts, const QString& caseMode, const QString& siteMapFormat,
                       const QString& mask) {
    QByteArray out;
    for (const QString& t : texts)
        out += '"' + cp1251::encode(t) + "\",";
    out += caseMode.toLatin1() + ',' + siteMapFormat.toLatin1() + ",\"" + cp1251::encode(mask) + "\"\r\n";
    return out;
}

void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // Skipping '\r' makes "\r\n" produce a single Return.
        if (c == u'\r')
            continue;
        if (c == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
            continue;
        }
        // Key code 0 with the character as the event text delivers characters that have no key
        // code of their own; sendEvent hands the event to the widget at once.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

void clickMode(Form1& form, int mode, Qt::MouseButton button) {
    QTest::mousePress(form.Option1[mode], button);
    QTest::mouseRelease(form.Option1[mode], button);
}

void clickRow(QWidget* view, int row, Qt::KeyboardModifiers modifiers) {
    // view must be a FileListView, because the cast result is used without a check.
    auto* list = qobject_cast<FileListView*>(view);
    const QRect r = list->visualRect(list->model()->index(row, 0));
    // visualRect is in viewport coordinates, so the click lands at the centre of the row inside
    // the viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, r.center());
}

bool runEnds(Form1& form) {
    // qWaitFor keeps processing events while it polls, so messages queued at the end of the run
    // are delivered before this returns.
    return QTest::qWaitFor([&] { return !form.runPending(); }, 10000);
}

QList<int> selectedRows(const FileList& list) {
    QList<int> rows;
    for (int i = 0; i < list.count(); ++i)
        if (list.isSelected(i))
            rows << i;
    return rows;
}

}  // namespace verdaks::test
