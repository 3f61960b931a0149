#pragma once
// The choice of how far back "Отменить обработку" goes: the folder's runs,
// newest first, as verdaks-batch --undo-list lists them.

#include <QString>
#include <QStringList>

class QWidget;

namespace verdaks {

// A modal list; the index of the run chosen (the newest, 0, is chosen at
// first), or -1 when the user cancels.
int chooseRunDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& runs);

}  // namespace verdaks
