#include "app/form2.h"

#include "common/twips.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {
constexpr int kDrawIntervalMs = 30;
const QString kPatience =
    u"                           Наберитесь терпения. Идёт обработка файлов. Осталось -"_s;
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
    setFixedSize(px(8955), px(225));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(u"ProgressBar1"_s);
    // Larger than the window on every side, so its border lies outside.
    ProgressBar1->setGeometry(twipsRect(-75, -90, 9060, 375));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
}

void Form2::showNow() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    drawNow();
}

void Form2::updateProgress(int done, int total, int remaining) {
    ProgressBar1->setMaximum(total);
    ProgressBar1->setValue(done);
    caption_ = progressCaption(remaining);
    if (!sinceDrawn_.isValid() || sinceDrawn_.elapsed() >= kDrawIntervalMs || remaining == 0)
        drawNow();
}

void Form2::drawNow() {
    setWindowTitle(caption_);
    repaint();
    ProgressBar1->repaint();
    sinceDrawn_.start();
}

void Form2::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace verdaks
