#include "app/linkcheckwindow.h"

#include "engine/text/linediff.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// What is wrong with a link, as the table says it.
QString whatIsWrong(const linkcheck::Problem& p) {
    const QString kind = linkcheck::kindText(p.kind);
    return p.kind == linkcheck::Kind::CaseOnly ? kind + u": "_s + linediff::printable(p.exact) : kind;
}

QString countsShown(const linkcheck::Outcome& o) {
    QString text = linkcheck::countsText(o.counts);
    if (o.stopped)
        text += u"\r\nПроверка остановлена: проверены не все страницы"_s;
    if (const QString hint = linkcheck::caseHintText(o); !hint.isEmpty())
        text += u"\r\n\r\n"_s + hint;
    return text.replace(u"\r\n"_s, u"\n"_s);
}

}  // namespace

LinkCheckWindow::LinkCheckWindow(const QString& sourceFolder, const linkcheck::Outcome& outcome, QWidget* parent)
    : QDialog(parent), openPage(&QDesktopServices::openUrl), sourceFolder_(sourceFolder) {
    setObjectName(u"LinkCheckWindow"_s);
    setWindowTitle(u"  Проверка ссылок"_s);
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = new QLabel(countsShown(outcome), this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setWordWrap(true);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Table1 = new QTableWidget(int(outcome.problems.size()), 4, this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setHorizontalHeaderLabels({u"Страница"_s, u"Строка"_s, u"Ссылка"_s, u"Что не так"_s});
    Table1->setToolTip(u" Двойной щелчок открывает страницу; щелчок по заголовку сортирует "_s);
    Table1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table1->verticalHeader()->hide();
    for (int row = 0; row < int(outcome.problems.size()); ++row) {
        const linkcheck::Problem& p = outcome.problems[row];
        // Shown without its control characters; opened by its name as it is.
        QTableWidgetItem* page = cell(linediff::printable(p.page));
        page->setData(Qt::UserRole, p.page);
        Table1->setItem(row, 0, page);
        auto* line = new QTableWidgetItem;
        line->setData(Qt::DisplayRole, p.line);  // sorted as a number
        line->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        Table1->setItem(row, 1, line);
        Table1->setItem(row, 2, cell(p.target));
        Table1->setItem(row, 3, cell(whatIsWrong(p)));
    }
    Table1->setSortingEnabled(true);
    Table1->sortByColumn(-1, Qt::AscendingOrder);  // the check's order until a heading is clicked
    Table1->horizontalHeader()->setStretchLastSection(true);
    Table1->resizeColumnsToContents();
    connect(Table1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openRow(row); });

    Command1 = new QPushButton(u"Исправить регистр"_s, this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setAutoDefault(false);
    Command1->setToolTip(
        u" Записать в ссылки имена файлов точно как на диске; "
        u"отменяется кнопкой \"Отменить обработку\" "_s);
    Command1->setEnabled(!outcome.caseOnlyPages.isEmpty());
    Command2 = new QPushButton(u"Закрыть"_s, this);
    Command2->setObjectName(u"Command2"_s);
    Command2->setAutoDefault(false);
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
    resize(920, 600);
    setTabOrder(Table1, Command1);
    setTabOrder(Command1, Command2);
    Table1->setFocus();
}

void LinkCheckWindow::openRow(int row) {
    if (const QTableWidgetItem* page = Table1->item(row, 0))
        openPage(QUrl::fromLocalFile(sourceFolder_ + page->data(Qt::UserRole).toString()));
}

}  // namespace verdaks
