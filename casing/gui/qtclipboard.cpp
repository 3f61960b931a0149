#include "qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace verdaks {

QtClipboard::QtClipboard(QClipboard* clipboard)
    : clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {}

bool QtClipboard::hasPlainText() {
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

std::optional<QString> QtClipboard::plainText() {
    // No data at all means the owner could not be asked: skip this tick.
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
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
