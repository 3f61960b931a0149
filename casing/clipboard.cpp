/*
 * Sorts what the clipboard holds into a kind. takeLook wraps a subclass's look() and records in
 * due_ whether to ask again, or in silentOwner_ that the owner did not answer. MemoryClipboard
 * keeps the formats in memory, with flags that make it stall or refuse, and counts asks and
 * writes.
 */
#include "casing/clipboard.h"

#include <algorithm>

namespace verdaks {

// Matching ignores case, and any one file-list format among those offered makes the content a file
// copy.
bool isFileCopy(const QStringList& formats) {
    static const QStringList fileLists = {QStringLiteral("text/uri-list"), QStringLiteral("text/x-moz-url"),
                                          QStringLiteral("x-special/gnome-copied-files"),
                                          QStringLiteral("application/x-kde-cutselection")};
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& f) { return fileLists.contains(f, Qt::CaseInsensitive); });
}

ClipboardLook Clipboard::takeLook() {
    due_ = false;
    // Taken before look() so that a change arriving during the ask can be told apart.
    const unsigned changesBefore = changes_;
    ClipboardLook found = look();
    if (found.kind == ClipboardLook::Kind::Busy)
        due_ = true;
    else if (found.kind == ClipboardLook::Kind::NoAnswer && changes_ == changesBefore)
        silentOwner_ = true;  // unless a new owner came while the old one was asked
    return found;
}

std::optional<QString> MemoryClipboard::plainText() const {
    if (!readable_ || !answering_ || !hasPlainText())
        return std::nullopt;
    return QString::fromUtf8(formats_.value(plainTextFormat()));
}

ClipboardLook MemoryClipboard::look() {
    // An empty clipboard returns the default look without counting an ask.
    if (formats_.isEmpty())
        return {};
    ++asks_;
    if (!answering_)
        return {ClipboardLook::Kind::NoAnswer, {}};
    if (!readable_)
        return {ClipboardLook::Kind::Busy, {}};
    // File lists are checked before text, so content offering both is reported as FileCopy.
    if (isFileCopy(formats_.keys()))
        return {ClipboardLook::Kind::FileCopy, {}};
    if (!hasPlainText())
        return {};
    return {ClipboardLook::Kind::Text, QString::fromUtf8(formats_.value(plainTextFormat()))};
}

void MemoryClipboard::clear() {
    formats_.clear();
    ++writes_;
    noteChange();
}

void MemoryClipboard::setPlainText(const QString& text) {
    formats_[plainTextFormat()] = text.toUtf8();
    ++writes_;
    noteChange();
}

}  // namespace verdaks
