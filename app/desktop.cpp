// Qt's own texts in Russian; the resources are registered in appresources.cpp.

#include "app/desktop.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace verdaks {

bool installQtTranslation(QCoreApplication& app) {
    // Parented to the application, which then owns it for the program's lifetime; a failed load
    // deletes it at once instead.
    auto* translator = new QTranslator(&app);
    if (!translator->load(u"qtbase_ru"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void bringToFront(QWidget& window) {
    // Only the minimised flag is cleared, so a window that was maximised or full screen comes back
    // that way.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace verdaks
