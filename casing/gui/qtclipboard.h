#pragma once
// The system's clipboard for the case converter, as Unicode plain text.

#include "casing/clipboard.h"

#include <QObject>

class QClipboard;

namespace verdaks {

class QtClipboard : public Clipboard {
public:
    // The application's clipboard unless another is given. Its change
    // signal tells when a look is due.
    explicit QtClipboard(QClipboard* clipboard = nullptr);

    void clear() override;
    // Replaces the whole contents: the new data holds text/plain alone.
    void setPlainText(const QString& text) override;

    // An owner that takes this long to give its formats or its text is
    // taken for one that does not answer (Qt itself waits up to 5 s).
    static constexpr int kAnswerMs = 1000;

protected:
    ClipboardLook look() override;

private:
    QClipboard* clipboard_;
    QObject changes_;  // holds the connection to the change signal
};

}  // namespace verdaks
