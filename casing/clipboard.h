#pragma once
// The clipboard as the case converter sees it: plain text in, plain text
// out. The window supplies the system's clipboard, the tests an in-memory one.
//
// The converter looks at the clipboard only when it may hold something new:
// after its contents or owner changed, or when asked to look again. One look
// asks the owner at most once for its formats and once for its text; an
// owner that does not answer in time is not asked again until the clipboard
// changes, so a hung program costs the window one wait, not one every tick.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace verdaks {

// What one look at the clipboard found.
struct ClipboardLook {
    enum class Kind {
        NoText,    // nothing, or no plain text (a picture)
        FileCopy,  // a list of files copied in a file manager, whatever text it offers too
        Busy,      // held by another program at the moment: look again at the next tick
        NoAnswer,  // its owner did not answer in time: left alone until the clipboard changes
        Text,
    };
    Kind kind = Kind::NoText;
    QString text;
};

// The formats that make a clipboard a copy of files.
bool isFileCopy(const QStringList& formats);

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Whether the next tick should look: the clipboard changed since the
    // last look, or lookAgain() was called, and its owner is not one that
    // failed to answer.
    bool lookDue() const { return due_ && !silentOwner_; }
    // The next tick looks whatever it found last time (a new conversion was
    // chosen, or the mode was entered), unless the owner did not answer.
    void lookAgain() { due_ = true; }
    // One look; what it found decides when the next one is due.
    ClipboardLook takeLook();

    // Drops every format the clipboard holds.
    virtual void clear() = 0;
    // Puts a plain text on the clipboard; whether other formats stay beside
    // it depends on the clipboard, so clear first to be sure they go.
    virtual void setPlainText(const QString& text) = 0;

protected:
    virtual ClipboardLook look() = 0;
    // The contents or the owner changed: whoever owns it now is asked.
    void noteChange() {
        due_ = true;
        silentOwner_ = false;
        ++changes_;
    }

private:
    bool due_ = true;
    bool silentOwner_ = false;
    unsigned changes_ = 0;
};

// A clipboard in memory: a set of formats by MIME type, as the system's
// clipboard holds them. Setting a text adds or replaces only the plain-text
// format, so that a caller that forgets to clear leaves the others behind.
class MemoryClipboard : public Clipboard {
public:
    static QString plainTextFormat() { return QStringLiteral("text/plain"); }

    bool hasPlainText() const { return formats_.contains(plainTextFormat()); }
    // The plain text as a program that reads it now would get it.
    std::optional<QString> plainText() const;
    void clear() override;
    void setPlainText(const QString& text) override;

    // What another program would do: copy data in any format.
    void setFormat(const QString& mimeType, const QByteArray& data) {
        formats_[mimeType] = data;
        noteChange();
    }
    const QMap<QString, QByteArray>& formats() const { return formats_; }

    // While unreadable, a look finds the clipboard held by another program
    // (it can be read a moment later).
    void setReadable(bool readable) { readable_ = readable; }
    // While not answering, its owner is a hung program: a look waits and
    // gets nothing.
    void setAnswering(bool answering) { answering_ = answering; }

    // How many times the contents were written (cleared or set), and how
    // many times a look asked the owner.
    int writeCount() const { return writes_; }
    int askCount() const { return asks_; }

protected:
    ClipboardLook look() override;

private:
    QMap<QString, QByteArray> formats_;
    bool readable_ = true;
    bool answering_ = true;
    int writes_ = 0;
    int asks_ = 0;
};

}  // namespace verdaks
