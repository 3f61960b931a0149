/*
 * Shows the program's modal messages and questions with QMessageBox, the undo list through
 * chooseRunDialog, and folders through QFileDialog. The texts of messages, questions and the undo
 * prompt pass through forDisplay, and the boxes take them as plain text, so markup-like characters
 * show as typed.
 */
#include "app/services.h"

#include "app/undodialog.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {
// The box lays out lines itself: a CR would only get in its way.
QString forDisplay(QString text) {
    // Each CR LF becomes LF; a lone CR stays as it is.
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}
}  // namespace

void DesktopServices::message(QWidget* parent, MessageIcon icon, const QString& title, const QString& text,
                              const QString& details) {
    // Any icon other than Information and Warning shows as Critical.
    const QMessageBox::Icon boxIcon = icon == MessageIcon::Information ? QMessageBox::Information
                                      : icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                                       : QMessageBox::Critical;
    QMessageBox box(boxIcon, title, forDisplay(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(forDisplay(details));
    box.exec();
}

bool DesktopServices::ask(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, forDisplay(text), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    // Captions of our own: Qt's translation may be missing.
    QPushButton* yes = box.addButton(u"Да"_s, QMessageBox::YesRole);
    QPushButton* no = box.addButton(u"Нет"_s, QMessageBox::NoRole);
    // Enter, Escape and closing the box all choose "Нет", so only a click on "Да" returns true.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int DesktopServices::chooseRun(QWidget* parent, const QString& title, const QString& text,
                               const QStringList& runs) {
    return chooseRunDialog(parent, title, forDisplay(text), runs);
}

QString DesktopServices::chooseFolder(QWidget* parent, const QString& startFolder) {
    // A plain caption of our own rather than Qt's "Find Directory".
    const QString chosen = QFileDialog::getExistingDirectory(parent, u"Выбор папки"_s, startFolder,
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string, which stays empty. A chosen folder comes back with
    // the platform's separators, for example backslashes on Windows.
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
}

}  // namespace verdaks
