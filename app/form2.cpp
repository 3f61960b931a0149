#include "app/form2.h"

#include "app/screenfit.h"
#include "common/twips.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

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
// The row added below the button, a button high; the window grew by it.
constexpr int kShareTop = kButtonTop + kButtonHeight + kMargin;
constexpr int kHeight = kShareTop + kButtonHeight + kMargin;

QString duration(qint64 seconds) {
    if (seconds < 60)
        return QString::number(seconds) + u" с"_s;
    if (seconds < 3600)
        return u"%1 мин %2 с"_s.arg(seconds / 60).arg(seconds % 60);
    return u"%1 ч %2 мин"_s.arg(seconds / 3600).arg(seconds % 3600 / 60);
}
}  // namespace

QString Form2::shareText(int done, int total, qint64 elapsedMs) {
    const int percent = total > 0 ? int(qint64(done) * 100 / total) : 0;
    QString text = u"Готово %1 %"_s.arg(percent);
    if (done > 0 && done < total) {
        // At the pace so far, rounded up to whole seconds.
        const qint64 leftMs = elapsedMs * (total - done) / done;
        text += u", осталось около "_s + duration((leftMs + 999) / 1000);
    }
    return text;
}

QString Form2::stoppingText() { return u"Остановка: заканчивается файл, который обрабатывается"_s; }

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
    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName(u"ProgressBar2"_s);
    ProgressBar2->setGeometry(twipsRect(kMargin, kShareTop, kWidth - 2 * kMargin, kButtonHeight));
    ProgressBar2->setRange(0, 100);
    ProgressBar2->setValue(0);
    ProgressBar2->setAlignment(Qt::AlignCenter);
    ProgressBar2->setFormat(shareText(0, 0, 0));
    drawLater_ = new QTimer(this);
    drawLater_->setSingleShot(true);
    connect(drawLater_, &QTimer::timeout, this, &Form2::drawNow);
}

void Form2::showNow() {
    placeOnScreen(this);
    show();
    // Space and Esc reach the stop button at once, as in any progress window.
    activateWindow();
    Command1->setFocus(Qt::OtherFocusReason);
    drawNow();
}

void Form2::updateProgress(int done, int total, int remaining) {
    ProgressBar1->setMaximum(total);
    ProgressBar1->setValue(done);
    if (!sinceStart_.isValid())
        sinceStart_.start();
    ProgressBar2->setMaximum(std::max(total, 1));
    ProgressBar2->setValue(done);
    if (Command1->isEnabled())
        ProgressBar2->setFormat(shareText(done, total, sinceStart_.elapsed()));
    caption_ = progressCaption(remaining);
    if (!sinceDrawn_.isValid() || sinceDrawn_.elapsed() >= kDrawIntervalMs || remaining == 0)
        drawNow();
    else if (!drawLater_->isActive())
        drawLater_->start(int(kDrawIntervalMs - sinceDrawn_.elapsed()));
}

void Form2::showStopping() {
    Command1->setEnabled(false);
    ProgressBar2->setFormat(stoppingText());
    ProgressBar2->repaint();
}

void Form2::drawNow() {
    drawLater_->stop();
    setWindowTitle(caption_);
    repaint();
    ProgressBar1->repaint();
    ProgressBar2->repaint();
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
