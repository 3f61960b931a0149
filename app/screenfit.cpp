/*
 * Finds the available area of the screen a window is on, falling back to the primary screen, and
 * moves the window to placeOnArea's spot there; with no screen at all the area is empty and the
 * window stays put.
 */
#include "app/screenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace verdaks {

QRect availableArea(const QWidget* window) {
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void placeOnScreen(QWidget* window) {
    const QRect area = availableArea(window);
    if (!area.isEmpty())
        window->move(placeOnArea(window->size(), area));
}

}  // namespace verdaks
