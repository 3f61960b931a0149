#pragma once
// What the window program takes from its surroundings before a window
// exists: its compiled-in resources and Qt's own texts in Russian.

class QCoreApplication;

namespace verdaks {

// Registers the program's resources (the window icon). They are compiled
// into a static library, where nothing would pull them in otherwise; calling
// it again does no harm.
void initResources();

// Loads Qt's own Russian texts (qtbase_ru), whatever the system's locale, so
// that Qt's dialogs speak the program's language. False when the translation
// is not installed; the dialogs then stay in English.
bool installQtTranslation(QCoreApplication& app);

}  // namespace verdaks
