// The window's controls in their design-time state (the layout of mode 0),
// and the one place where their events are connected to the handlers.

#include "app/controls.h"
#include "app/desktop.h"
#include "app/form1.h"
#include "app/form1_runui.h"
#include "app/screenfit.h"
#include "casing/clipboardwatcher.h"
#include "casing/gui/qtclipboard.h"
#include "common/twips.h"
#include "engine/state/modetexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace verdaks {

namespace {

// The mode buttons' places in twips; their captions are the modes' texts.
struct ModeButtonPlace {
    int left;
    int width;
};

const ModeButtonPlace kModeButtons[kModeCount] = {
    {0, 1335},    {1345, 1505}, {2860, 1505}, {4380, 1535},  {5920, 1230},
    {7165, 1220}, {8395, 1205}, {9620, 1230}, {10855, 1245},
};

const QString kCaseCaptions[6] = {u"Удалить форматирование"_s, u"все строчные"_s,
                                  u"ВСЕ ПРОПИСНЫЕ"_s,          u"Как в предложении"_s,
                                  u"Начинать С Прописных"_s,   u"иЗМЕНИТЬ РЕГИСТР"_s};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(place);
    return label;
}

// A folder box: a label with a thin border, window colours, "C:" until
// start-up fills it.
ClickLabel* makeFolderBox(QWidget* parent, const QString& name, QRect place, const QString& toolTip) {
    auto* box = new ClickLabel(parent);
    box->setObjectName(name);
    box->setText(u"C:"_s);
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    box->setLineWidth(1);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    box->setForegroundRole(QPalette::Text);
    box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->setIndent(2);
    box->setGeometry(place);
    box->setToolTip(toolTip);
    return box;
}

ClickLabel* makeClearLabel(QWidget* parent, const char* name, QRect place) {
    auto* label = new ClickLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setText(u" Очистить окно"_s);
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Light);  // the 3-D highlight
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(place);
    return label;
}

QPlainTextEdit* makeTextBox(QWidget* parent, const char* name, QRect place, const QString& toolTip) {
    auto* box = new TextBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setToolTip(toolTip);
    return box;
}

constexpr int kButtonRowTop = 6510;
constexpr int kButtonHeight = 315;

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int left, int width,
                        const QString& toolTip, int top = kButtonRowTop) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setGeometry(twipsRect(left, top, width, kButtonHeight));
    button->setToolTip(toolTip);
    return button;
}

// The bottom row: the controls added after the first layout, one row below
// the buttons (whose row ends at 6825), as far from them as the buttons are
// from the window's edge; the window grew by the row, which is a button
// high. Whatever joins the row is placed here, left to right: buttons with
// makeButton(..., kBottomRowTop), under the buttons of the row above.
constexpr int kBottomRowTop = 6945;
constexpr int kBottomRowHeight = kButtonHeight;
constexpr int kWindowHeight = kBottomRowTop + 2 * (kBottomRowHeight + 120);
// Under the list whose content it changes, level with its left edge, and
// in the middle of the row's height.
constexpr int kCheck1Left = 5325;
constexpr int kCheck1Width = 3210;
constexpr int kCheck1Height = 255;
// Under "Помощь", as wide.
constexpr int kCommand8Left = 3480;
constexpr int kCommand8Width = 1545;

// The row of the match rule's ticks, below the bottom row (the window grew by
// it): "Без учёта регистра" under "С подпапками", "Регулярное выражение"
// under the right list.
constexpr int kMatchRowTop = kBottomRowTop + kBottomRowHeight + 120;
// The link check's button shares that row, under "Отменить обработку".
constexpr int kLinkRowTop = kMatchRowTop;
constexpr int kCheck3Left = 8700;
constexpr int kCheck3Width = 3255;

QCheckBox* makeTick(QWidget* parent, const char* name, const QString& caption, int left, int width,
                    const QString& toolTip) {
    auto* tick = new QCheckBox(caption, parent);
    tick->setObjectName(QLatin1String(name));
    tick->setGeometry(
        twipsRect(left, kMatchRowTop + (kBottomRowHeight - kCheck1Height) / 2, width, kCheck1Height));
    tick->setToolTip(toolTip);
    return tick;
}

QTimer* makeTimer(QObject* parent, const char* name, int interval) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    return timer;
}

}  // namespace

Form1::Form1(Services& services, std::unique_ptr<Clipboard> clipboard, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      services_(services),
      clipboard_(clipboard ? std::move(clipboard) : std::make_unique<QtClipboard>()) {
    setObjectName(u"Form1"_s);
    setWindowTitle(u"  Verdaks v.4.2"_s);
    setWindowIcon(programIcon());
    // A small sans-serif face, so that the captions fit their places.
    QFont small = font();
    small.setFamilies({u"Tahoma"_s, u"Arial"_s, u"Liberation Sans"_s, u"Nimbus Sans"_s, u"Helvetica"_s,
                       u"DejaVu Sans Condensed"_s});
    small.setPointSize(8);
    setFont(small);
    // The first layout fits inside 12105 by 6945 twips; the bottom row
    // below it and the row of the match rule's ticks add their heights.
    setFixedSize(px(12105), px(kWindowHeight));
    // Centred; on a screen too small for it (a high scale factor), its
    // title bar and left edge stay on the screen.
    placeOnScreen(this);
    createControls();
    // A folder dropped anywhere but in the text boxes becomes the source.
    setAcceptDrops(true);
    connectHandlers();
    setUpKeyboard();
    applyFocusOrder();
}

Form1::~Form1() {
    if (runUi_)
        runUi_->abandon(closeStopsJob_);
    // The views read the lists, which are members: the views go first.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    delete form2_;
}

QColor Form1::flashColour() { return QColor(255, 192, 192); }

QColor Form1::windowBackground() const {
    return QApplication::palette(this).color(QPalette::Active, QPalette::Base);
}

void Form1::createControls() {
    // Created in stacking order, the lowest first: labels, then the boxes,
    // lists and frames that may lie over them. The mode's captions and
    // tooltips are the replace mode's.
    const ModeTexts& start = modeTexts(Mode::ReplaceText);
    Label10 = makeLabel(this, "Label10", u"Ранее используемые исходные папки"_s,
                        twipsRect(195, 390, 3030, 240));
    Label1 = makeLabel(this, "Label1", u"Исходная папка"_s, twipsRect(210, 945, 1320, 210));
    Label4 = makeLabel(this, "Label4", toQString(start.outputCaption), twipsRect(210, 1470, 3030, 210));
    Label5 = makeLabel(this, "Label5", toQString(start.firstCaption), twipsRect(210, 1995, 2775, 210));
    Label6 = makeLabel(this, "Label6", toQString(start.secondCaption), twipsRect(210, 4215, 2310, 210));
    Label7 = makeLabel(this, "Label7", u"Содержимое выбранной папки"_s, twipsRect(5340, 405, 2400, 210));
    Label11 = makeLabel(this, "Label11", toQString(start.main.heading), twipsRect(8745, 405, 2940, 210));
    Label13 = makeLabel(this, "Label13", u"Адрес сайта"_s, twipsRect(210, 1995, 1740, 210));
    Label13->hide();

    const int recentPlaces[4][2] = {{120, 1230}, {1380, 1200}, {2625, 1200}, {3870, 1200}};
    for (int i = 0; i < 4; ++i)
        Label12[i] = makeFolderBox(this, u"Label12_"_s + QString::number(i),
                                   twipsRect(recentPlaces[i][0], 615, recentPlaces[i][1], 240), QString());
    Label2 = makeFolderBox(this, u"Label2"_s, twipsRect(120, 1155, 4950, 240),
                           u" Щелчок - выбор исходной папки "_s);
    Label3 = makeFolderBox(this, u"Label3"_s, twipsRect(120, 1680, 4950, 240),
                           u" Щелчок - выбор выходной папки "_s);

    Label8 = makeClearLabel(this, "Label8", twipsRect(3630, 1995, 1200, 210));
    Label9 = makeClearLabel(this, "Label9", twipsRect(3630, 4230, 1200, 210));

    Text1 = makeTextBox(this, "Text1", twipsRect(120, 2205, 4950, 1860), toQString(start.firstTip));
    Text2 = makeTextBox(this, "Text2", twipsRect(120, 4440, 4950, 1860), toQString(start.secondTip));
    Text5 = new QLineEdit(defaultSiteAddress(), this);
    Text5->setObjectName(u"Text5"_s);
    Text5->setGeometry(twipsRect(120, 2205, 2460, 240));
    Text5->setToolTip(u" Введите адрес своего сайта в формате http://адрес/ "_s);
    Text5->hide();

    File1 = new FileListView(lists.file1, this);
    File1->setObjectName(u"File1"_s);
    File1->setGeometry(twipsRect(5280, 615, 3255, 5295));
    File1->setToolTip(
        u" Выберите файлы, которые надо обработать. Двойной щелчок - выбор всех файлов. "
        u"Можно использовать клавиши CTRL или SHIFT "_s);
    for (int m = 0; m < kRunModeCount; ++m) {
        File2[m] = new FileListView(lists.file2[m], this);
        File2[m]->setObjectName(u"File2_"_s + QString::number(m));
        File2[m]->setGeometry(twipsRect(8700, 615, 3255, 5295));
    }
    for (int m = 0; m < kRunModeCount; ++m) {
        File3[m] = new FileListView(lists.file3[m], this);
        File3[m]->setObjectName(u"File3_"_s + QString::number(m));
        File3[m]->setGeometry(twipsRect(8700, 615, 3255, 5295));
        File3[m]->hide();
    }

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(u"Combo1"_s);
    Combo1->addItems({u"*.htm, *.html"_s, u"*.*"_s});
    Combo1->setCurrentIndex(0);
    Combo1->setGeometry(twipsRect(5280, 6000, 3285, 315));

    Command4 = new QPushButton(u"Режим вывода"_s, this);
    Command4->setObjectName(u"Command4"_s);
    Command4->setAutoDefault(false);
    Command4->setGeometry(twipsRect(8670, 6000, 3285, 315));
    Command4->setToolTip(toQString(start.chosenToggleTip));

    Frame2 = new QGroupBox(u"Формат файла-карты"_s, this);
    Frame2->setObjectName(u"Frame2"_s);
    // Grown by a row for sitemap.xml, under sitemap.html, and raised a
    // little into the room below the output folder box, so that it keeps
    // clear of the site-map mode's first text box and its rows clear of its
    // border; urllist.txt moved left to end clear of the right edge.
    Frame2->setGeometry(twipsRect(2625, 1980, 2445, 705));
    Frame2->setAutoFillBackground(true);
    Option3[0] = new QRadioButton(u"sitemap.html"_s, Frame2);
    Option3[0]->setGeometry(twipsRect(75, 240, 1245, 210));
    Option3[1] = new QRadioButton(u"urllist.txt"_s, Frame2);
    Option3[1]->setGeometry(twipsRect(1380, 240, 990, 210));
    Option3[2] = new QRadioButton(u"sitemap.xml"_s, Frame2);
    Option3[2]->setGeometry(twipsRect(75, 450, 1245, 210));
    for (int i = 0; i < int(Option3.size()); ++i)
        Option3[i]->setObjectName(u"Option3_"_s + QString::number(i));
    Option3[0]->setChecked(true);
    Frame2->hide();

    Command2 = makeButton(this, "Command2", toQString(start.processCaption), 120, 3210, QString());
    Command1 = makeButton(this, "Command1", u"Помощь"_s, 3480, 1545,
                          u" Кнопка для особо одарённых интеллектом "_s);
    Command3 = makeButton(this, "Command3", u"Обновить список"_s, 5325, 3210,
                          u" Обновляет список файлов, содержащихся в выбранной папке. А также, снимает "
                          u"выделение файлов в окне \"Содержимое выбранной папки\" и в окне результатов. "_s);
    Command6 = makeButton(this, "Command6", u"Выделение"_s, 8655, 1545,
                          u" Наложить на содержимое выбранной папки маску выделения из окна результатов "_s);
    Command5 = makeButton(this, "Command5", u"Сохранить"_s, 10425, 1545, toQString(start.main.saveTip));

    createBottomRow();
    Check2 = makeTick(this, "Check2", u"Без учёта регистра"_s, kCheck1Left, kCheck1Width,
                      u" Замена, удаление и поиск находят текст в любом регистре: \"москва\" - это и "
                      u"\"Москва\", и \"МОСКВА\" "_s);
    Check3 = makeTick(this, "Check3", u"Регулярное выражение"_s, kCheck3Left, kCheck3Width,
                      u" Текст для замены, удаления и поиска - регулярное выражение Perl; в тексте замены "
                      u"$1, ${имя} - найденные группы, $$ - знак $ "_s);

    // The case converter covers the window below the mode buttons.
    Frame1 = new QGroupBox(u"Смена регистра символов"_s, this);
    Frame1->setObjectName(u"Frame1"_s);
    Frame1->setGeometry(twipsRect(105, 345, 3240, 6495));
    Frame1->setAutoFillBackground(true);
    for (int i = 0; i < 6; ++i) {
        Option2[i] = new QRadioButton(kCaseCaptions[i], Frame1);
        Option2[i]->setObjectName(u"Option2_"_s + QString::number(i));
        Option2[i]->setGeometry(twipsRect(240, 480 + i * 480, 2880, 285));
    }
    Option2[0]->setChecked(true);
    Frame1->hide();
    Text4 = new QPlainTextEdit(this);
    Text4->setObjectName(u"Text4"_s);
    Text4->setGeometry(twipsRect(3315, 435, 8655, 6390));
    Text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text4->setReadOnly(true);
    setBoxText(Text4, caseModeHelpText());
    Text4->hide();

    for (int k = 0; k < kModeCount; ++k) {
        Option1[k] = new ModeButton(k, toQString(modeTexts(Mode(k)).button), this);
        Option1[k]->setObjectName(u"Option1_"_s + QString::number(k));
        Option1[k]->setGeometry(twipsRect(kModeButtons[k].left, 0, kModeButtons[k].width, 330));
    }
    Option1[0]->setChecked(true);

    Timer1 = makeTimer(this, "Timer1", 1000);
    Timer1->setSingleShot(true);
    Timer2 = makeTimer(this, "Timer2", 200);
    Timer3 = makeTimer(this, "Timer3", 200);
    Timer4 = makeTimer(this, "Timer4", 200);
    Timer6 = makeTimer(this, "Timer6", 1000);

    // Tooltips that may hold "<title>" must not be read as markup; Text5
    // reports leaving it.
    for (QWidget* w :
         {static_cast<QWidget*>(Text1), Text1->viewport(), static_cast<QWidget*>(Text2), Text2->viewport(),
          static_cast<QWidget*>(Command4), static_cast<QWidget*>(Command5), static_cast<QWidget*>(Text5)})
        w->installEventFilter(this);
}

void Form1::createBottomRow() {
    // Under the process button, as wide.
    Command7 = makeButton(this, "Command7", u"Отменить обработку"_s, 120, 3210,
                          u" Отменить последнюю обработку исходной папки: файлы получат прежнее содержимое "
                          u"и имена, кроме изменённых после неё "_s,
                          kBottomRowTop);
    Command7->setEnabled(false);
    Check1 = new QCheckBox(u"С подпапками"_s, this);
    Check1->setObjectName(u"Check1"_s);
    Check1->setGeometry(twipsRect(kCheck1Left, kBottomRowTop + (kBottomRowHeight - kCheck1Height) / 2,
                                  kCheck1Width, kCheck1Height));
    Check1->setToolTip(u" Показывать и обрабатывать файлы всех подпапок исходной папки, кроме скрытых "_s);
    Command8 = makeButton(this, "Command8", u"Предпросмотр"_s, kCommand8Left, kCommand8Width,
                          u" Показать, какие файлы и как изменит обработка, ничего не записывая "_s,
                          kBottomRowTop);
    // Under "Отменить обработку", as wide.
    Command9 = makeButton(this, "Command9", u"Проверить ссылки"_s, 120, 3210,
                          u" Проверить ссылки выбранных страниц: ведут ли они к файлам сайта "_s, kLinkRowTop);
}

void Form1::connectHandlers() {
    for (ModeButton* button : Option1) {
        connect(button, &ModeButton::mouseDown, this, &Form1::onOption1MouseDown);
        connect(button, &ModeButton::mouseUp, this, &Form1::onOption1MouseUp);
    }
    connect(Command2, &QPushButton::clicked, this, &Form1::onCommand2Click);
    connect(Timer1, &QTimer::timeout, this, &Form1::onTimer1Timer);
    connect(Combo1, &QComboBox::activated, this, &Form1::onCombo1Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::onCommand3Click);
    connect(Timer4, &QTimer::timeout, this, &Form1::onTimer4Timer);
    for (int i = 0; i < int(Option3.size()); ++i)
        connect(Option3[i], &QRadioButton::clicked, this, [this, i] { onOption3Click(i); });
    connect(Label2, &ClickLabel::clicked, this, &Form1::onLabel2Click);
    connect(Label3, &ClickLabel::clicked, this, &Form1::onLabel3Click);
    for (int i = 0; i < 4; ++i)
        connect(Label12[i], &ClickLabel::clicked, this, [this, i] { onLabel12Click(i); });
    connect(File1, &FileListView::dblClick, this, &Form1::onFile1DblClick);
    connect(Command6, &QPushButton::clicked, this, &Form1::onCommand6Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::onCommand7Click);
    connect(Check1, &QCheckBox::clicked, this, &Form1::onCheck1Click);
    connect(Check2, &QCheckBox::clicked, this, &Form1::onCheck2Click);
    connect(Check3, &QCheckBox::clicked, this, &Form1::onCheck3Click);
    connect(Command8, &QPushButton::clicked, this, &Form1::onCommand8Click);
    connect(Command9, &QPushButton::clicked, this, &Form1::onCommand9Click);
    connect(Label8, &ClickLabel::clicked, this, &Form1::onLabel8Click);
    connect(Label9, &ClickLabel::clicked, this, &Form1::onLabel9Click);
    connect(Timer2, &QTimer::timeout, this, &Form1::onTimer2Timer);
    connect(Timer3, &QTimer::timeout, this, &Form1::onTimer3Timer);
    connect(Command1, &QPushButton::clicked, this, &Form1::onCommand1Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::onCommand4Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::onCommand5Click);
    for (int i = 0; i < 6; ++i)
        connect(Option2[i], &QRadioButton::clicked, this, [this, i] { onOption2Click(i); });
    connect(Timer6, &QTimer::timeout, this, &Form1::onTimer6Timer);
    // Text5's LostFocus arrives through eventFilter.

    auto watch = [this](const FileList& list) {
        connect(&list, &FileList::entriesReset, this, [this, &list] { noteListRead(list); });
    };
    watch(lists.file1);
    for (int m = 0; m < kRunModeCount; ++m) {
        watch(lists.file2[m]);
        watch(lists.file3[m]);
        // Lists read anew hold no one's marks: the mode's own headings again.
        connect(&lists.file2[m], &FileList::entriesReset, this,
                [this, m] { setResultMarks(Mode(m), ResultMarks::Run); });
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text5 && event->type() == QEvent::FocusOut) {
        // Leaving the box for another control of the program, not for
        // another window or a menu of the box itself.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (!closing_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            onText5LostFocus();
    }
    if (event->type() == QEvent::ToolTip) {
        // The tooltip of the control (a text box's viewport asks for its box's).
        QWidget* w = qobject_cast<QWidget*>(watched);
        while (w && w != this && w->toolTip().isEmpty() && !w->isWindow())
            w = w->parentWidget();
        if (w && w != this && Qt::mightBeRichText(w->toolTip())) {
            const QString html = u"<p style='white-space:pre'>"_s + w->toolTip().toHtmlEscaped() + u"</p>"_s;
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), html, w);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event) {
    if (sideWork_ || (runUi_ && runUi_->running())) {
        // A run, a preview's dry run or a check stops after the file in
        // hand, an undo goes to its end; the window closes then, showing
        // nothing more (a run: not its summary, the user is leaving).
        closeAfterJob_ = true;
        if (closeStopsJob_)
            runUi_->requestStop();
        showClosing(closeStopsJob_ ? closingAfterFileTitle() : closingAfterUndoTitle());
        event->ignore();
        return;
    }
    // Nothing is saved at exit: every change was saved when it was made.
    closing_ = true;
    aboutHolder_.close();
    // A run that was pressed but has not begun does not begin any more.
    Timer1->stop();
    delete form2_;
    QWidget::closeEvent(event);
}

QString Form1::closingAfterFileTitle() {
    return u"  Verdaks v.4.2 - закрытие: заканчивается файл, который обрабатывается"_s;
}

QString Form1::closingAfterUndoTitle() {
    return u"  Verdaks v.4.2 - закрытие: заканчивается отмена обработки"_s;
}

void Form1::showClosing(const QString& title) {
    // The window waits for the work in hand: the title says why, so that a
    // close that takes a moment is not taken for a hang.
    setWindowTitle(title);
}

void Form1::onCommand1Click() {
    // Shows the About window beside the main window; there is only ever one.
    aboutHolder_.show();
}

}  // namespace verdaks
