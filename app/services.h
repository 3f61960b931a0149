#pragma once
// What the window asks of the desktop and a test must be able to answer:
// modal messages, the folder dialog and the clock. The window calls nothing
// else that waits for the user.

#include "engine/run/batchrun.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;

namespace verdaks {

class Services {
public:
    virtual ~Services() = default;
    // A modal message with one OK button. Texts come with CR LF line breaks;
    // details, when given, go behind the box's "show details" button.
    virtual void message(QWidget* parent, MessageIcon icon, const QString& title, const QString& text,
                         const QString& details) = 0;
    // The folder dialog: the chosen folder without a trailing separator
    // (a root keeps its own), or the empty text when the user cancels.
    virtual QString chooseFolder(QWidget* parent, const QString& startFolder) = 0;
    // A modal question with the buttons "Да" and "Нет" (the default): true
    // for "Да". Where nobody can answer, "Нет".
    virtual bool ask(QWidget* parent, const QString& title, const QString& text) {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(text);
        return false;
    }
    // A modal list of runs to undo, newest first: the index chosen, or -1
    // when the user cancels. Where nobody can answer, the newest.
    virtual int chooseRun(QWidget* parent, const QString& title, const QString& text, const QStringList& runs) {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(text);
        Q_UNUSED(runs);
        return 0;
    }
    // The local date and time, read once per use (the report's name).
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

// The real ones: QMessageBox and QFileDialog.
class DesktopServices : public Services {
public:
    void message(QWidget* parent, MessageIcon icon, const QString& title, const QString& text,
                 const QString& details) override;
    QString chooseFolder(QWidget* parent, const QString& startFolder) override;
    bool ask(QWidget* parent, const QString& title, const QString& text) override;
    int chooseRun(QWidget* parent, const QString& title, const QString& text, const QStringList& runs) override;
};

}  // namespace verdaks
