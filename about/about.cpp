/*
 * Builds the About window as a fixed-size dialog of absolutely placed widgets, measured in twips
 * through px(): a logo, a description box, two frames of link labels and two hidden text boxes.
 * The constructor creates every widget, then placeFrames() measures the font to set the link
 * labels against the ends of Label5's lines, shrinking the font until both frames fit. A click on
 * a label either passes an address to the UrlOpener given at construction, or grows the window to
 * its tall height and shows one hidden box. AboutHolder keeps at most one window through a
 * QPointer, creating it at the first show and again after a close has deleted it.
 */
#include "about/about.h"

#include "about/abouttexts.h"
#include "about/linklabel.h"
#include "common/screenfit.h"
#include "common/twips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>

namespace verdaks {

namespace {

// Places in twips, converted by the same px() as the main window.
constexpr int kWidth = 11235;
// The tall height leaves room for Text1 and Text2, which start at 3000 twips and are 2370 tall,
// ending at 5370, inside 5490.
constexpr int kShortHeight = 2940;
constexpr int kTallHeight = 5490;

// A label holds its line breaks as LF; the program's texts carry CR LF.
QString forDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// The vertical scroll bar is always shown and lines wrap at the box's width, so the text never
// needs a horizontal scroll bar.
QPlainTextEdit* textBox(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setPlainText(text);
    return box;
}

// An empty tip leaves the label without a tooltip, as for Label4, Label2 and Label1.
LinkLabel* link(const QString& name, const QString& text, const QString& tip, QWidget* parent) {
    auto* label = new LinkLabel(text, parent);
    label->setObjectName(name);
    if (!tip.isEmpty())
        label->setToolTip(tip);
    return label;
}

// The program's emblem: a page with lines of text and a large letter,
// drawn here so that the window needs no picture file.
QPixmap emblem(int size) {
    // Starts transparent so that the corners outside the rounded square stay see-through.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, size, size);
    back.setColorAt(0, QColor(0x3a, 0x6e, 0xc8));
    back.setColorAt(1, QColor(0x1c, 0x3a, 0x7a));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size / 8.0, size / 8.0);

    // m is a fifth of the size: at 96 px the page spans 19.2 to 76.8 across and 15.36 to 80.64
    // down.
    const qreal m = size / 5.0;
    const QRectF page(m, m * 0.8, size - 2 * m, size - 1.6 * m);
    // The fold cuts a quarter of the page's width off its top right corner; the sheet's path goes
    // round that cut, and the darker triangle fills it.
    const qreal fold = page.width() / 4;
    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    sheet.lineTo(page.right() - fold, page.top());
    sheet.lineTo(page.right(), page.top() + fold);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(QColor(0xc8, 0xd4, 0xea));
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.drawPath(corner);

    // The pen grows with the size but is never thinner than one pixel.
    p.setPen(QPen(QColor(0x9a, 0xaa, 0xc8), qMax(1.0, size / 48.0)));
    // Four rules start below the fold, each 12% of the page's height lower than the one before;
    // the second and fourth end shorter.
    for (int i = 0; i < 4; ++i) {
        const qreal y = page.top() + fold + page.height() * 0.12 * (i + 1);
        p.drawLine(QPointF(page.left() + page.width() * 0.12, y),
                   QPointF(page.right() - page.width() * (i % 2 ? 0.35 : 0.12), y));
    }
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(size * 0.34));
    p.setFont(f);
    p.setPen(QColor(0xc8, 0x32, 0x32));
    p.drawText(QRectF(page.left(), page.center().y() - size * 0.05, page.width(), page.height() / 2),
               Qt::AlignCenter, QStringLiteral("Аа"));
    return pixmap;
}

}  // namespace

// The result of openUrl is ignored.
UrlOpener systemUrlOpener() {
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

int about::shortHeight() { return px(kShortHeight); }
int about::tallHeight() { return px(kTallHeight); }

// Only a title and a close button are asked for, and the Windows fixed-size hint goes with the
// fixed size that setInnerHeight sets.
about::about(QWidget* owner, UrlOpener opener)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      opener_(std::move(opener)) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(abouttexts::caption());
    setWindowModality(Qt::NonModal);
    // The short height of 2940 twips ends just above Text1 and Text2 at 3000, so they lie outside
    // the window while it is short.
    setInnerHeight(shortHeight());

    Picture2 = new QLabel(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setGeometry(px(120), px(120), px(1440), px(1440));
    // The logo is the program's icon, as the title bar and the menu show it;
    // a window without one draws its own emblem.
    const QIcon icon = owner && !owner->windowIcon().isNull() ? owner->windowIcon()
                                                              : QApplication::windowIcon();
    // An icon that lists no sizes gets the drawn emblem; otherwise the icon is scaled to the
    // 1440-twip square.
    Picture2->setPixmap(icon.isNull() || icon.availableSizes().isEmpty()
                            ? emblem(px(1440))
                            : icon.pixmap(QSize(px(1440), px(1440))));

    Text3 = textBox(QStringLiteral("Text3"), abouttexts::description(), this);
    // Text3 starts right of the picture, at 120 + 1440 + 120 = 1680 twips, and ends at 1680 + 9435
    // = 11115, keeping the same 120 margin to the 11235 width.
    Text3->setGeometry(px(1680), px(120), px(9435), px(1560));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));

    // placeFrames measures the first two lines of this text, split at LF, to place Label9 and
    // Label10.
    Label5 = new QLabel(forDisplay(abouttexts::contactLines()), Frame1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label9 = link(QStringLiteral("Label9"), abouttexts::mailCaption(),
                  QStringLiteral(" Только без мата !!! "), Frame1);
    Label10 = link(
        QStringLiteral("Label10"), abouttexts::siteCaption(),
        QStringLiteral(" Бесплатные программы для учащихся, учителей, программистов и Web-дизайнеров "),
        Frame1);
    Label6 = link(QStringLiteral("Label6"), QStringLiteral("Другие мои программы"),
                  QStringLiteral(" Показать список программ "), Frame1);
    // Painted in the frame's colour, it hides the same words of Label5
    // beneath it instead of blurring them with a second layer of glyphs.
    Label6->setAutoFillBackground(true);
    Label4 = link(QStringLiteral("Label4"), QStringLiteral("Лицензионное соглашение"), QString(), Frame1);
    Label2 = link(QStringLiteral("Label2"), abouttexts::socialCaption(), QString(), Frame2);
    Label1 = link(QStringLiteral("Label1"), abouttexts::supportCaption(), QString(), Frame2);
    // Called only after every label exists, because it resizes and moves all the labels of both
    // frames.
    placeFrames();

    // Just below the first height: out of sight until the window grows.
    Text1 = textBox(QStringLiteral("Text1"), abouttexts::otherPrograms(), this);
    // The frames end at 1740 + 1080 = 2820 twips, so the boxes begin below them.
    Text1->setGeometry(px(120), px(3000), px(10995), px(2370));
    Text1->hide();
    Text2 = textBox(QStringLiteral("Text2"), abouttexts::licence(), this);
    Text2->setGeometry(px(120), px(3000), px(10995), px(2370));
    Text2->hide();

    connect(Label1, &LinkLabel::clicked, this, &about::onLabel1Click);
    connect(Label2, &LinkLabel::clicked, this, &about::onLabel2Click);
    connect(Label4, &LinkLabel::clicked, this, &about::onLabel4Click);
    connect(Label6, &LinkLabel::clicked, this, &about::onLabel6Click);
    connect(Label9, &LinkLabel::clicked, this, &about::onLabel9Click);
    connect(Label10, &LinkLabel::clicked, this, &about::onLabel10Click);
}

// The width is fixed as well, so only the height changes between the two states; height is already
// in pixels.
void about::setInnerHeight(int height) { setFixedSize(px(kWidth), height); }

// The links follow the ends of Label5's lines and Label6 covers the first
// words of its second line, so their places come from the font. Fonts differ
// between systems: where the frames' texts would not fit side by side in the
// window's fixed width, their font is made a little smaller.
void about::placeFrames() {
    // A band 1740 twips down and 1080 tall, with 120-twip margins on both sides: 11235 - 240 =
    // 10995 wide.
    const QRect area(px(120), px(1740), px(kWidth - 240), px(1080));
    const int gap = px(120);
    const int inset = px(120);
    QFont font = this->font();
    for (;;) {
        Frame1->setFont(font);
        Frame2->setFont(font);
        // Each label takes the size of its text in the font being tried, so the widths read by
        // needed() match that font.
        for (QLabel* label : Frame1->findChildren<QLabel*>() + Frame2->findChildren<QLabel*>())
            label->adjustSize();
        const QFontMetrics fm(font);
        const int lineStep = fm.lineSpacing();
        const QStringList lines = Label5->text().split(u'\n');
        // The three rows sit in the middle of the frame's height.
        const int top = qMax(px(150), (area.height() - 2 * lineStep - px(90) - fm.height()) / 2);

        Label5->move(inset, top);
        // Label9 starts one blank after the end of Label5's first line; a missing line measures as
        // empty, which puts the link at the inset.
        Label9->move(inset + fm.horizontalAdvance(lines.value(0)) + fm.horizontalAdvance(u' '), top);
        Label10->move(inset + fm.horizontalAdvance(lines.value(1)) + fm.horizontalAdvance(u' '),
                      top + lineStep);
        Label6->move(inset, top + lineStep);
        // Raised so that it stays above Label5 whatever the order of the widgets.
        Label6->raise();
        // The third row is 90 twips lower than one line step, the same 90 counted when top is
        // centred.
        Label4->move(inset, top + 2 * lineStep + px(90));
        Label2->move(inset, top);
        Label1->move(inset, Label4->y());

        // Each frame as wide as its widest line, with the inset on the right too.
        const auto needed = [inset](QGroupBox* frame) {
            int right = 0;
            for (QLabel* label : frame->findChildren<QLabel*>())
                right = qMax(right, label->geometry().right() + 1);
            // geometry().right() + 1 is the first pixel past the label; the inset mirrors the left
            // one, and the frame's right margin is added to it.
            return right + inset + frame->contentsMargins().right();
        };
        const int need1 = needed(Frame1);
        const int need2 = needed(Frame2);
        // For example, with a width of 700 px, a gap of 8 and needs of 400 and 250, spare is 42:
        // Frame1 gets 421 and Frame2 the remaining 271.
        const int spare = area.width() - gap - need1 - need2;
        // At 7 points or less the loop ends even when the texts do not fit: Frame1 keeps its full
        // need and Frame2 gets what is left. A font set in pixels reports a point size of -1 and
        // also ends the loop at once.
        if (spare >= 0 || font.pointSizeF() <= 7.0) {
            const int width1 = need1 + qMax(spare, 0) / 2;
            Frame1->setGeometry(area.left(), area.top(), width1, area.height());
            Frame2->setGeometry(area.left() + width1 + gap, area.top(), area.width() - width1 - gap,
                                area.height());
            return;
        }
        // Half a point per pass: from 9 points down to 7 takes four more passes.
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
}

void about::onLabel1Click() { opener_(abouttexts::supportPage()); }
void about::onLabel2Click() { opener_(abouttexts::socialPage()); }

// Shows the licence and hides the other programs, so only one of the two boxes is visible at a
// time; nothing here sets the short height again.
void about::onLabel4Click() {
    setInnerHeight(tallHeight());
    Text1->hide();
    Text2->show();
}

void about::onLabel6Click() {
    setInnerHeight(tallHeight());
    Text1->show();
    Text2->hide();
}

void about::keyPressEvent(QKeyEvent* event) {
    // Esc with any modifier goes on to QWidget's handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void about::onLabel9Click() { opener_(abouttexts::mailAddress()); }
void about::onLabel10Click() { opener_(abouttexts::programsPage()); }

AboutHolder::AboutHolder(QWidget* owner, UrlOpener opener) : owner_(owner), opener_(std::move(opener)) {}

about* AboutHolder::show() {
    // window_ becomes null again once the closed window deletes itself through WA_DeleteOnClose,
    // so the next show builds a new one.
    if (!window_) {
        window_ = new about(owner_, opener_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        // The place is set only when the window is created, by placeOnArea within the screen's
        // available geometry; with no screen the window keeps Qt's default place.
        QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window_->move(placeOnArea(window_->size(), screen->availableGeometry()));
    }
    // An open window is brought to the front rather than duplicated.
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

// With no window open this does nothing; closing deletes the window, which clears window_.
void AboutHolder::close() {
    if (window_)
        window_->close();
}

}  // namespace verdaks
