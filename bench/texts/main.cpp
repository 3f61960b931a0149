// verdaks-bench-texts [MEGABYTES]: pastes a text of MEGABYTES (10 by default)
// on one line into each text box of the main window and times what the user
// waits for: the paste, the first drawing, an event-loop round trip, a key
// typed at the end of the line, a mode switch there and back, and a find run
// with the text. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise. Prints milliseconds; asserts nothing.

#include "app/controls.h"
#include "app/form1.h"
#include "app/services.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

class QuietServices : public verdaks::Services {
public:
    void message(QWidget*, verdaks::MessageIcon, const QString& title, const QString& text,
                 const QString&) override {
        ++messages;
        last = title.trimmed() + u": "_s + text.left(80);
    }
    QString chooseFolder(QWidget*, const QString&) override { return answer; }
    QString answer;
    QString last;
    int messages = 0;
};

double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

double timed(const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    action();
    return msSince(clock);
}

// How long the event loop takes to come back to a zero-time timer: every
// pending layout and paint of the window goes first.
double roundTrip(QWidget& window) {
    return timed([&] {
        bool back = false;
        QTimer::singleShot(0, &window, [&] { back = true; });
        while (!back)
            QApplication::processEvents(QEventLoop::AllEvents);
        window.repaint();
    });
}

void row(const char* box, const char* what, double ms) {
    std::printf("%-6s %-40s %10.1f ms\n", box, what, ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10.0;
    const qsizetype size = qsizetype(megabytes * 1000 * 1000);
    QTemporaryDir scratch;
    const QString home = scratch.path() + u"/home"_s;
    const QString site = scratch.path() + u"/site"_s;
    QDir().mkpath(home);
    QDir().mkpath(site);
    qputenv("HOME", QFile::encodeName(home));
    QFile page(site + u"/index.htm"_s);
    if (!page.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(page.fileName()));
    page.write("<html><title>t</title>abc</html>\r\n");
    page.close();

    // One line: letters and blanks, no line end (or lines of the given
    // length, to compare).
    const qsizetype lineLength = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : 0;
    QString text(size, u'x');
    for (qsizetype i = 7; i < size; i += 8)
        text[i] = u' ';
    if (lineLength > 0)
        for (qsizetype i = lineLength; i < size; i += lineLength + 1)
            text[i] = u'\n';

    QuietServices services;
    verdaks::Form1 form(services);
    form.load();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the window did not show");
    services.answer = site;
    QTest::mouseClick(form.Label2, Qt::LeftButton);
    form.lists.file1.selectAll();
    std::printf("A text of %lld characters on one line, platform %s\n", qlonglong(size),
                qPrintable(QGuiApplication::platformName()));

    struct Box {
        const char* name;
        QWidget* widget;
        int mode;  // the mode that shows it on top
    };
    const Box boxes[] = {{"Text1", form.Text1, 0}, {"Text2", form.Text2, 4}, {"Text5", form.Text5, 7}};
    for (const Box& box : boxes) {
        QTest::mousePress(form.Option1[box.mode], Qt::LeftButton);
        QTest::mouseRelease(form.Option1[box.mode], Qt::LeftButton);
        roundTrip(form);
        QGuiApplication::clipboard()->setText(text);
        box.widget->setFocus();
        row(box.name, "paste (Ctrl+V)",
            timed([&] { QTest::keyClick(box.widget, Qt::Key_V, Qt::ControlModifier); }));
        row(box.name, "event-loop round trip after the paste", roundTrip(form));
        row(box.name, "second round trip", roundTrip(form));
        row(box.name, "End, then a key typed at the end", timed([&] {
                QTest::keyClick(box.widget, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(box.widget, Qt::Key_Y);
                roundTrip(form);
            }));
        row(box.name, "select all and copy", timed([&] {
                QTest::keyClick(box.widget, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(box.widget, Qt::Key_C, Qt::ControlModifier);
                roundTrip(form);
            }));
        if (qobject_cast<QPlainTextEdit*>(box.widget) &&
            QGuiApplication::clipboard()->text().size() != text.size() + 1)
            qFatal("the copy holds %lld characters", qlonglong(QGuiApplication::clipboard()->text().size()));
        row(box.name, "delete all, then undo", timed([&] {
                QTest::keyClick(box.widget, Qt::Key_Delete);
                roundTrip(form);
                QTest::keyClick(box.widget, Qt::Key_Z, Qt::ControlModifier);
                roundTrip(form);
            }));
        row(box.name, "mode switch away and back", timed([&] {
                const int other = box.mode == 0 ? 3 : 0;
                QTest::mousePress(form.Option1[other], Qt::LeftButton);
                QTest::mouseRelease(form.Option1[other], Qt::LeftButton);
                roundTrip(form);
                QTest::mousePress(form.Option1[box.mode], Qt::LeftButton);
                QTest::mouseRelease(form.Option1[box.mode], Qt::LeftButton);
                roundTrip(form);
            }));
        if (box.mode != 7) {
            const int before = services.messages;
            QTest::mouseClick(form.Command2, Qt::LeftButton);
            row(box.name, "the run's tick, summary included", timed([&] {
                    QMetaObject::invokeMethod(form.Timer1, "timeout");
                    roundTrip(form);
                }));
            if (services.messages == before)
                qFatal("no run");
            std::printf("       (%s)\n", qPrintable(services.last));
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(box.widget)) {
            // The two halves of a mode switch for this box.
            QString taken;
            row(box.name, "  the text taken from the box", timed([&] { taken = verdaks::boxText(edit); }));
            row(box.name, "  the text put into the box", timed([&] { verdaks::setBoxText(edit, taken); }));
            std::printf("       the box holds %lld characters\n", qlonglong(taken.size()));
        } else if (auto* line = qobject_cast<QLineEdit*>(box.widget))
            std::printf("       the box holds %lld characters\n", qlonglong(line->text().size()));
    }
    return 0;
}
