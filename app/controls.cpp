#include "app/controls.h"

#include "engine/files/filename.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <optional>
#include <vector>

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

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = contentsRect().adjusted(1, 1, -1, -1);
    focus.backgroundColor = palette().color(QPalette::Base);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = static_cast<QPushButton*>(watched);
        if (button->isEnabled())
            button->click();
        return true;
    }
};

}  // namespace

void pressButtonsOnEnter(QWidget* window) {
    auto* filter = new EnterPresses(window);
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (!qobject_cast<ModeButton*>(button))  // they take Enter themselves
            button->installEventFilter(filter);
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
        return filename::shown(list_.entry(index.row()));
    // A narrow list cuts long paths: the whole path is a hover away.
    if (role == Qt::ToolTipRole)
        return QDir::toNativeSeparators(filename::shown(QString(list_.folder() + list_.entry(index.row()))));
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
    // Over an entry its whole path; elsewhere the box's own tooltip, as a
    // list box has it.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex at = indexAt(help->pos());
        QString tip = at.isValid() ? at.data(Qt::ToolTipRole).toString() : toolTip();
        if (at.isValid() && Qt::mightBeRichText(tip))  // a name like "<b>.htm" is shown as it is
            tip = u"<p style='white-space:pre'>"_s + tip.toHtmlEscaped() + u"</p>"_s;
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, visualRect(at));
        return true;
    }
    return QListView::viewportEvent(event);
}

namespace {

// Set on the block format of a row that continues the line of the row
// before it (no line break between them). Block formats travel with undo
// and redo, and two rows that are joined keep the first one's format.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

bool continuesLine(const QTextBlock& block) { return block.blockFormat().boolProperty(kContinuesLine); }

QTextBlockFormat rowFormat(QTextBlockFormat format, bool continues) {
    if (continues)
        format.setProperty(kContinuesLine, true);
    else
        format.clearProperty(kContinuesLine);
    return format;
}

// CR LF, a lone CR, a lone LF and a paragraph separator each end a line.
QStringList linesOf(const QString& text) {
    QString t = text;
    t.replace(u"\r\n"_s, u"\n"_s);
    t.replace(u'\r', u'\n');
    t.replace(QChar::ParagraphSeparator, u'\n');
    return t.split(u'\n');
}

// Where the next row of a long line ends: kBoxRowLength characters on, or
// one earlier so that a surrogate pair stays whole.
qsizetype rowEnd(const QString& line, qsizetype start) {
    qsizetype end = std::min(line.size(), start + kBoxRowLength);
    if (end < line.size() && line.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

// Inserts text at the cursor, as one step to undo: line breaks become new
// blocks, long lines rows that continue them.
void insertRows(QTextCursor& cursor, const QString& text) {
    const QStringList lines = linesOf(text);
    const QTextBlockFormat format = cursor.blockFormat();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (i > 0)
            cursor.insertBlock(rowFormat(format, false));
        for (qsizetype start = 0; start < line.size();) {
            const qsizetype end = rowEnd(line, start);
            if (start > 0)
                cursor.insertBlock(rowFormat(format, true));
            cursor.insertText(line.mid(start, end - start));
            start = end;
        }
    }
    cursor.endEditBlock();
}

void appendBlockText(QString& out, const QString& text) {
    if (!text.contains(QChar::LineSeparator)) {
        out += text;
        return;
    }
    for (const QChar c : text) {
        if (c == QChar::LineSeparator)
            out += u"\r\n"_s;
        else
            out += c;
    }
}

}  // namespace

QString boxText(const QPlainTextEdit* box) {
    // The raw text keeps non-breaking spaces, which toPlainText() turns into
    // blanks; a line separator (Shift+Return) is a line break too.
    const QTextDocument* doc = box->document();
    QString out;
    out.reserve(doc->characterCount() + doc->blockCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin() && !continuesLine(block))
            out += u"\r\n"_s;
        appendBlockText(out, block.text());
    }
    return out;
}

void setBoxText(QPlainTextEdit* box, const QString& text) {
    const QStringList lines = linesOf(text);
    const bool longLine = std::any_of(lines.begin(), lines.end(),
                                      [](const QString& line) { return line.size() > kBoxRowLength; });
    if (!longLine) {
        box->setPlainText(lines.join(u'\n'));
        return;
    }
    // Every row a block at once, then the rows that continue a line marked,
    // those of one line in one step; the box starts without anything to
    // undo, as after setPlainText.
    QString shown;
    shown.reserve(text.size() + text.size() / kBoxRowLength + 1);
    std::vector<std::pair<int, int>> continuing;  // first and last block of a line's later rows
    int block = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (i > 0) {
            shown += u'\n';
            ++block;
        }
        const int first = block + 1;
        for (qsizetype start = 0; start < line.size();) {
            const qsizetype end = rowEnd(line, start);
            if (start > 0) {
                shown += u'\n';
                ++block;
            }
            shown += QStringView(line).mid(start, end - start);
            start = end;
        }
        if (block >= first)
            continuing.emplace_back(first, block);
    }
    box->setPlainText(shown);
    QTextDocument* doc = box->document();
    doc->setUndoRedoEnabled(false);
    QTextBlockFormat continues;
    continues.setProperty(kContinuesLine, true);
    for (const auto& [first, last] : continuing) {
        QTextCursor rows(doc->findBlockByNumber(first));
        rows.setPosition(doc->findBlockByNumber(last).position(), QTextCursor::KeepAnchor);
        rows.mergeBlockFormat(continues);
    }
    doc->setUndoRedoEnabled(true);
}

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) {}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    // Return breaks the line, also inside a row that continues one.
    if (event->matches(QKeySequence::InsertParagraphSeparator)) {
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertBlock(rowFormat(cursor.blockFormat(), false));
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    // Between two rows of one line there is no character: Backspace and
    // Delete take the character beyond the row's edge.
    if (!cursor.hasSelection() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Backspace && cursor.atBlockStart() && continuesLine(block) &&
            block.previous().length() > 1) {
            QTextCursor edit(block.previous());
            edit.movePosition(QTextCursor::EndOfBlock);
            edit.deletePreviousChar();
            return;
        }
        const QTextBlock next = block.next();
        if (event->key() == Qt::Key_Delete && cursor.atBlockEnd() && next.isValid() && continuesLine(next) &&
            next.length() > 1) {
            QTextCursor(next).deleteChar();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextBox::insertFromMimeData(const QMimeData* source) {
    // A paste or a drop: the plain text, long lines in rows.
    if (isReadOnly() || !source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    insertRows(cursor, source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* TextBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const QTextDocument* doc = document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const QTextBlock first = doc->findBlock(start);
    const QTextBlock last = doc->findBlock(end);
    bool spansRows = false;
    for (QTextBlock b = first.next(); b.isValid() && b.blockNumber() <= last.blockNumber(); b = b.next())
        spansRows = spansRows || continuesLine(b);
    if (!spansRows)
        return QPlainTextEdit::createMimeDataFromSelection();
    // The selected characters, line breaks only where the text has them,
    // as the box's own copy gives plain text (non-breaking spaces as blanks).
    QString text;
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= last.blockNumber(); b = b.next()) {
        if (b != first && !continuesLine(b))
            text += u'\n';
        const int from = std::max(start - b.position(), 0);
        const int to = std::min(end - b.position(), b.length() - 1);
        text += b.text().mid(from, to - from);
    }
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::Nbsp, u' ');
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

}  // namespace verdaks
