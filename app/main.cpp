// verdaks: the window program. One copy at a time; the window does the rest.

#include "app/form1.h"
#include "app/services.h"
#include "app/singleinstance.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("verdaks"));
    app.setWindowIcon(QIcon(QStringLiteral(":/verdaks/verdaks.png")));

    // A second copy ends at once: no window, no message, no file touched.
    verdaks::SingleInstance instance(verdaks::SingleInstance::defaultLockPath());
    if (!instance.acquire())
        return 0;

    // The program speaks Russian; so do Qt's own dialogs where their
    // translation is installed.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    verdaks::DesktopServices services;
    verdaks::Form1 form(services);
    form.load();
    form.show();
    return app.exec();
}
