// The case converter against a real X clipboard whose owner hangs: a small
// program (clipowner) takes the clipboard and stops answering. The window
// asks it once, waits once (Qt waits up to 5 s for an answer), and then
// leaves the clipboard alone, tick after tick, until another program copies.
// Runs on an Xvfb server of its own; without Xvfb it is skipped. The times
// of the ticks are printed for a look, not compared.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "casing/clipboardwatcher.h"
#include "casing/gui/qtclipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

// The system's clipboard, counting the looks and timing them.
class CountingClipboard : public QtClipboard {
public:
    int looks = 0;
    double lastLookMs = 0;

protected:
    ClipboardLook look() override {
        ++looks;
        QElapsedTimer clock;
        clock.start();
        ClipboardLook found = QtClipboard::look();
        lastLookMs = double(clock.nsecsElapsed()) / 1e6;
        return found;
    }
};

// Another program that owns the clipboard.
struct Owner {
    QProcess process;
    explicit Owner(const char* how, const QString& text) {
        process.start(QStringLiteral(VERDAKS_CLIPOWNER), {QString::fromLatin1(how), text});
        const bool ready = process.waitForReadyRead(10000) && process.readLine().trimmed() == "ready";
        if (!ready)
            qFatal("clipowner did not take the clipboard: %s", process.readAllStandardError().constData());
    }
    ~Owner() {
        process.kill();
        process.waitForFinished(5000);
    }
};

double msOf(const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    action();
    return double(clock.nsecsElapsed()) / 1e6;
}

double roundTripMs() {
    return msOf([] {
        bool back = false;
        QTimer::singleShot(0, [&] { back = true; });
        while (!back)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    });
}

// Until the clipboard's change has reached the window.
void settle() { QTest::qWait(300); }

}  // namespace

class ClipboardHangTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hungOwnerCostsOneWait();
};

void ClipboardHangTest::hungOwnerCostsOneWait() {
    TempHome home;
    FakeServices services;
    auto* clipboard = new CountingClipboard;
    Form1 f(services, std::unique_ptr<Clipboard>(clipboard));
    f.load();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    auto hung = std::make_unique<Owner>("hang", u"зависший текст"_s);
    settle();
    qInfo("round trip with a hung owner, before the mode: %.1f ms", roundTripMs());
    clickMode(f, 8);
    // The test gives the ticks itself.
    f.Timer6->stop();
    for (int tick = 0; tick < 4; ++tick) {
        const double ms = msOf([&] { QVERIFY(QMetaObject::invokeMethod(f.Timer6, "timeout")); });
        qInfo("tick %d with a hung owner: %.0f ms", tick + 1, ms);
    }
    // A new conversion chosen, the mode left and entered again: no new wait.
    QRadioButton* lower = f.Option2[1];
    QTest::mouseClick(lower, Qt::LeftButton, {}, QPoint(lower->height() * 2, lower->height() / 2));
    clickMode(f, 0);
    clickMode(f, 8);
    f.Timer6->stop();
    QVERIFY(QMetaObject::invokeMethod(f.Timer6, "timeout"));
    QCOMPARE(clipboard->looks, 1);
    qInfo("the one look waited %.0f ms; round trip after it: %.1f ms", clipboard->lastLookMs, roundTripMs());
    QVERIFY(!QGuiApplication::clipboard()->ownsClipboard());
    QCOMPARE(f.state.lastConvertedText, QString());

    // The hung program goes, a live one copies: converted as usual.
    hung.reset();
    Owner live("serve", u"Весёлый Гусь"_s);
    QTRY_VERIFY_WITH_TIMEOUT(clipboard->lookDue(), 5000);
    QVERIFY(QMetaObject::invokeMethod(f.Timer6, "timeout"));
    QCOMPARE(f.state.lastConvertedText, u"весёлый гусь"_s);
    QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
    QCOMPARE(QGuiApplication::clipboard()->text(), u"весёлый гусь"_s);
    qInfo("the live owner's text was converted after %d looks", clipboard->looks);
    QVERIFY(services.messages.isEmpty());
}

namespace {

// Starts Xvfb on a display number it picks itself; 0 when it cannot.
int startXvfb(pid_t& pid) {
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        return 0;
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    pid = ::fork();
    if (pid == 0) {
        // The server ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const QByteArray fd = QByteArray::number(fds[1]);
        const QByteArray path = QFile::encodeName(xvfb);
        ::execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-noreset",
                "-screen", "0", "1280x1024x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    bool ok = false;
    const int display = number.toInt(&ok);
    return ok ? display + 1 : 0;  // display 0 is a valid number: shifted by one
}

}  // namespace

int main(int argc, char** argv) {
    pid_t xvfb = -1;
    const int display = startXvfb(xvfb);
    if (display == 0) {
        std::puts("SKIP: no Xvfb to run an X server on (Debian package xvfb)");
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
        return 77;
    }
    const QByteArray name = ":" + QByteArray::number(display - 1);
    ::setenv("DISPLAY", name.constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_FONT_DPI", "96", 1);
    int result;
    {
        QApplication app(argc, argv);
        ClipboardHangTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return result;
}

#include "gui_clipboardhang.moc"
