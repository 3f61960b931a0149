#pragma once
// The clipboard as the case converter sees it: plain text in, plain text
// out. The window supplies the system's clipboard, the tests an in-memory one.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace verdaks {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool hasPlainText() = 0;
    // Nothing when the clipboard cannot be read now (another program holds
    // it, or its owner does not answer).
    virtual std::optional<QString> plainText() = 0;
    // Drops every format the clipboard holds.
    virtual void clear() = 0;
    // Puts a plain text on the clipboard; whether other formats stay beside
    // it depends on the clipboard, so clear first to be sure they go.
    virtual void setPlainText(const QString& text) = 0;
};

// A clipboard in memory: a set of formats by MIME type, as the system's
// clipboard holds them. Setting a text adds or replaces only the plain-text
// format, so that a caller that forgets to clear leaves the others behind.
class MemoryClipboard : public Clipboard {
public:
    static QString plainTextFormat() { return QStringLiteral("text/plain"); }

    bool hasPlainText() override { return formats_.contains(plainTextFormat()); }
    std::optional<QString> plainText() override;
    void clear() override;
    void setPlainText(const QString& text) override;

    // What another program would do: copy data in any format.
    void setFormat(const QString& mimeType, const QByteArray& data) { formats_[mimeType] = data; }
    const QMap<QString, QByteArray>& formats() const { return formats_; }

    // While unreadable, reading fails as with a clipboard held elsewhere.
    void setReadable(bool readable) { readable_ = readable; }

    // How many times the contents were written (cleared or set).
    int writeCount() const { return writes_; }

private:
    QMap<QString, QByteArray> formats_;
    bool readable_ = true;
    int writes_ = 0;
};

}  // namespace verdaks
