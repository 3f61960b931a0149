#pragma once
// The preview of a run: the files a run of the current order would change
// (and the renames and folders it would make), and for the chosen one the
// changed lines before and after with the changed words marked. From here
// the user starts the real run (the window's normal run) or closes it.

#include "engine/run/preview.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace verdaks {

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // summary: what the dry run's summary and failure messages said.
    PreviewWindow(const RunOrder& order, const QList<PreviewChange>& changes, const QString& summary,
                  QWidget* parent = nullptr);

    // The controls, by their names.
    QLabel* Label1 = nullptr;         // heading of the list of changes
    QListWidget* List1 = nullptr;     // the changes, in the run's order
    QLabel* Label2 = nullptr;         // heading of the changed lines
    QTextEdit* Text1 = nullptr;       // the changed lines of the chosen file
    QPlainTextEdit* Text2 = nullptr;  // the dry run's summary
    QPushButton* Command1 = nullptr;  // "Обработать": the real run
    QPushButton* Command2 = nullptr;  // "Закрыть"

private:
    void showChange(int row);

    RunOrder order_;
    QList<PreviewChange> changes_;
};

}  // namespace verdaks
