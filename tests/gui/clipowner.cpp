// clipowner hang|serve TEXT: another program on the X display that copies
// TEXT as plain text. "hang" then never looks at its events again, as a hung
// program: whoever asks it for the clipboard waits in vain. "serve" answers
// as a live program does until it is ended. It prints "ready" once it owns
// the clipboard.

#include <QClipboard>
#include <QGuiApplication>

#include <unistd.h>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3 || (std::strcmp(argv[1], "hang") != 0 && std::strcmp(argv[1], "serve") != 0)) {
        std::fprintf(stderr, "usage: clipowner hang|serve TEXT\n");
        return 2;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromUtf8(argv[2]));
    if (!clipboard->ownsClipboard()) {
        std::fprintf(stderr, "clipowner: could not take the clipboard\n");
        return 3;
    }
    std::puts("ready");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "hang") == 0) {
        for (;;)
            ::pause();
    }
    return app.exec();
}
