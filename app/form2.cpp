#include "app/form2.h"

#include "common/twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {
constexpr int kDrawIntervalMs = 30;
const QString kPatience =
    u"                           Наберитесь терпения. Идёт обработка файлов. Осталось -"_s;

// The bar's strip along the top, and below it the row of the stop button,
// as far from the strip and the edges as the main window's buttons are
// from its edges.
constexpr int kWidth = 8955;
constexpr int kStripHeight = 225;
constexpr int kMargin = 120;
constexpr int kButtonWidth = 1545;
constexpr int kButtonHeight = 315;
constexpr int kButtonTop = kStripHeight + kMargin;
constexpr int kHeight = kButtonTop + kButtonHeight + kMargin;
}  // namespace

QString Form2::initialCaption() { return kPatience; }

QString Form2::progressCaption(int remaining) {
    return kPatience + u' ' + QString::number(remaining) + u" файлов"_s;
}

Form2::Form2() : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(u"Form2"_s);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Only the main window keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    caption_ = initialCaption();
    setWindowTitle(caption_);
    setFixedSize(px(kWidth), px(kHeight));
    // The strip clips the bar, which is larger than it on every side, so
    // that the bar's border lies outside.
    auto* strip = new QWidget(this);
    strip->setGeometry(twipsRect(0, 0, kWidth, kStripHeight));
    ProgressBar1 = new QProgressBar(strip);
    ProgressBar1->setObjectName(u"ProgressBar1"_s);
    ProgressBar1->setGeometry(twipsRect(-75, -90, 9060, 375));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Command1 = new QPushButton(u"Остановить"_s, this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setAutoDefault(false);
    Command1->setGeometry(twipsRect(kWidth - kMargin - kButtonWidth, kButtonTop, kButtonWidth, kButtonHeight));
    Command1->setToolTip(u" Закончить файл, который обрабатывается, и не трогать остальные "_s);
    connect(Command1, &QPushButton::clicked, this, &Form2::askStop);
    drawLater_ = new QTimer(this);
    drawLater_->setSingleShot(true);
    connect(drawLater_, &QTimer::timeout, this, &Form2::drawNow);
}

void Form2::showNow() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    // Space and Esc reach the stop button at once, as in any progress window.
    activateWindow();
    Command1->setFocus(Qt::OtherFocusReason);
    drawNow();
}

void Form2::updateProgress(int done, int total, int remaining) {
    ProgressBar1->setMaximum(total);
    ProgressBar1->setValue(done);
    caption_ = progressCaption(remaining);
    if (!sinceDrawn_.isValid() || sinceDrawn_.elapsed() >= kDrawIntervalMs || remaining == 0)
        drawNow();
    else if (!drawLater_->isActive())
        drawLater_->start(int(kDrawIntervalMs - sinceDrawn_.elapsed()));
}

void Form2::showStopping() { Command1->setEnabled(false); }

void Form2::drawNow() {
    drawLater_->stop();
    setWindowTitle(caption_);
    repaint();
    ProgressBar1->repaint();
    sinceDrawn_.start();
}

void Form2::askStop() {
    if (!Command1->isEnabled())
        return;
    showStopping();
    Q_EMIT stopRequested();
}

void Form2::closeEvent(QCloseEvent* event) {
    event->ignore();
    askStop();
}

void Form2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        askStop();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace verdaks
