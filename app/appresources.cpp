// The resources' registration, in a file of its own: a program gets the
// resources only when something it links calls initResources(), so a window
// test shows whether the window does.

#include "app/desktop.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void initVerdaksResources() { Q_INIT_RESOURCE(verdaks); }

namespace verdaks {

void initResources() { initVerdaksResources(); }

}  // namespace verdaks
