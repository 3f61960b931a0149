#pragma once
// The system's clipboard for the case converter, as Unicode plain text.

#include "casing/clipboard.h"

class QClipboard;

namespace verdaks {

class QtClipboard : public Clipboard {
public:
    // The application's clipboard unless another is given.
    explicit QtClipboard(QClipboard* clipboard = nullptr);

    bool hasPlainText() override;
    std::optional<QString> plainText() override;
    void clear() override;
    // Replaces the whole contents: the new data holds text/plain alone.
    void setPlainText(const QString& text) override;

private:
    QClipboard* clipboard_;
};

}  // namespace verdaks
