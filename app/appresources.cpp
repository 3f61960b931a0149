// The resources' registration, in a file of its own: a program gets the
// resources only when something it links calls initResources(), so a window
// test shows whether the window does.

#include "app/desktop.h"

#include <QIcon>
#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void initVerdaksResources() { Q_INIT_RESOURCE(verdaks); }

namespace verdaks {

void initResources() { initVerdaksResources(); }

QIcon programIcon() {
    initResources();
    // Two sizes drawn from verdaks.svg: the title bar's and the About window's.
    QIcon icon(QStringLiteral(":/verdaks/verdaks.png"));
    icon.addFile(QStringLiteral(":/verdaks/verdaks-128.png"));
    return icon;
}

}  // namespace verdaks
