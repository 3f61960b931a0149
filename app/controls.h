#pragma once
// The kinds of controls the main window is built from, where Qt's own do not
// behave as the window needs: mode buttons that report press and release,
// labels that report clicks, and file lists that show a FileList.

#include "engine/files/filelist.h"

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace verdaks {

// A mode button: drawn as a toggle button, pressed only when the window says
// so. It reports a press and a release of any mouse button with its index;
// Space, Enter or Return on a focused button report both at once.
class ModeButton : public QPushButton {
    Q_OBJECT
public:
    ModeButton(int index, const QString& caption, QWidget* parent);
    int index() const { return index_; }

Q_SIGNALS:
    void mouseDown(int index);
    void mouseUp(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The window decides which button is pressed, never a click.
    void nextCheckState() override {}

private:
    int index_;
};

// A label that reports a left click: the folder boxes and the two
// " Очистить окно" labels. One given the focus (the recent folders) also
// reports Enter, Return and Space, and shows the focus.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Enter and Return press a focused push button, as in every desktop dialog
// (Qt's buttons take only Space): the buttons the window has now.
void pressButtonsOnEnter(QWidget* window);

// The rows of a FileList for a view.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    FileListModel(FileList& list, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    FileList& list() const { return list_; }

private:
    FileList& list_;
};

// Draws an entry as selected when the FileList says it is.
class FileListDelegate : public QStyledItemDelegate {
public:
    FileListDelegate(const FileList& list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const FileList& list_;
};

// A file list box. The FileList is the one record of the entries and of the
// selection: the view draws it and writes the user's clicks and keys into
// it, so a change of thousands of flags costs one repaint, not thousands of
// selection-model updates. Extended selection: a click selects one entry,
// Shift extends from the anchor, Ctrl adds or removes one entry.
class FileListView : public QListView {
    Q_OBJECT
public:
    FileListView(FileList& list, QWidget* parent);
    FileList& list() const { return list_; }
    // The background of the list (the flash after a refresh).
    void setBackground(const QColor& color);
    QColor background() const;
    // Typing a name's first letters selects that entry alone.
    void keyboardSearch(const QString& search) override;

Q_SIGNALS:
    // A double-click anywhere in the box.
    void dblClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void selectOnly(int row);
    void selectFromAnchor(int row, bool keepOthers);

    FileList& list_;
    FileListModel* model_;
    int anchor_ = -1;
    bool dragging_ = false;
};

// A multi-line box holds its line breaks as CR LF: the text taken from it has
// CR LF, and CR LF put into it shows as line breaks.
//
// A line longer than kBoxRowLength characters is shown in rows of that many
// characters, the rows after the first marked as continuing the line: a box
// lays out a line whole at every change, and a line of megabytes would hold
// the window for seconds at every key. The rows are one line again wherever
// the text leaves the box.
inline constexpr int kBoxRowLength = 1000;
QString boxText(const QPlainTextEdit* box);
void setBoxText(QPlainTextEdit* box, const QString& text);

// The text boxes Text1 and Text2: what the user pastes, drops or types keeps
// long lines in rows as above, Return always breaks the line, and a copy or
// cut joins the rows it spans.
class TextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace verdaks
