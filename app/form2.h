#pragma once
// The progress window of a run: a caption that asks for patience and counts
// the files left, and a bar that fills file by file.

#include <QElapsedTimer>
#include <QWidget>

class QProgressBar;

namespace verdaks {

class Form2 : public QWidget {
    Q_OBJECT
public:
    Form2();

    // The caption before the first file, and during a run.
    static QString initialCaption();
    static QString progressCaption(int remaining);

    // Shows the window centred on the screen and draws it at once.
    void showNow();
    // The bar at done of total, remaining files in the caption. The values
    // are set every time; the window is drawn again at most every 30 ms and
    // always for the last file, so that a long run is not slowed by drawing.
    void updateProgress(int done, int total, int remaining);
    // The caption as the last update set it (drawn or about to be).
    const QString& caption() const { return caption_; }

    QProgressBar* ProgressBar1;

protected:
    // The run, not the user, ends the window.
    void closeEvent(QCloseEvent* event) override;

private:
    void drawNow();

    QString caption_;
    QElapsedTimer sinceDrawn_;
};

}  // namespace verdaks
