// The system clipboard behind the converter's interface: the converter's
// result replaces every format with Unicode plain text.

#include "casing/clipboardwatcher.h"
#include "casing/gui/qtclipboard.h"
#include "engine/state/mainstate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace verdaks;
using namespace Qt::StringLiterals;

class TestQtClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void richTextBecomesConvertedPlainText();
    void nonTextIsLeftAlone_data();
    void nonTextIsLeftAlone();
};

void TestQtClipboard::richTextBecomesConvertedPlainText() {
    MainState state;
    applyDefaults(state, QString());
    auto* data = new QMimeData;
    data->setHtml(u"<p><b>Весёлый</b> гусь</p>"_s);
    data->setText(u"Весёлый гусь\nи Ёж"_s);
    data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(data);

    QtClipboard clipboard;
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    QVERIFY(now);
    QCOMPARE(now->formats(), QStringList{u"text/plain"_s});
    QCOMPARE(now->text(), u"ВЕСЁЛЫЙ ГУСЬ\nИ ЁЖ"_s);
    // Read back, it is recognised as the converter's own; then it is not
    // asked again until the clipboard changes.
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::OwnResult);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Unchanged);
    QGuiApplication::clipboard()->setText(u"ещё"_s);
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"ЕЩЁ"_s);
}

// A picture, or files copied in a file manager (which offer their names as
// text too), stay on the clipboard as they are.
void TestQtClipboard::nonTextIsLeftAlone_data() {
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("files");
    QTest::addColumn<TickOutcome>("outcome");
    QTest::newRow("picture") << true << false << TickOutcome::NoText;
    QTest::newRow("copied files") << false << true << TickOutcome::FileCopy;
}

void TestQtClipboard::nonTextIsLeftAlone() {
    QFETCH(bool, picture);
    QFETCH(bool, files);
    QFETCH(TickOutcome, outcome);
    MainState state;
    applyDefaults(state, QString());
    // After a conversion an empty text would differ from the last result.
    state.lastConvertedText = u"ЁЖ"_s;
    auto* data = new QMimeData;
    if (picture)
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    if (files) {
        data->setUrls({QUrl::fromLocalFile(u"/srv/site/index.htm"_s)});
        data->setData(u"x-special/gnome-copied-files"_s, "copy\nfile:///srv/site/index.htm");
        data->setText(u"/srv/site/index.htm"_s);
    }
    QGuiApplication::clipboard()->setMimeData(data);
    const QStringList before = QGuiApplication::clipboard()->mimeData()->formats();
    QtClipboard clipboard;
    QCOMPARE(clipboardTick(state, clipboard, 2), outcome);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), before);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->hasImage(), picture);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->hasUrls(), files);
}

QTEST_MAIN(TestQtClipboard)
#include "test_qtclipboard.moc"
