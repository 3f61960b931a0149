#include "casing/gui/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace verdaks {

namespace {
// Qt's hasText() also says yes to a list of copied files, whose text() is
// their addresses; only the plain-text formats count, so a file copy is
// never turned into text.
bool holdsPlainText(const QMimeData* data) {
    return data && (data->hasFormat(QStringLiteral("text/plain")) ||
                    data->hasFormat(QStringLiteral("text/plain;charset=utf-8")));
}
}  // namespace

QtClipboard::QtClipboard(QClipboard* clipboard)
    : clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {}

bool QtClipboard::hasPlainText() {
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    return holdsPlainText(data);
}

std::optional<QString> QtClipboard::plainText() {
    // No data at all means the owner could not be asked: skip this tick.
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (!holdsPlainText(data))
        return std::nullopt;
    return data->text();
}

void QtClipboard::clear() { clipboard_->clear(QClipboard::Clipboard); }

void QtClipboard::setPlainText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    clipboard_->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace verdaks
