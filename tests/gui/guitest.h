#pragma once
// What the window tests share: services that answer for the user, a fresh
// home folder per case, and small helpers to write files and type text.

#include "../testfiles.h"
#include "app/form1.h"
#include "app/services.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <utility>

class QWidget;

namespace verdaks::test {

struct Message {
    MessageIcon icon;
    QString title;
    QString text;
    QString details;
};

// Records every message and answers the folder dialog from a queue (the
// empty text, or an empty queue, is a cancel); the clock says `clock` when
// it is set, otherwise the real time.
class FakeServices : public Services {
public:
    void message(QWidget* parent, MessageIcon icon, const QString& title, const QString& text,
                 const QString& details) override;
    QString chooseFolder(QWidget* parent, const QString& startFolder) override;
    bool ask(QWidget* parent, const QString& title, const QString& text) override;
    int chooseRun(QWidget* parent, const QString& title, const QString& text, const QStringList& runs) override;
    QDateTime now() const override { return clock.isValid() ? clock : Services::now(); }

    QList<Message> messages;
    QStringList folderAnswers;
    int folderCalls = 0;
    // The questions asked, and the answers ("Нет" when none is left).
    QList<Message> questions;
    QList<bool> answers;
    // The lists of runs offered, and the choices (the newest when none is left).
    QList<QStringList> runLists;
    QStringList runTexts;  // the text above each list
    QList<int> runChoices;
    QDateTime clock;
    // Called while a message is "on the screen", to look at the window then.
    std::function<void(const Message&)> whileShown;
};

// A fresh home folder: HOME names it while this lives, so systemRoot is
// path() + "/" and the settings file lies in it.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString root() const { return dir_.path() + u'/'; }
    QString settingsFile() const { return dir_.path() + QStringLiteral("/merovil.log"); }
    // A folder below home with the given files (their text is their name);
    // the result ends with "/".
    QString makeFolder(const QString& name, const QStringList& files = {}) const;

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldData_;
};

// The window started in a fresh home and shown, with a folder site/ made
// below home from the given files and chosen as the source folder in the
// folder dialog, as the user would. clock, when valid, is the time the
// services tell.
struct SiteWindow {
    using Files = QList<std::pair<QString, QByteArray>>;
    explicit SiteWindow(const Files& files, const QDateTime& clock = {});
    // Files whose text is their name.
    static Files named(const QStringList& names);
    // Chooses the source folder in the dialog (no trailing "/" needed).
    void chooseSource(const QString& folder);
    QByteArray settings() const;

    TempHome home;
    FakeServices services;
    Form1 form{services};
    QString site;  // ends with "/"
};

// A settings record in the file's own layout, Windows-1251.
QByteArray recordBytes(const QStringList& texts, const QString& caseMode, const QString& siteMapFormat,
                       const QString& mask);

// Types text into a widget one key event per character, as the keyboard
// would (QTest::keyClicks cannot send Cyrillic); "\n" is Return.
void typeText(QWidget* widget, const QString& text);

// Presses and releases a mode button with the mouse.
void clickMode(Form1& form, int mode, Qt::MouseButton button = Qt::LeftButton);

// Clicks entry row of a list view, with modifiers.
void clickRow(QWidget* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Waits until the window's run (on a thread of its own) has ended, its
// messages and all; false after 10 s.
bool runEnds(Form1& form);

// The rows of a FileList that are selected.
QList<int> selectedRows(const FileList& list);

}  // namespace verdaks::test
