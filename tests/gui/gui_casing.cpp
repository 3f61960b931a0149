// The case converter through the window: its controls, the ticks of Timer6
// against a clipboard in memory, the choice of conversion that is
// remembered, and the system's clipboard of the test process.

#include "guitest.h"

#include "app/controls.h"
#include "app/form1.h"
#include "casing/clipboard.h"
#include "casing/clipboardwatcher.h"
#include "engine/state/settingsfile.h"

#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace verdaks;
using namespace verdaks::test;

namespace {

using Formats = QMap<QString, QByteArray>;

const QString kPlain = MemoryClipboard::plainTextFormat();

void clickConversion(Form1& form, int i) {
    QRadioButton* b = form.Option2[i];
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->height() * 2, b->height() / 2));
}

// The window in mode 8 with a clipboard in memory that the test reaches.
struct Fixture {
    TempHome home;
    FakeServices services;
    MemoryClipboard* clipboard = new MemoryClipboard;
    Form1 form{services, std::unique_ptr<Clipboard>(clipboard)};
    Fixture() {
        form.load();
        form.show();
        clickMode(form, 8);
    }
    // What another program does: replaces the clipboard's contents.
    void copy(const Formats& formats) {
        clipboard->clear();
        for (auto it = formats.begin(); it != formats.end(); ++it)
            clipboard->setFormat(it.key(), it.value());
    }
    void copyText(const QString& text) { copy({{kPlain, text.toUtf8()}}); }
    // A click on the button's caption, where a user clicks.
    void choose(int i) { clickConversion(form, i); }
    // One tick of Timer6, as its interval would bring it.
    void tick() { QVERIFY(QMetaObject::invokeMethod(form.Timer6, "timeout")); }
    int savedCaseMode() const {
        MainState read;
        parseSettings(readBytes(home.settingsFile()), read);
        return read.caseMode;
    }
};

Formats plainText(const QString& text) { return {{kPlain, text.toUtf8()}}; }

}  // namespace

class CasingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void converterControls();
    void ticks_data();
    void ticks();
    void changeOfConversion_data();
    void changeOfConversion();
    void unreadableClipboardSkipsTheTick();
    void hungOwnerIsAskedOnce();
    void choiceKeptWhenTheSettingsCannotBeSaved();
    void systemClipboard();
};

// The six choices in their frame, the first one on, and the help text with
// its line breaks.
void CasingTest::converterControls() {
    Fixture fx;
    Form1& f = fx.form;
    const QStringList captions{u"Удалить форматирование"_s, u"все строчные"_s,         u"ВСЕ ПРОПИСНЫЕ"_s,
                               u"Как в предложении"_s,      u"Начинать С Прописных"_s, u"иЗМЕНИТЬ РЕГИСТР"_s};
    QRect previous;
    for (int i = 0; i < 6; ++i) {
        QRadioButton* b = f.Option2[i];
        QCOMPARE(b->text(), captions[i]);
        QCOMPARE(b->parentWidget(), f.Frame1);
        QVERIFY(b->isVisibleTo(&f));
        QCOMPARE(b->isChecked(), i == 0);
        // Inside the frame, below its caption and below each other, with
        // room for the whole caption.
        QVERIFY(f.Frame1->contentsRect().contains(b->geometry()));
        QVERIFY(b->geometry().top() > previous.bottom());
        QVERIFY(b->sizeHint().width() <= b->width());
        previous = b->geometry();
    }
    QVERIFY(f.Text4->isVisibleTo(&f));
    QVERIFY(f.Text4->isReadOnly());
    QCOMPARE(boxText(f.Text4), caseModeHelpText());
    QVERIFY(!f.Text4->toPlainText().contains(u'\r'));
    QCOMPARE(f.Text4->document()->blockCount(), 12);
    QCOMPARE(f.Text4->document()->findBlockByNumber(4).text(),
             u"\"все строчные\" - преобразовывает все буквы в маленькие."_s);
}

void CasingTest::ticks_data() {
    QTest::addColumn<int>("conversion");  // the button clicked before, -1 for none
    QTest::addColumn<Formats>("copied");
    QTest::addColumn<Formats>("after");  // the clipboard after the tick
    QTest::addColumn<bool>("written");
    const QByteArray html = "<p><b>Весёлый</b> гусь</p>";
    QTest::newRow("new text, all upper")
        << 2 << plainText(u"Весёлый гусь, ёж"_s) << plainText(u"ВЕСЁЛЫЙ ГУСЬ, ЁЖ"_s) << true;
    QTest::newRow("rich text reduced to plain text")
        << -1 << Formats{{kPlain, u"Весёлый гусь"_s.toUtf8()}, {u"text/html"_s, html}, {u"image/png"_s, "png"}}
        << plainText(u"Весёлый гусь"_s) << true;
    QTest::newRow("sentence case")
        << 3
        << plainText(
               u"жили у Бабуси два веСЁлых ГУСЯ, Но Она их съела! тут и сказке конец. ктО не слушал - МОЛОДЕЦ."_s)
        << plainText(
               u"Жили у бабуси два весёлых гуся, но она их съела! Тут и сказке конец. Кто не слушал - молодец."_s)
        << true;
    QTest::newRow("title case") << 4 << plainText(u"привет, мир\r\nжёлтый-синий"_s)
                                << plainText(u"Привет, Мир\r\nЖёлтый-синий"_s) << true;
    QTest::newRow("toggle case") << 5 << plainText(u"Олег Попов - Солнечный клоун"_s)
                                 << plainText(u"оЛЕГ пОПОВ - сОЛНЕЧНЫЙ КЛОУН"_s) << true;
    QTest::newRow("unchanged text still written as plain text")
        << 1 << Formats{{kPlain, "already lower"}, {u"text/html"_s, "<i>already lower</i>"}}
        << plainText(u"already lower"_s) << true;
    const Formats picture{{u"image/png"_s, "png"}};
    QTest::newRow("picture ignored") << 2 << picture << picture << false;
    const Formats empty = plainText(QString());
    QTest::newRow("empty text at first ignored") << 2 << empty << empty << false;
}

// A new plain text is converted with the button that is on and replaces
// every format; the converter's own result is left alone at later ticks.
void CasingTest::ticks() {
    QFETCH(int, conversion);
    QFETCH(Formats, copied);
    QFETCH(Formats, after);
    QFETCH(bool, written);
    Fixture fx;
    if (conversion >= 0)
        fx.choose(conversion);
    fx.copy(copied);
    const int writes = fx.clipboard->writeCount();
    fx.tick();
    QCOMPARE(fx.clipboard->formats(), after);
    QCOMPARE(fx.clipboard->writeCount() > writes, written);
    QCOMPARE(fx.form.state.caseMode, int16_t(qMax(conversion, 0)));

    // Its own result, or the ignored contents, stay as they are.
    const int settled = fx.clipboard->writeCount();
    fx.tick();
    fx.tick();
    QCOMPARE(fx.clipboard->writeCount(), settled);
    QCOMPARE(fx.clipboard->formats(), after);
    // Copying the same result again changes nothing either.
    if (written) {
        fx.copy(after);
        const int again = fx.clipboard->writeCount();
        fx.tick();
        QCOMPARE(fx.clipboard->writeCount(), again);
    }
    QVERIFY(fx.services.messages.isEmpty());
}

void CasingTest::changeOfConversion_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("result");
    QTest::newRow("upper, then lower") << 2 << 1 << u"весёлый гусь"_s;
    QTest::newRow("lower, then toggle") << 1 << 5 << u"ВЕСЁЛЫЙ ГУСЬ"_s;
    QTest::newRow("upper, then upper again") << 2 << 2 << u"ВЕСЁЛЫЙ ГУСЬ"_s;
}

// Choosing a conversion rewrites the settings file and converts the
// previous result again at the next tick.
void CasingTest::changeOfConversion() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, result);
    Fixture fx;
    Form1& f = fx.form;
    QCOMPARE(fx.savedCaseMode(), 0);
    fx.choose(first);
    QCOMPARE(fx.savedCaseMode(), first);
    fx.copyText(u"Весёлый Гусь"_s);
    fx.tick();
    fx.choose(second);
    QVERIFY(f.Option2[second]->isChecked());
    QCOMPARE(f.state.caseMode, int16_t(second));
    QCOMPARE(fx.savedCaseMode(), second);
    const int writes = fx.clipboard->writeCount();
    fx.tick();
    QCOMPARE(fx.clipboard->formats(), plainText(result));
    QCOMPARE(fx.clipboard->writeCount(), writes + 2);  // cleared, then set
    QVERIFY(fx.services.messages.isEmpty());
}

// A clipboard that another program holds is skipped; the next tick that can
// read it converts the text.
void CasingTest::unreadableClipboardSkipsTheTick() {
    Fixture fx;
    fx.choose(2);
    fx.copyText(u"гусь"_s);
    fx.clipboard->setReadable(false);
    const int writes = fx.clipboard->writeCount();
    fx.tick();
    fx.tick();
    QCOMPARE(fx.clipboard->writeCount(), writes);
    QCOMPARE(fx.form.state.lastConvertedText, QString());
    fx.clipboard->setReadable(true);
    fx.tick();
    QCOMPARE(fx.clipboard->formats(), plainText(u"ГУСЬ"_s));
    QVERIFY(fx.services.messages.isEmpty());
}

// A clipboard owner that never answers is asked at one tick only: neither
// the next ticks, nor a new conversion, nor leaving and entering the mode
// ask it again; the next copy of another program is converted as usual.
void CasingTest::hungOwnerIsAskedOnce() {
    Fixture fx;
    fx.copyText(u"гусь"_s);
    fx.clipboard->setAnswering(false);
    fx.tick();
    fx.tick();
    fx.choose(2);
    clickMode(fx.form, 0);
    clickMode(fx.form, 8);
    fx.tick();
    QCOMPARE(fx.clipboard->askCount(), 1);
    QCOMPARE(fx.clipboard->formats(), plainText(u"гусь"_s));
    fx.clipboard->setAnswering(true);
    fx.copyText(u"утка"_s);
    fx.tick();
    QCOMPARE(fx.clipboard->formats(), plainText(u"УТКА"_s));
    QCOMPARE(fx.clipboard->askCount(), 2);
    QVERIFY(fx.services.messages.isEmpty());
}

// A settings file that cannot be rewritten is told once; the choice still
// holds for the conversions.
void CasingTest::choiceKeptWhenTheSettingsCannotBeSaved() {
    Fixture fx;
    QVERIFY(QFile::remove(fx.home.settingsFile()));
    QVERIFY(QDir().mkdir(fx.home.settingsFile()));
    fx.choose(2);
    QCOMPARE(fx.services.messages.size(), 1);
    QCOMPARE(fx.services.messages[0].icon, MessageIcon::Error);
    QCOMPARE(fx.services.messages[0].title, u"  Ошибка сохранения настроек"_s);
    fx.choose(5);
    QCOMPARE(fx.services.messages.size(), 1);
    fx.copyText(u"Гусь"_s);
    fx.tick();
    QCOMPARE(fx.clipboard->formats(), plainText(u"гУСЬ"_s));
}

// The window's own clipboard, the system's (in this process): the timer
// converts a copied rich text to plain text by itself, and files copied in a
// file manager stay as they are.
void CasingTest::systemClipboard() {
    TempHome home;
    FakeServices services;
    Form1 f(services);
    f.load();
    f.show();
    clickMode(f, 8);
    clickConversion(f, 4);
    QClipboard* system = QGuiApplication::clipboard();
    auto* rich = new QMimeData;
    rich->setHtml(u"<p><b>весёлый</b> ГУСЬ</p>"_s);
    rich->setText(u"весёлый ГУСЬ"_s);
    system->setMimeData(rich);
    QTRY_COMPARE_WITH_TIMEOUT(system->text(), u"Весёлый Гусь"_s, 5000);
    QCOMPARE(system->mimeData()->formats(), QStringList{u"text/plain"_s});

    // A file manager offers the files' names as text beside the list.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(home.path() + u"/index.htm"_s)});
    files->setText(home.path() + u"/index.htm"_s);
    system->setMimeData(files);
    const QStringList fileFormats = system->mimeData()->formats();
    QVERIFY(QMetaObject::invokeMethod(f.Timer6, "timeout"));
    QCOMPARE(system->mimeData()->formats(), fileFormats);
    QCOMPARE(system->text(), home.path() + u"/index.htm"_s);
    QCOMPARE(f.state.lastConvertedText, u"Весёлый Гусь"_s);

    // Out of the mode the clipboard is the user's again.
    clickMode(f, 0);
    QVERIFY(!f.Timer6->isActive());
    QCOMPARE(system->mimeData()->formats(), fileFormats);
    QVERIFY(services.messages.isEmpty());
}

QTEST_MAIN(CasingTest)
#include "gui_casing.moc"
