#include "app/services.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {
// The box lays out lines itself: a CR would only get in its way.
QString forDisplay(QString text) {
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}
}  // namespace

void DesktopServices::message(QWidget* parent, MessageIcon icon, const QString& title, const QString& text,
                              const QString& details) {
    const QMessageBox::Icon boxIcon = icon == MessageIcon::Information ? QMessageBox::Information
                                      : icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                                       : QMessageBox::Critical;
    QMessageBox box(boxIcon, title, forDisplay(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(forDisplay(details));
    box.exec();
}

QString DesktopServices::chooseFolder(QWidget* parent, const QString& startFolder) {
    // A plain caption of our own rather than Qt's "Find Directory".
    const QString chosen = QFileDialog::getExistingDirectory(parent, u"Выбор папки"_s, startFolder,
                                                             QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
}

}  // namespace verdaks
