#include "app/undodialog.h"

#include "app/screenfit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace verdaks {

int chooseRunDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& runs) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->addItems(runs);
    list->setCurrentRow(0);
    // Each run whole on its line (its time and text tell it from the
    // others): the list as wide as its longest line, within the screen.
    const int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                       list->verticalScrollBar()->sizeHint().width() + 8;
    list->setMinimumWidth(std::min(wanted, availableArea(&dialog).width() * 9 / 10));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    // Captions of our own: Qt's translation may be missing.
    buttons->addButton(QStringLiteral("Отменить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

}  // namespace verdaks
