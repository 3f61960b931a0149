#pragma once
// The progress window of a run: a caption that asks for patience and counts
// the files left, a bar that fills file by file, the button that stops the
// run, and below it the share done and the time left.

#include <QElapsedTimer>
#include <QWidget>

class QProgressBar;
class QPushButton;
class QTimer;

namespace verdaks {

class Form2 : public QWidget {
    Q_OBJECT
public:
    Form2();

    // The caption before the first file, and during a run.
    static QString initialCaption();
    static QString progressCaption(int remaining);

    // Shows the window centred on the screen, draws it at once and gives
    // the keyboard to the stop button.
    void showNow();
    // The bar at done of total, remaining files in the caption. The values
    // are set every time; the window is drawn at most every 30 ms (the last
    // values always, at the latest 30 ms later), so that a long run is not
    // slowed by drawing.
    void updateProgress(int done, int total, int remaining);
    // The caption as the last update set it (drawn or about to be).
    const QString& caption() const { return caption_; }
    // The stop has been asked for: the button has done its part, and the
    // row below says that the file in hand is being finished.
    void showStopping();

    // The text of the row below the button: the share done and, once a
    // file is done, the time left at the pace so far.
    static QString shareText(int done, int total, qint64 elapsedMs);
    static QString stoppingText();

    QProgressBar* ProgressBar1;
    QPushButton* Command1;  // "Остановить"
    // The row below: the same progress as a figure one can read, since the
    // title bar cuts the caption.
    QProgressBar* ProgressBar2;

Q_SIGNALS:
    // The user asks the run to stop: the button, Esc, or closing the window.
    void stopRequested();

protected:
    // The run, not the user, ends the window; the user's close asks for a stop.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawNow();
    void askStop();

    QString caption_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceDrawn_;
    QTimer* drawLater_;
};

}  // namespace verdaks
