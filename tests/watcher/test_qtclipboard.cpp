// The system clipboard behind the converter's interface: the converter's
// result replaces every format with Unicode plain text.

#include "clipboardwatcher.h"
#include "mainstate.h"
#include "qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>

using namespace verdaks;
using namespace Qt::StringLiterals;

class TestQtClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void richTextBecomesConvertedPlainText();
    void pictureIsLeftAlone();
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
    QVERIFY(clipboard.hasPlainText());
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::Converted);
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    QVERIFY(now);
    QCOMPARE(now->formats(), QStringList{u"text/plain"_s});
    QCOMPARE(now->text(), u"ВЕСЁЛЫЙ ГУСЬ\nИ ЁЖ"_s);
    // Read back, it is recognised as the converter's own.
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::OwnResult);
}

void TestQtClipboard::pictureIsLeftAlone() {
    MainState state;
    applyDefaults(state, QString());
    auto* data = new QMimeData;
    data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(data);
    QtClipboard clipboard;
    QVERIFY(!clipboard.hasPlainText());
    QCOMPARE(clipboardTick(state, clipboard, 2), TickOutcome::NoText);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
}

QTEST_MAIN(TestQtClipboard)
#include "test_qtclipboard.moc"
