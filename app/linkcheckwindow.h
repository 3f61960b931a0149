#pragma once
// The result of a check of links: the counts of each kind on top, a table
// of the links that do not lead where they should (sortable), a page opened
// by a double-click or Enter in the program the system opens it with, and
// the mending of the case-only links, which the main window runs.

#include "engine/run/linkcheck.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTableView>
#include <QUrl>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace verdaks {

// The check's problems as the table's rows, made on demand: a check of a
// large site has tens of thousands, which a widget per cell would make the
// window build for seconds. Column 1 sorts as a number; ties keep the
// check's order, which section -1 gives back.
class LinkCheckModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LinkCheckModel(QList<linkcheck::Problem> problems, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The problem a row shows.
    const linkcheck::Problem& problem(int row) const { return problems_[order_[size_t(row)]]; }

private:
    QList<linkcheck::Problem> problems_;  // in the check's order
    std::vector<int> order_;              // row -> problem
};

// The table: Tab leaves it for the buttons, Ctrl+Tab and Ctrl+Shift+Tab go
// from cell to cell, Enter or Return opens the row's page.
class LinkCheckTable : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

Q_SIGNALS:
    void openRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class LinkCheckWindow : public QDialog {
    Q_OBJECT
public:
    // Accepted: the user asked to mend the case-only links.
    LinkCheckWindow(const QString& sourceFolder, const linkcheck::Outcome& outcome, QWidget* parent = nullptr);

    // The controls, by their names.
    QLabel* Label1 = nullptr;          // the counts, and what can be mended
    LinkCheckTable* Table1 = nullptr;  // страница, строка, ссылка, что не так
    QPushButton* Command1 = nullptr;   // "Исправить регистр"
    QPushButton* Command2 = nullptr;   // "Закрыть"

    // How a page is opened (the tests look instead).
    std::function<bool(const QUrl&)> openPage;

Q_SIGNALS:
    // The window is on the screen (the progress window may go).
    void shown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openRow(int row);

    QString sourceFolder_;
    LinkCheckModel* model_ = nullptr;
};

}  // namespace verdaks
