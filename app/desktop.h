#pragma once
// What the window program takes from its surroundings before a window
// exists: its compiled-in resources and Qt's own texts in Russian.

class QCoreApplication;
class QIcon;
class QWidget;

namespace verdaks {

// Registers the program's resources (the window icon). They are compiled
// into a static library, where nothing would pull them in otherwise; calling
// it again does no harm.
void initResources();

// The program's icon (from app/verdaks.svg), in the sizes it is shown at.
QIcon programIcon();

// Loads Qt's own Russian texts (qtbase_ru), whatever the system's locale, so
// that Qt's dialogs speak the program's language. False when the translation
// is not installed; the dialogs then stay in English.
bool installQtTranslation(QCoreApplication& app);

// Shows the window over the others with the keyboard (restored if it was
// minimised), as a second start of a single-copy program does.
void bringToFront(QWidget& window);

}  // namespace verdaks
