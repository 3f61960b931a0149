#include "app/controls.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

#include <optional>

using namespace Qt::StringLiterals;

namespace verdaks {

ModeButton::ModeButton(int index, const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), index_(index) {
    setCheckable(true);
    setAutoDefault(false);
}

void ModeButton::mousePressEvent(QMouseEvent* event) {
    Q_EMIT mouseDown(index_);
    // Only the left button gives the pushed-in look while held.
    if (event->button() == Qt::LeftButton)
        QPushButton::mousePressEvent(event);
    else
        event->accept();
}

void ModeButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        QPushButton::mouseReleaseEvent(event);
    else
        event->accept();
    Q_EMIT mouseUp(index_);
}

namespace {
bool activatesButton(const QKeyEvent* event) {
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}
}  // namespace

void ModeButton::keyPressEvent(QKeyEvent* event) {
    if (activatesButton(event) && event->modifiers() == Qt::NoModifier) {
        // The keyboard does what a mouse press and release do, so the layout
        // always follows the pressed button.
        if (!event->isAutoRepeat()) {
            Q_EMIT mouseDown(index_);
            Q_EMIT mouseUp(index_);
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ModeButton::keyReleaseEvent(QKeyEvent* event) {
    if (activatesButton(event)) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

FileListModel::FileListModel(FileList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {
    // The list has already changed when it says so; a reset makes the views
    // ask again for everything.
    connect(&list_, &FileList::entriesReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.count(); }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return list_.entry(index.row());
    return {};
}

void FileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    if (index.row() < list_.count() && list_.isSelected(index.row()))
        opt.state |= QStyle::State_Selected;
    else
        opt.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, opt, index);
}

FileListView::FileListView(FileList& list, QWidget* parent)
    : QListView(parent), list_(list), model_(new FileListModel(list, this)) {
    setModel(model_);
    setItemDelegate(new FileListDelegate(list_, this));
    // The selection lives in the FileList; Qt's selection model stays empty.
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    connect(&list_, &FileList::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&list_, &FileList::entriesReset, this, [this] { anchor_ = -1; });
}

void FileListView::setBackground(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

QColor FileListView::background() const { return palette().color(QPalette::Base); }

void FileListView::selectOnly(int row) {
    list_.clearSelection();
    list_.setSelected(row, true);
}

void FileListView::selectFromAnchor(int row, bool keepOthers) {
    if (anchor_ < 0 || anchor_ >= list_.count())
        anchor_ = row;
    if (!keepOthers)
        list_.clearSelection();
    list_.setRangeSelected(std::min(anchor_, row), std::max(anchor_, row), true);
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // Focus, the current entry and the double-click bookkeeping.
    QListView::mousePressEvent(event);
    dragging_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    const int row = indexAt(event->position().toPoint()).row();
    if (row < 0)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) {
        selectFromAnchor(row, mods & Qt::ControlModifier);
    } else if (mods & Qt::ControlModifier) {
        list_.setSelected(row, !list_.isSelected(row));
        anchor_ = row;
    } else {
        selectOnly(row);
        anchor_ = row;
    }
    dragging_ = !(mods & Qt::ControlModifier);
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        const int row = indexAt(event->position().toPoint()).row();
        if (row >= 0) {
            selectFromAnchor(row, false);
            setCurrentIndex(model_->index(row));
        }
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QListView::mouseReleaseEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        Q_EMIT dblClick();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    std::optional<CursorAction> action;
    switch (event->key()) {
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Down: action = MoveDown; break;
    case Qt::Key_PageUp: action = MovePageUp; break;
    case Qt::Key_PageDown: action = MovePageDown; break;
    case Qt::Key_Home: action = MoveHome; break;
    case Qt::Key_End: action = MoveEnd; break;
    default: break;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (action) {
        const QModelIndex next = moveCursor(*action, mods);
        if (next.isValid()) {
            setCurrentIndex(next);
            const int row = next.row();
            if (mods & Qt::ShiftModifier) {
                selectFromAnchor(row, mods & Qt::ControlModifier);
            } else if (!(mods & Qt::ControlModifier)) {
                selectOnly(row);
                anchor_ = row;
            }
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        const int row = currentIndex().row();
        if (row >= 0) {
            if (mods & Qt::ControlModifier) {
                list_.setSelected(row, !list_.isSelected(row));
                anchor_ = row;
            } else if (mods & Qt::ShiftModifier) {
                selectFromAnchor(row, false);
            } else {
                selectOnly(row);
                anchor_ = row;
            }
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FileListView::keyboardSearch(const QString& search) {
    const QModelIndex before = currentIndex();
    QListView::keyboardSearch(search);
    const QModelIndex now = currentIndex();
    if (now.isValid() && now != before) {
        selectOnly(now.row());
        anchor_ = now.row();
    }
}

bool FileListView::viewportEvent(QEvent* event) {
    // The box's own tooltip, wherever the pointer is, as a list box has it.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (toolTip().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), toolTip(), this);
        return true;
    }
    return QListView::viewportEvent(event);
}

QString boxText(const QPlainTextEdit* box) {
    // The raw text keeps non-breaking spaces, which toPlainText() turns into
    // blanks; blocks are separated by U+2029.
    QString text = box->document()->toRawText();
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (const QChar c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            out += u"\r\n"_s;
        else
            out += c;
    }
    return out;
}

void setBoxText(QPlainTextEdit* box, const QString& text) {
    QString t = text;
    t.replace(u"\r\n"_s, u"\n"_s);
    t.replace(u'\r', u'\n');
    box->setPlainText(t);
}

}  // namespace verdaks
