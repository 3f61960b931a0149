#include "casing/clipboard.h"

namespace verdaks {

std::optional<QString> MemoryClipboard::plainText() {
    if (!readable_ || !hasPlainText())
        return std::nullopt;
    return QString::fromUtf8(formats_.value(plainTextFormat()));
}

void MemoryClipboard::clear() {
    formats_.clear();
    ++writes_;
}

void MemoryClipboard::setPlainText(const QString& text) {
    formats_[plainTextFormat()] = text.toUtf8();
    ++writes_;
}

}  // namespace verdaks
