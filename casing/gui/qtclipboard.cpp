#include "casing/gui/qtclipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

namespace verdaks {

namespace {
// Qt's hasText() also says yes to a list of copied files, whose text() is
// their addresses; only the plain-text formats count.
bool holdsPlainText(const QStringList& formats) {
    return formats.contains(QStringLiteral("text/plain")) ||
           formats.contains(QStringLiteral("text/plain;charset=utf-8"));
}
}  // namespace

QtClipboard::QtClipboard(QClipboard* clipboard)
    : clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {
    QObject::connect(clipboard_, &QClipboard::dataChanged, &changes_, [this] { noteChange(); });
}

ClipboardLook QtClipboard::look() {
    // Another program's clipboard is asked through the system, and Qt waits
    // for its owner's answer: once for the formats, once for the text.
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    QElapsedTimer asked;
    asked.start();
    const QStringList formats = data->formats();
    const bool waited = asked.elapsed() >= kAnswerMs;
    if (formats.isEmpty())
        return {waited ? ClipboardLook::Kind::NoAnswer : ClipboardLook::Kind::NoText, {}};
    if (isFileCopy(formats))
        return {ClipboardLook::Kind::FileCopy, {}};
    if (!holdsPlainText(formats))
        return {};
    // An owner that made the window wait once is not asked a second time.
    if (waited)
        return {ClipboardLook::Kind::NoAnswer, {}};
    asked.restart();
    QString text = data->text();
    if (text.isEmpty() && asked.elapsed() >= kAnswerMs)
        return {ClipboardLook::Kind::NoAnswer, {}};
    return {ClipboardLook::Kind::Text, std::move(text)};
}

void QtClipboard::clear() { clipboard_->clear(QClipboard::Clipboard); }

void QtClipboard::setPlainText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    clipboard_->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace verdaks
