#pragma once
// The About window: what the program does, its licence, the companion
// programs and the links to its maker. Shown without being modal.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;

namespace verdaks {

class LinkLabel;

// Opens an address in the user's browser or mail program.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener systemUrlOpener();

class about : public QWidget {
    Q_OBJECT
public:
    // owner keeps the window off the task bar and closes it with itself.
    explicit about(QWidget* owner = nullptr, UrlOpener opener = systemUrlOpener());

    // The first height, and the taller one that shows Text1 or Text2.
    static int shortHeight();
    static int tallHeight();

    QLabel* Picture2;
    QPlainTextEdit* Text3;
    QGroupBox* Frame1;
    QLabel* Label5;
    LinkLabel* Label9;
    LinkLabel* Label10;
    LinkLabel* Label6;
    LinkLabel* Label4;
    QGroupBox* Frame2;
    LinkLabel* Label2;
    LinkLabel* Label1;
    QPlainTextEdit* Text1;
    QPlainTextEdit* Text2;

protected:
    // Esc closes it, as any dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onLabel1Click();   // the program's support page
    void onLabel2Click();   // the maker's page on a social network
    void onLabel4Click();   // shows the licence below
    void onLabel6Click();   // shows the other programs below
    void onLabel9Click();   // a new mail to the maker
    void onLabel10Click();  // the maker's page of programs

    void setInnerHeight(int height);
    void placeFrames();

    UrlOpener opener_;
};

// Keeps the one About window: created at its first showing, shown again
// (not duplicated) while it is open, created anew after it was closed.
class AboutHolder {
public:
    explicit AboutHolder(QWidget* owner = nullptr, UrlOpener opener = systemUrlOpener());

    about* show();
    about* window() const { return window_; }
    void close();

private:
    QWidget* owner_;
    UrlOpener opener_;
    QPointer<about> window_;
};

}  // namespace verdaks
