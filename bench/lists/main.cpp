// verdaks-bench-lists [FILES] [FOLDER]: the main window's seventeen file
// lists on a folder of FILES pages (30,000 by default), timed for the four
// things a user does with such a folder, next to the time one plain
// QListWidget needs for the same names. Runs on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise.
//
// verdaks-bench-lists --tree TREE_A TREE_B: the same with the tick
// "С подпапками", on two trees made beforehand (two, so that pointing the
// lists at the other one reads it anew; bench/corpus t and a copy of it).

#include "app/controls.h"
#include "app/form1.h"
#include "app/form2.h"
#include "app/linkcheckwindow.h"
#include "app/services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 5;

class QuietServices : public verdaks::Services {
public:
    void message(QWidget*, verdaks::MessageIcon, const QString& title, const QString&, const QString&) override {
        if (!expectMessage)
            std::fprintf(stderr, "unexpected message: %s\n", qPrintable(title));
        ++messages;
        if (onMessage)
            onMessage();
    }
    QString chooseFolder(QWidget*, const QString&) override { return answer; }
    QString answer;
    bool expectMessage = false;
    int messages = 0;
    std::function<void()> onMessage;
};

// The run's view of the user: nothing at all, or a progress window drawn at
// every file.
class NoUi : public verdaks::RunUi {
public:
    void showProgress() override {}
    void updateProgress(int, int, int) override {}
    void closeProgress() override {}
    void showMessage(verdaks::MessageIcon, const QString&, const QString&) override {}
};

class DrawEveryFile : public verdaks::RunUi {
public:
    void showProgress() override { window.showNow(); }
    void updateProgress(int done, int total, int remaining) override {
        window.ProgressBar1->setMaximum(total);
        window.ProgressBar1->setValue(done);
        window.setWindowTitle(verdaks::Form2::progressCaption(remaining));
        window.repaint();
        window.ProgressBar1->repaint();
    }
    void closeProgress() override { window.hide(); }
    void showMessage(verdaks::MessageIcon, const QString&, const QString&) override {}
    verdaks::Form2 window;
};

// Everything the event loop still has to do for the window: layouts of the
// views, then one full, synchronous paint of what is on the screen.
void settle(QWidget& window) {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    window.repaint();
}

double medianMs(const std::function<void()>& prepare, const std::function<void()>& action, QWidget& window) {
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        settle(window);
        QElapsedTimer clock;
        clock.start();
        action();
        settle(window);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QStringList makePages(const QString& folder, int count) {
    QDir().mkpath(folder);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Mixed case, as cameras and old editors leave names.
        const QString name = (i % 7 == 0 ? u"Page_%1.HTM"_s : u"page_%1.htm"_s).arg(i, 5, 10, QChar(u'0'));
        QFile f(folder + u'/' + name);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write("<html><title>t</title></html>\r\n");
        names << name;
    }
    return names;
}

void row(const char* what, double ms, double baseline) {
    std::printf("%-46s %9.1f ms %8.2f x\n", what, ms, ms / baseline);
}

// Starts a clock when the progress window's caption first counts files.
class FirstProgress : public QObject {
public:
    explicit FirstProgress(QElapsedTimer& clock) : clock_(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange && !clock_.isValid()) {
            auto* window = qobject_cast<verdaks::Form2*>(watched);
            if (window && window->windowTitle() != verdaks::Form2::initialCaption())
                clock_.start();
        }
        return false;
    }

private:
    QElapsedTimer& clock_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool tree = argc > 3 && QByteArray(argv[1]) == "--tree";
    int count = argc > 1 && !tree ? QString::fromLocal8Bit(argv[1]).toInt() : 30000;
    QTemporaryDir scratch;
    const QString base = argc > 2 && !tree ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    // The window's home (settings file) lives in the scratch folder too.
    const QString home = base + u"/home"_s;
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));

    QString folderA = base + u"/a"_s, folderB = base + u"/b"_s;
    QStringList names;
    if (tree) {
        folderA = QString::fromLocal8Bit(argv[2]);
        folderB = QString::fromLocal8Bit(argv[3]);
        verdaks::FileList probe;
        probe.setFolder(folderA, {true, {}});
        names = probe.entries();
        count = int(names.size());
    } else {
        std::printf("Creating 2 folders of %d pages in %s ...\n", count, qPrintable(base));
        names = makePages(folderA, count);
        makePages(folderB, count);
    }

    // The floors: reading the folder, and one plain list filled with the names.
    QElapsedTimer clock;
    std::vector<double> reads;
    for (int i = 0; i < kRounds; ++i) {
        clock.start();
        const QStringList listed =
            tree ? [&] {
                verdaks::FileList l;
                l.setMask(u"*.*"_s);
                l.setFolder(folderA, {true, {}});
                return l.entries();
            }()
                 : QDir(folderA).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        reads.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (listed.size() != count)
            qFatal("listed %lld of %d", qlonglong(listed.size()), count);
    }
    std::sort(reads.begin(), reads.end());
    QListWidget plain;
    plain.resize(217, 353);
    plain.show();
    const double fillPlain = medianMs([&] { plain.clear(); }, [&] { plain.addItems(names); }, plain);
    QListWidget uniform;
    uniform.setUniformItemSizes(true);
    uniform.resize(217, 353);
    uniform.show();
    const double fillUniform = medianMs([&] { uniform.clear(); }, [&] { uniform.addItems(names); }, uniform);

    QuietServices services;
    verdaks::Form1 form(services);
    form.load();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qFatal("the window did not show");
    if (tree != form.Check1->isChecked())
        form.Check1->click();
    bool onA = false;
    const auto pointAll = [&] {
        onA = !onA;
        services.answer = onA ? folderA : folderB;
        QTest::mouseClick(form.Label2, Qt::LeftButton);
        if (form.lists.file1.count() != count)
            qFatal("File1 shows %d entries", form.lists.file1.count());
    };
    const double point = medianMs([] {}, pointAll, form);
    const double refresh = medianMs([] {}, [&] { QTest::mouseClick(form.Command3, Qt::LeftButton); }, form);
    int mode = 0;
    const double modeSwitch = medianMs([] {},
                                       [&] {
                                           mode = mode == 0 ? 3 : 0;
                                           QTest::mousePress(form.Option1[mode], Qt::LeftButton);
                                           QTest::mouseRelease(form.Option1[mode], Qt::LeftButton);
                                       },
                                       form);
    // A new mask re-reads the source list and the lists of the mode in view.
    int mask = 0;
    const double maskChange = medianMs([] {},
                                       [&] {
                                           mask = 1 - mask;
                                           form.Combo1->setCurrentIndex(mask);
                                           Q_EMIT form.Combo1->activated(mask);
                                       },
                                       form);
    const double selectAll = medianMs(
        [&] { form.lists.file1.clearSelection(); },
        [&] {
            QTest::mouseDClick(form.File1->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
            if (form.lists.file1.selectedCount() != count)
                qFatal("select-all selected %d", form.lists.file1.selectedCount());
        },
        form);
    // The marks of a run: every other file counted, one flag at a time, in
    // the lists of the mode in view.
    QTest::mousePress(form.Option1[0], Qt::LeftButton);
    QTest::mouseRelease(form.Option1[0], Qt::LeftButton);
    const double marks = medianMs(
        [&] {
            form.lists.file2[0].clearSelection();
            form.lists.file3[0].clearSelection();
        },
        [&] {
            for (int i = 0; i < count; ++i) {
                form.lists.file3[0].setSelected(i, true);
                if (i % 2 == 0) {
                    form.lists.file2[0].setSelected(i, true);
                    form.lists.file3[0].setSelected(i, false);
                }
            }
        },
        form);
    const double selectionMask = medianMs([&] { form.lists.file1.clearSelection(); },
                                          [&] { QTest::mouseClick(form.Command6, Qt::LeftButton); }, form);

    std::printf("\n%d pages%s; median of %d rounds; each time includes the layouts and one full paint\n",
                count, tree ? " in a tree, with subfolders" : "", kRounds);
    std::printf("%-46s %9s %11s %9s\n", "", "time", "vs plain", "per file");
    const auto perFile = [&](const char* what, double ms) {
        std::printf("%-46s %9.1f ms %8.2f x %7.2f us\n", what, ms, ms / fillPlain, ms * 1000 / count);
    };
    perFile(tree ? "the engine's listing of the tree (floor)" : "QDir::entryList of the folder (floor)",
            reads[reads.size() / 2]);
    perFile("plain QListWidget: addItems of the names", fillPlain);
    perFile("QListWidget, uniform item sizes: addItems", fillUniform);
    std::printf("\nThe window, 17 lists:\n");
    perFile("point all lists at a folder (Label2)", point);
    perFile("refresh: read all lists again (Command3)", refresh);
    perFile("mode switch with its release step", modeSwitch);
    perFile("mask change (Combo1)", maskChange);
    perFile("select all (double-click in File1)", selectAll);
    perFile("a run's marks, flag by flag (File2/File3)", marks);
    perFile("selection mask (Command6)", selectionMask);
    if (tree)
        return 0;

    // A find run over every page: the engine alone, through the window (the
    // progress window drawn at most every 30 ms), and with the progress
    // window drawn at every file.
    const auto engineRun = [&](verdaks::RunUi& ui) {
        verdaks::MainState state = form.state;
        state.currentMode = verdaks::Mode::FindText;
        verdaks::FileListSet lists;
        lists.file1.setFolder(state.sourceFolder);
        lists.file1.selectAll();
        verdaks::pressProcessButton(state, ui, QString(), u"title"_s);
        QElapsedTimer runClock;
        runClock.start();
        verdaks::runBatch(state, lists, ui);
        return double(runClock.nsecsElapsed()) / 1e6;
    };
    NoUi noUi;
    const double runAlone = engineRun(noUi);
    DrawEveryFile everyFile;
    const double runDrawEvery = engineRun(everyFile);
    QTest::mousePress(form.Option1[4], Qt::LeftButton);
    QTest::mouseRelease(form.Option1[4], Qt::LeftButton);
    form.lists.file1.selectAll();
    verdaks::setBoxText(form.Text2, u"title"_s);
    QElapsedTimer runClock;
    double runWindow = 0;
    // The run starts with the tick of Timer1, whose own handler runs it: the
    // clock starts when the progress window first shows a file.
    FirstProgress firstProgress(runClock);
    app.installEventFilter(&firstProgress);
    services.expectMessage = true;
    services.onMessage = [&] { runWindow = double(runClock.nsecsElapsed()) / 1e6; };
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    QElapsedTimer waited;
    waited.start();
    while (services.messages == 0 && waited.elapsed() < 120000)
        QTest::qWait(5);

    std::printf("\nA find run over all %d pages (one run each):\n", count);
    std::printf("%-46s %9s %11s\n", "", "time", "vs engine");
    row("the engine alone, no progress window", runAlone, runAlone);
    row("through the window, drawn at most every 30 ms", runWindow, runAlone);
    row("progress window drawn at every file", runDrawEvery, runAlone);

    // A check of links with a problem on every page: from the end of the
    // check's reading (its job over) to its table on the screen, drawn,
    // with the result list marked meanwhile. Goal: 300 ms for 20,000.
    const int checked = std::min(count, 20000);
    const QString folderC = base + u"/c"_s;
    QDir().mkpath(folderC);
    for (int i = 0; i < checked; ++i) {
        QFile f(folderC + u"/p%1.htm"_s.arg(i, 5, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write("<html><a href=\"gone.htm\">x</a></html>\r\n");
    }
    services.expectMessage = false;
    // The find's run holds the folder boxes until it has ended.
    while (form.runPending())
        QTest::qWait(5);
    services.answer = folderC;
    QTest::mouseClick(form.Label2, Qt::LeftButton);
    if (form.lists.file1.count() != checked)
        qFatal("File1 shows %d pages", form.lists.file1.count());
    QElapsedTimer checkClock;
    form.checkEndHook = [&] { checkClock.start(); };
    std::vector<double> shows;
    for (int round = 0; round < kRounds; ++round) {
        form.lists.file1.selectAll();
        settle(form);
        checkClock.invalidate();
        double shown = -1;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            verdaks::LinkCheckWindow* w = form.linkCheckWindow();
            if (!w || !w->isVisible())
                return;
            poll.stop();
            w->repaint();
            shown = double(checkClock.nsecsElapsed()) / 1e6;
            if (w->Table1->model()->rowCount() != checked)
                qFatal("the table shows %d problems", w->Table1->model()->rowCount());
            w->reject();
        });
        poll.start();
        QTest::mouseClick(form.Command9, Qt::LeftButton);
        if (shown < 0)
            qFatal("no result window");
        shows.push_back(shown);
    }
    std::sort(shows.begin(), shows.end());
    std::printf("\nA check of links over %d pages, one broken link each (median of %d):\n", checked, kRounds);
    std::printf("%-46s %9.1f ms (goal 300 ms)\n", "from the check's end to its table drawn",
                shows[shows.size() / 2]);
    return 0;
}
