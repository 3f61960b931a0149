/*
 * The result of a link check shown as a dialog. A label holds the counts, and two buttons sit
 * below a table of problems. The table's model keeps the problems in the check's order, plus a
 * separate row-to-problem order. Sorting changes only that order and moves the view's persistent
 * indexes along with it. A double-click or Enter in the table reaches openRow, which builds a
 * local-file URL from the source folder and the row's page and passes it to openPage. Command1
 * accepts the dialog and Command2 rejects it, so the caller decides from the result whether to
 * mend. The signal shown comes after the window's show event.
 */
#include "app/linkcheckwindow.h"

#include "app/controls.h"
#include "app/screenfit.h"
#include "engine/text/linediff.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {

// What is wrong with a link, as the table says it.
QString whatIsWrong(const linkcheck::Problem& p) {
    const QString kind = linkcheck::kindText(p.kind);
    // Only a case-only problem adds the exact spelling, made printable, after the kind's text;
    // every other kind shows its text alone.
    return p.kind == linkcheck::Kind::CaseOnly ? kind + u": "_s + linediff::printable(p.exact) : kind;
}

QString countsShown(const linkcheck::Outcome& o) {
    QString text = linkcheck::countsText(o.counts);
    if (o.stopped)
        text += u"\r\nПроверка остановлена: проверены не все страницы"_s;
    if (const QString hint = linkcheck::caseHintText(o); !hint.isEmpty())
        text += u"\r\n\r\n"_s + hint;
    // The texts build their lines with \r\n, and the label gets plain \n line breaks instead.
    return text.replace(u"\r\n"_s, u"\n"_s);
}

}  // namespace

LinkCheckModel::LinkCheckModel(QList<linkcheck::Problem> problems, QObject* parent)
    : QAbstractTableModel(parent), problems_(std::move(problems)), order_(size_t(problems_.size())) {
    // Each row starts on its own problem: for three problems, order_ is 0, 1, 2.
    std::iota(order_.begin(), order_.end(), 0);
}

int LinkCheckModel::rowCount(const QModelIndex& parent) const {
    // A flat table, so any valid parent has no rows under it.
    return parent.isValid() ? 0 : int(order_.size());
}

int LinkCheckModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant LinkCheckModel::data(const QModelIndex& index, int role) const {
    // Only the display role is answered; tooltips, alignment and the other roles get an empty
    // value.
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const linkcheck::Problem& p = problem(index.row());
    switch (index.column()) {
    case 0: return linediff::printable(p.page);  // opened by its name as it is
    case 1: return p.line;
    case 2: return p.target;
    case 3: return whatIsWrong(p);
    default: return {};
    }
}

QVariant LinkCheckModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0: return u"Страница"_s;
    case 1: return u"Строка"_s;
    case 2: return u"Ссылка"_s;
    case 3: return u"Что не так"_s;
    default: return {};
    }
}

void LinkCheckModel::sort(int column, Qt::SortOrder order) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The problem under each persistent index is noted before order_ changes, so the index can
    // follow its problem to the new row.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> problemAt;  // of each persistent index, to move it along
    problemAt.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        problemAt.push_back(order_[size_t(i.row())]);
    // The order goes back to the check's order first. A column outside 0 to 3, such as the -1 the
    // header starts with, leaves it that way, and the stable sort keeps ties in the check's order.
    std::iota(order_.begin(), order_.end(), 0);
    if (column >= 0 && column < 4) {
        const auto less = [&](int a, int b) {
            const linkcheck::Problem& p = problems_[a];
            const linkcheck::Problem& q = problems_[b];
            switch (column) {
            case 0: return p.page < q.page;
            case 1: return p.line < q.line;
            case 2: return p.target < q.target;
            default: return whatIsWrong(p) < whatIsWrong(q);
            }
        };
        if (order == Qt::AscendingOrder)
            std::stable_sort(order_.begin(), order_.end(), less);
        else
            std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return less(b, a); });
    }
    // rowOf is the inverse of order_: if order_ is 2, 0, 1, then problem 2 is on row 0 and rowOf
    // is 1, 2, 0.
    std::vector<int> rowOf(order_.size());
    for (int row = 0; row < int(order_.size()); ++row)
        rowOf[size_t(order_[size_t(row)])] = row;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
        after << index(rowOf[size_t(problemAt[size_t(k)])], before[k].column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void LinkCheckTable::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is dropped, so keypad Enter counts as Enter pressed with no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (currentIndex().isValid())
            Q_EMIT openRequested(currentIndex().row());
        // The key is accepted even with no current row, so it never goes on to the dialog's own
        // Enter handling.
        event->accept();
        return;
    }
    // Tab itself leaves the table (tab key navigation is off); with Ctrl it
    // goes from cell to cell, as Tab does in a table that keeps it.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (mods & Qt::ControlModifier)) {
        // Ctrl+Shift+Tab may arrive as Backtab or as Tab with Shift held; both count as going
        // back.
        const bool back = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        // The cursor moves as plain Tab would move it, and the whole row of the new cell is
        // selected.
        const QModelIndex next = moveCursor(back ? MovePrevious : MoveNext, Qt::NoModifier);
        if (next.isValid())
            selectionModel()->setCurrentIndex(
                next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

LinkCheckWindow::LinkCheckWindow(const QString& sourceFolder, const linkcheck::Outcome& outcome, QWidget* parent)
    : QDialog(parent), openPage(&QDesktopServices::openUrl), sourceFolder_(sourceFolder) {
    setObjectName(u"LinkCheckWindow"_s);
    setWindowTitle(u"  Проверка ссылок"_s);
    // Closing this window does not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = new QLabel(countsShown(outcome), this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setWordWrap(true);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);

    model_ = new LinkCheckModel(outcome.problems, this);
    Table1 = new LinkCheckTable(this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setToolTip(u" Двойной щелчок или Enter открывает страницу; щелчок по заголовку сортирует "_s);
    Table1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table1->setSelectionMode(QAbstractItemView::SingleSelection);
    Table1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table1->setTabKeyNavigation(false);
    Table1->verticalHeader()->hide();
    // Rows of one height: the view need not ask each row for its size.
    Table1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The fixed row height is the font's height plus 6 pixels.
    Table1->verticalHeader()->setDefaultSectionSize(Table1->fontMetrics().height() + 6);
    Table1->setModel(model_);
    // The check's order until a heading is clicked: no section sorted yet,
    // so that turning sorting on sorts nothing.
    Table1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    Table1->setSortingEnabled(true);
    Table1->horizontalHeader()->setStretchLastSection(true);
    Table1->resizeColumnsToContents();
    // With the first row current, Enter opens a page at once, without a click first.
    if (model_->rowCount() > 0)
        Table1->setCurrentIndex(model_->index(0, 0));
    connect(Table1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { openRow(i.row()); });
    connect(Table1, &LinkCheckTable::openRequested, this, &LinkCheckWindow::openRow);

    Command1 = new QPushButton(u"&Исправить регистр"_s, this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setAutoDefault(false);
    Command1->setToolTip(
        u" Записать в ссылки имена файлов точно как на диске; "
        u"отменяется кнопкой \"Отменить обработку\" "_s);
    // Mending is offered only when the outcome names pages that have case-only links.
    Command1->setEnabled(!outcome.caseOnlyPages.isEmpty());
    Command2 = new QPushButton(u"&Закрыть"_s, this);
    Command2->setObjectName(u"Command2"_s);
    Command2->setAutoDefault(false);
    // The dialog mends nothing itself: accepting it only tells the caller to mend.
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto* column = new QVBoxLayout(this);
    column->addWidget(Label1);
    column->addWidget(Table1, 1);
    column->addLayout(buttons);
    // No larger than the screen, its buttons and title bar on it (800x600,
    // or a scaled desktop).
    resize(fitToArea(QSize(920, 600), availableArea(parent ? parent : this)));
    placeOnScreen(this);
    pressButtonsOnEnter(this);  // Enter presses the focused button, as Space does
    setTabOrder(Table1, Command1);
    setTabOrder(Command1, Command2);
    Table1->setFocus();
}

void LinkCheckWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the window has been drawn.
    QTimer::singleShot(0, this, &LinkCheckWindow::shown);
}

void LinkCheckWindow::openRow(int row) {
    // The page is appended to sourceFolder_ as it stands, with no separator added; a row outside
    // the model is ignored.
    if (row >= 0 && row < model_->rowCount())
        openPage(QUrl::fromLocalFile(sourceFolder_ + model_->problem(row).page));
}

}  // namespace verdaks
