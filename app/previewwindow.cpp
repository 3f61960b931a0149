/*
 * Builds the preview dialog for a planned run: the changes listed on the left and, for the row
 * chosen, a read-only account of that change on the right, with the dry run's summary and the two
 * buttons below. Choosing a row calls showChange. For renames, new folders and removals it writes
 * one sentence. For a written file it takes both sides' bytes from preview::sides and lets
 * writeDiff lay out each hunk, passing long lines through excerpt and turning each shown line into
 * one coloured text block with appendLine.
 */
#include "app/previewwindow.h"

#include "app/controls.h"
#include "app/screenfit.h"
#include "engine/text/linediff.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {

using linediff::Range;

// Light backgrounds for the lines, darker ones for the changed words.
const QColor kRemovedLine(255, 226, 226);
const QColor kRemovedWords(255, 170, 170);
const QColor kAddedLine(222, 248, 222);
const QColor kAddedWords(150, 225, 150);
const QColor kHunkLine(232, 232, 240);

// A line of a minified page can be a whole page long: of a long line only
// its changed words with some text around them are shown.
constexpr qsizetype kLongLine = 1000;
// Each changed part keeps this many characters of context on either side, and a long line shows at
// most kMostPieces such windows; the rest is cut away.
constexpr qsizetype kAround = 120;
constexpr int kMostPieces = 20;

// A line as shown: its text and the character ranges in it to mark, each running from its from up
// to but not including its to, in the order they appear.
struct Shown {
    QString text;
    QList<Range> marks;
};

// Short lines come back unchanged, and a long line without marks keeps its first 240 characters.
// Otherwise each mark gets a window of kAround characters on both sides, clamped to the text, and
// windows that touch or overlap merge, which expects the marks in ascending order. Example: in a
// 5000-character line, marks 200–210 and 300–305 give windows 80–330 and 180–425, merged into
// 80–425.
Shown excerpt(const QString& text, const QList<Range>& marks) {
    if (text.size() <= kLongLine)
        return {text, marks};
    if (marks.isEmpty())
        return {text.left(2 * kAround) + u" …"_s, {}};
    // Windows around the marks, joined where they meet.
    QList<Range> windows;
    for (const Range& m : marks) {
        const Range w{std::max<qsizetype>(0, m.from - kAround), std::min(text.size(), m.to + kAround)};
        if (!windows.isEmpty() && w.from <= windows.last().to)
            windows.last().to = std::max(windows.last().to, w.to);
        else
            windows.append(w);
    }
    Shown out;
    const QString gap = u" … "_s;
    // Only the first kMostPieces windows are copied; marks in later windows are dropped with them.
    for (qsizetype i = 0; i < windows.size() && i < kMostPieces; ++i) {
        const Range& w = windows[i];
        // A gap goes before every window except a first one that starts at the text's beginning,
        // so each cut is visible.
        if (w.from > 0 || i > 0)
            out.text += gap;
        // base shifts a position in text to the same character in out.text. With the window 80–425
        // after the three-character gap, base is 3 − 80 = −77, and the mark at 200 lands at 123.
        const qsizetype base = out.text.size() - w.from;
        out.text += QStringView(text).sliced(w.from, w.to - w.from);
        for (const Range& m : marks)
            if (m.from >= w.from && m.to <= w.to)
                out.marks.append({m.from + base, m.to + base});
    }
    // A trailing gap when windows were left out or the last one stops before the text's end.
    if (windows.size() > kMostPieces || windows.last().to < text.size())
        out.text += gap;
    return out;
}

// Adds one shown line as its own text block: the sign and a space, then the text, with each mark's
// characters on the word colour. A default QColor is invalid, so passing {} for lineColour leaves
// the block without a background.
void appendLine(QTextCursor& cursor, QChar sign, const Shown& line, const QColor& lineColour,
                const QColor& wordColour) {
    QTextBlockFormat block;
    if (lineColour.isValid())
        block.setBackground(lineColour);
    // A new document already holds one empty block. The first line takes that block over instead
    // of leaving a blank line above it.
    if (!cursor.atStart())
        cursor.insertBlock(block);
    else
        cursor.setBlockFormat(block);
    QTextCharFormat plain;
    QTextCharFormat marked;
    marked.setBackground(wordColour);
    cursor.insertText(QString(sign) + u' ', plain);
    qsizetype at = 0;
    for (const Range& r : line.marks) {
        cursor.insertText(line.text.mid(at, r.from - at), plain);
        cursor.insertText(line.text.mid(r.from, r.to - r.from), marked);
        at = r.to;
    }
    cursor.insertText(line.text.mid(at), plain);
}

// True when some CR is not followed by LF, counting a CR that is the very last byte.
bool hasLoneCr(QByteArrayView bytes) {
    for (qsizetype i = bytes.indexOf('\r'); i >= 0; i = bytes.indexOf('\r', i + 1))
        if (i + 1 == bytes.size() || bytes[i + 1] != '\n')
            return true;
    return false;
}

QString hunkCaption(const linediff::Hunk& h) {
    if (h.oldCount == 0)
        return u"Новые строки после строки %1"_s.arg(h.oldStart);
    if (h.oldCount == 1)
        return u"Строка %1"_s.arg(h.oldStart + 1);
    return u"Строки %1–%2"_s.arg(h.oldStart + 1).arg(h.oldStart + h.oldCount);
}

// The changed lines of a file in a document: each hunk under its caption,
// removed lines red, added lines green, the changed words darker.
void writeDiff(QTextCursor& cursor, QByteArrayView oldBytes, QByteArrayView newBytes, PageEncoding encoding) {
    const QList<QByteArrayView> a = linediff::splitLines(oldBytes), b = linediff::splitLines(newBytes);
    auto text = [&](QByteArrayView line) { return decodePage(linediff::lineText(line), encoding); };
    // A changed line that lost or got the file's last line end looks the
    // same on both sides but for this note.
    auto noteEnd = [&](const QList<QByteArrayView>& lines, int i) {
        // A line whose lineText is as long as the whole line has no line end. The note is added
        // only when that line is the file's last.
        if (i == lines.size() - 1 && linediff::lineText(lines[i]).size() == lines[i].size())
            appendLine(cursor, u' ', {u"(в конце файла нет перевода строки)"_s, {}}, {}, {});
    };
    for (const linediff::Hunk& h : linediff::hunks(linediff::diff(a, b))) {
        appendLine(cursor, u' ', {hunkCaption(h), {}}, kHunkLine, {});
        for (qsizetype k = 0; k < h.edits.size();) {
            const linediff::Edit& e = h.edits[k];
            if (e.kind == linediff::Edit::Kind::Same) {
                appendLine(cursor, u' ', excerpt(text(a[e.oldLine]), {}), {}, {});
                ++k;
                continue;
            }
            // r ends the run of removed edits that starts at k, and s ends the run of added edits
            // after it; k then jumps to s.
            qsizetype r = k;
            while (r < h.edits.size() && h.edits[r].kind == linediff::Edit::Kind::Removed)
                ++r;
            qsizetype s = r;
            while (s < h.edits.size() && h.edits[s].kind == linediff::Edit::Kind::Added)
                ++s;
            // Lines changed one for one show their changed words.
            const bool paired = r - k == s - r;
            for (qsizetype x = 0; x < r - k; ++x) {
                const QString before = text(a[h.edits[k + x].oldLine]);
                const QList<Range> marks =
                    paired ? linediff::changedParts(before, text(b[h.edits[r + x].newLine])).removed
                           : QList<Range>{};
                appendLine(cursor, u'−', excerpt(before, marks), kRemovedLine, kRemovedWords);
                noteEnd(a, h.edits[k + x].oldLine);
            }
            for (qsizetype x = 0; x < s - r; ++x) {
                const QString after = text(b[h.edits[r + x].newLine]);
                const QList<Range> marks =
                    paired ? linediff::changedParts(text(a[h.edits[k + x].oldLine]), after).added
                           : QList<Range>{};
                appendLine(cursor, u'+', excerpt(after, marks), kAddedLine, kAddedWords);
                noteEnd(b, h.edits[r + x].newLine);
            }
            k = s;
        }
    }
}

}  // namespace

PreviewWindow::PreviewWindow(const RunOrder& order, const QList<PreviewChange>& changes,
                             const QString& summary, QWidget* parent)
    : QDialog(parent), order_(order), changes_(changes) {
    setObjectName(u"PreviewWindow"_s);
    setWindowTitle(u"  Предпросмотр обработки"_s);
    // Closing this dialog does not count toward ending the program when it is the last window
    // open.
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = new QLabel(changes_.isEmpty() ? u"Обработка не изменит ни одного файла"_s
                                           : u"Будут изменены (%1):"_s.arg(changes_.size()),
                        this);
    Label1->setObjectName(u"Label1"_s);
    List1 = new QListWidget(this);
    List1->setObjectName(u"List1"_s);
    List1->setToolTip(u" Выберите файл, чтобы увидеть, как изменится его текст "_s);
    for (const PreviewChange& c : changes_) {
        // The list is narrow and a rename's line long: the whole line on hover.
        auto* item = new QListWidgetItem(preview::changeLine(c, order_), List1);
        item->setToolTip(item->text());
    }
    Label1->setBuddy(List1);

    Label2 = new QLabel(u"Изменения в выбранном файле"_s, this);
    Label2->setObjectName(u"Label2"_s);
    Text1 = new QTextEdit(this);
    Text1->setObjectName(u"Text1"_s);
    Text1->setReadOnly(true);
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Text1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Text1->setLineWrapMode(QTextEdit::WidgetWidth);
    Text1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    Text2 = new QPlainTextEdit(this);
    Text2->setObjectName(u"Text2"_s);
    Text2->setReadOnly(true);
    Text2->setPlainText(u"Итог пробной обработки (файлы пока не изменены):\n"_s +
                        QString(summary).replace(u"\r\n"_s, u"\n"_s));
    Text2->setMaximumHeight(110);

    Command1 = new QPushButton(u"Обработать"_s, this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setAutoDefault(false);
    Command1->setToolTip(u" Выполнить эту обработку: файлы будут изменены так, как показано "_s);
    Command2 = new QPushButton(u"Закрыть"_s, this);
    Command2->setObjectName(u"Command2"_s);
    Command2->setAutoDefault(false);
    Command2->setToolTip(u" Закрыть окно, ничего не изменяя "_s);
    // Accept and reject only hand the dialog's result back to its caller; nothing here starts the
    // run.
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(Label1);
    leftColumn->addWidget(List1);
    auto* right = new QWidget(this);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->addWidget(Label2);
    rightColumn->addWidget(Text1);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    // The right pane takes three times the left one's share of any extra width, and neither pane
    // can be dragged shut.
    split->setStretchFactor(1, 3);
    split->setSizes({260, 640});
    split->setChildrenCollapsible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Text2, 1);
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addStretch();
    buttonColumn->addWidget(Command1);
    buttonColumn->addWidget(Command2);
    buttons->addLayout(buttonColumn);

    auto* column = new QVBoxLayout(this);
    column->addWidget(split, 1);
    column->addLayout(buttons);
    // As large as the screen allows, up to 920 by 600.
    resize(fitToArea(QSize(920, 600), availableArea(parent ? parent : this)));
    placeOnScreen(this);
    pressButtonsOnEnter(this);

    // The keyboard: the list, the changed lines, then the buttons.
    setTabOrder(List1, Text1);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command1);
    setTabOrder(Command1, Command2);
    // This is connected after the list is filled, so filling it shows nothing. Setting row 0 then
    // emits the signal and shows the first entry. An empty list instead gets the plain heading and
    // an empty pane through a direct call.
    connect(List1, &QListWidget::currentRowChanged, this, &PreviewWindow::showChange);
    if (!changes_.isEmpty())
        List1->setCurrentRow(0);
    else
        showChange(-1);
    List1->setFocus();
}

// Rebuilds the right pane for the row. Out-of-range rows, such as −1 for no selection, leave it
// empty under the plain heading. Renames, new folders and removals need one sentence each, and
// only WriteFile goes on to the byte comparison.
void PreviewWindow::showChange(int row) {
    Text1->clear();
    QTextCursor cursor(Text1->document());
    if (row < 0 || row >= changes_.size()) {
        Label2->setText(u"Изменения в выбранном файле"_s);
        return;
    }
    const PreviewChange& c = changes_[row];
    using K = PlannedChange::Kind;
    const auto quoted = [&](const QString& path) { return u"\"%1\""_s.arg(preview::shownPath(path, order_)); };
    switch (c.kind) {
    case K::MoveFile:
        Label2->setText(u"Переименование файла"_s);
        cursor.insertText(u"Файл "_s + quoted(c.path) + u" получит имя "_s + quoted(c.newPath));
        return;
    case K::RenameFolder:
        Label2->setText(u"Переименование папки"_s);
        cursor.insertText(u"Папка "_s + quoted(c.path) + u" получит имя "_s + quoted(c.newPath));
        return;
    case K::MakeFolder:
        Label2->setText(u"Новая папка"_s);
        cursor.insertText(u"Будет создана папка "_s + quoted(c.path));
        return;
    case K::RemoveFile:
        Label2->setText(u"Удаление файла"_s);
        cursor.insertText(u"Будет удалён файл "_s + quoted(c.path) +
                          u": часть прежней карты sitemap.xml, которую новая карта не называет"_s);
        return;
    case K::WriteFile: break;
    }
    if (!c.bytesKept) {
        Label2->setText(u"Изменения в выбранном файле"_s);
        cursor.insertText(
            u"Изменённых файлов так много, что текст этого файла не сохранён для "
            u"предпросмотра. Он будет изменён, как и остальные."_s);
        return;
    }
    const preview::Sides sides = preview::sides(c, order_);
    const QByteArray& old = sides.oldBytes;
    const QString name = c.entry.isEmpty() ? preview::shownPath(c.path, order_) : c.entry;
    const QString encoding = QString::fromLatin1(sides.encodingName);
    if (!sides.exists)
        Label2->setText(u"Новый файл \"%1\" (%2)"_s.arg(name, encoding));
    else
        Label2->setText(u"Изменения в файле \"%1\" (%2)"_s.arg(name, encoding));
    // Equal bytes would give an empty diff, so a sentence says the file is written unchanged
    // instead.
    if (old == sides.newBytes) {
        cursor.insertText(u"Текст файла не меняется: он будет записан в выходную папку как есть."_s);
        return;
    }
    // Lines whose only change is a lone CR becoming CR LF look alike.
    if (hasLoneCr(old) && !hasLoneCr(sides.newBytes))
        appendLine(cursor, u' ', {u"(одиночные CR в концах строк станут CR LF)"_s, {}}, {}, {});
    writeDiff(cursor, old, sides.newBytes, sides.encoding);
    // Puts the view's cursor at the start so the pane opens at the top.
    Text1->moveCursor(QTextCursor::Start);
}

}  // namespace verdaks
