#pragma once
// The windows' places on the screen they are on (common/screenfit.h says
// where).

#include "common/screenfit.h"

class QWidget;

namespace verdaks {

// The available area of the screen the window is on (or the primary one).
QRect availableArea(const QWidget* window);
// Moves window to placeOnArea on its screen.
void placeOnScreen(QWidget* window);

}  // namespace verdaks
