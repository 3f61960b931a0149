#pragma once
// The result of a check of links: the counts of each kind on top, a table
// of the links that do not lead where they should (sortable), a page opened
// by a double-click in the program the system opens it with, and the
// mending of the case-only links, which the main window runs.

#include "engine/run/linkcheck.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace verdaks {

class LinkCheckWindow : public QDialog {
    Q_OBJECT
public:
    // Accepted: the user asked to mend the case-only links.
    LinkCheckWindow(const QString& sourceFolder, const linkcheck::Outcome& outcome, QWidget* parent = nullptr);

    // The controls, by their names.
    QLabel* Label1 = nullptr;         // the counts, and what can be mended
    QTableWidget* Table1 = nullptr;   // страница, строка, ссылка, что не так
    QPushButton* Command1 = nullptr;  // "Исправить регистр"
    QPushButton* Command2 = nullptr;  // "Закрыть"

    // How a page is opened (the tests look instead).
    std::function<bool(const QUrl&)> openPage;

private:
    void openRow(int row);

    QString sourceFolder_;
};

}  // namespace verdaks
