// verdaks: the window program. One copy at a time, whose window a second
// start brings to the front; the window does the rest.

#include "app/desktop.h"
#include "app/form1.h"
#include "app/services.h"
#include "app/singleinstance.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("verdaks"));
    // The desktop entry's name, so that the window and its menu entry match.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.verdaks"));
    app.setWindowIcon(verdaks::programIcon());

    // A second copy brings the first one's window to the front and ends at
    // once: no window of its own, no message, no file touched.
    verdaks::SingleInstance instance(verdaks::SingleInstance::defaultLockPath());
    if (!instance.acquire()) {
        instance.wakeFirst();
        return 0;
    }

    // The program speaks Russian; so do Qt's own dialogs (the package
    // depends on their translation).
    verdaks::installQtTranslation(app);

    verdaks::DesktopServices services;
    verdaks::Form1 form(services);
    form.load();
    form.show();
    instance.listen([&form] { verdaks::bringToFront(form); });
    return app.exec();
}
