// Apart from the rest of desktop.h: whatever links this file gets the
// resources, so a window test shows whether the window pulls them in.

#include "app/desktop.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void initVerdaksResources() { Q_INIT_RESOURCE(verdaks); }

namespace verdaks {

void initResources() { initVerdaksResources(); }

}  // namespace verdaks
