// verdaks-batch: one run of the process button from a script, with the same
// engine, the same files written and the same messages as the window; and the
// case conversions on a pipe.

#include "cli/names.h"
#include "engine/files/fileio.h"
#include "engine/files/filelist.h"
#include "engine/files/filename.h"
#include "engine/files/platform.h"
#include "engine/journal/undojournal.h"
#include "engine/maps/sitemapxml.h"
#include "engine/run/batchrun.h"
#include "engine/run/linkcheck.h"
#include "engine/run/preview.h"
#include "engine/run/report.h"
#include "engine/run/reportfile.h"
#include "engine/state/mainstate.h"
#include "engine/text/caseconvert.h"
#include "engine/text/cp1251.h"
#include "engine/text/linediff.h"
#include "engine/text/pageencoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

using namespace verdaks;
using namespace Qt::StringLiterals;

namespace {

enum Exit { kOk = 0, kStopped = 1, kUsage = 2, kFailed = 3, kInterrupted = 4 };

// Set by SIGINT or SIGTERM: the run ends after the file in hand, or during a
// long search of a pattern in it (that page left as it was).
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onStopSignal(int) { interrupted = 1; }

// Ctrl+C or SIGTERM asks a run, a check or an undo to stop after the file in
// hand.
void stopOnSignals() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

// The help, around the option lines and the lists of modes and conversions
// made from cli/names.h.
const char kHelpUsage[] =
    "Использование:\n"
    "  verdaks-batch --mode MODE [параметры] SOURCE_FOLDER\n"
    "  verdaks-batch --case CONVERSION < in.txt > out.txt\n"
    "  verdaks-batch --undo[=N] SOURCE_FOLDER\n"
    "  verdaks-batch --undo-list SOURCE_FOLDER\n"
    "  verdaks-batch --check-links [-r] [--select NAME] [--fix-case] SOURCE_FOLDER\n"
    "\n"
    "Выполняет одну обработку файлов папки SOURCE_FOLDER, как кнопка \"Обработать\"\n"
    "главного окна Verdaks: те же файлы, те же сообщения.\n"
    "\n";

const char kHelpCase[] =
    "  Текст читается со стандартного ввода целиком (UTF-8, если он в UTF-8,\n"
    "  иначе Windows-1251), результат пишется на стандартный вывод в UTF-8.\n";

const char kHelpUndoKept[] =
    "  Журнал отмены хранится в ~/.local/share/verdaks/undo; его ведёт каждая\n"
    "  обработка, которая изменяет файлы. Хранятся последние 20 обработок\n"
    "  каждой исходной папки (обработки одной папки не вытесняют обработки\n"
    "  другой); когда журнал занимает больше 2 ГиБ, первыми удаляются самые\n"
    "  старые обработки любой папки. --undo-list называет это правило в\n"
    "  стандартном потоке ошибок.\n";

const char kHelpLinksExit[] =
    "  Код возврата: 0 - ошибок в ссылках нет (с --fix-case: не осталось),\n"
    "  3 - есть.\n";

const char kHelpRest[] =
    "Сообщения программы выводятся на стандартный вывод: строка\n"
    "[information] ЗАГОЛОВОК, [warning] ЗАГОЛОВОК или [error] ЗАГОЛОВОК, затем текст.\n"
    "\n"
    "Код возврата: 0 - обработка завершена; 1 - обработка остановлена проверкой\n"
    "(нет текста, не выбраны файлы, ошибка в <title>, неверный адрес сайта,\n"
    "нет страниц для sitemap.xml или ошибка в регулярном выражении);\n"
    "2 - ошибка в командной строке; 3 - обработка\n"
    "завершена, но некоторые файлы обработать не удалось; 4 - обработка\n"
    "остановлена сигналом SIGINT (Ctrl+C) или SIGTERM: файл, который\n"
    "обрабатывался, обработан полностью (или, если в нём ещё шёл поиск по\n"
    "выражению, оставлен как был), остальные не тронуты.\n"
    "Для --undo: 0 - отменено всё; 1 - отменять нечего или журнал отмены не\n"
    "записать; 3 - некоторые файлы оставлены как есть; 4 - отмена остановлена\n"
    "сигналом (следующая отмена этой обработки завершит её).\n";

// The option lines of one part of the help, from the table in its order:
// the names in a left-hand column of 32, the help to the right (below, when
// the names fill the column).
QByteArray helpOptions(cli::HelpPart part) {
    constexpr qsizetype kColumn = 32;
    QByteArray out;
    QByteArrayList names;  // rows that share the next row's line
    const auto line = [&out](const QByteArray& left, const QByteArray& text) {
        out += "  " + left;
        out += left.size() < kColumn ? QByteArray(kColumn - left.size(), ' ')
                                     : "\n" + QByteArray(kColumn + 2, ' ');
        out += text + '\n';
    };
    for (const cli::OptionName& o : cli::kOptions) {
        if (o.part != part)
            continue;
        QByteArray name = *o.shortName ? QByteArray(o.shortName) + ", " + o.name : QByteArray(o.name);
        if (o.value)
            name += QByteArray(" ") + o.valueName;
        names << name;
        if (!*o.help)
            continue;
        QByteArray left = names.join(", ");
        names.clear();
        for (const QByteArray& text : QByteArray(o.help).split('\n')) {
            const qsizetype tab = text.indexOf('\t');
            if (tab >= 0)
                line(text.left(tab), text.mid(tab + 1));
            else if (!left.isNull())
                line(left, text);
            else
                out += QByteArray(kColumn + 2, ' ') + text + '\n';
            left = QByteArray();
        }
    }
    return out;
}

QByteArray helpText() {
    QByteArray help = kHelpUsage;
    help += "Режимы (MODE, или цифра 0-" + QByteArray::number(kRunModeCount - 1) + "):\n";
    for (const cli::ModeName& m : cli::kModeNames)
        help += "  " + QByteArray(m.name).leftJustified(14) + m.help + '\n';
    help += "\nПараметры:\n" + helpOptions(cli::HelpPart::Run) + '\n';
    help += "Преобразования регистра (CONVERSION, или цифра 0-" +
            QByteArray::number(kCaseConversionCount - 1) + "):\n";
    QByteArrayList cases;
    for (const char* name : cli::kCaseNames)
        cases << name;
    help += "  " + cases.join(", ") + '\n' + kHelpCase;
    help += "\nОтмена обработки:\n" + helpOptions(cli::HelpPart::Undo) + kHelpUndoKept;
    help += "\nПроверка ссылок:\n" + helpOptions(cli::HelpPart::Links) + kHelpLinksExit;
    return help + '\n' + kHelpRest;
}

void writeOut(const QByteArray& bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); }

void writeErr(const QString& line) {
    const QByteArray b = filename::shown(line).toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

int usage(const QString& problem) {
    writeErr(QStringLiteral("verdaks-batch: ") + problem);
    writeErr(QStringLiteral("Справка: verdaks-batch --help"));
    return kUsage;
}

// A text box holds its line breaks as CR LF.
QString asBoxText(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            out += u'\r';
        out += text[i];
    }
    return out;
}

// A text file of the user's: UTF-8 when its bytes are UTF-8 (a byte order
// mark dropped), else the Windows-1251 of the sites' own tools.
QString decodeUserText(QByteArrayView bytes) {
    if (startsWithUtf8Bom(bytes))
        bytes = bytes.sliced(3);
    return isValidUtf8(bytes) ? decodeUtf8(bytes) : cp1251::decode(bytes);
}

std::optional<QString> readTextFile(const QString& path, QString* problem) {
    QByteArray bytes;
    if (fileio::Error e = fileio::readInput(path, bytes)) {
        *problem = QStringLiteral("не удалось прочитать \"") + path + QStringLiteral("\": ") + e.reason;
        return std::nullopt;
    }
    return decodeUserText(bytes);
}

class ConsoleUi : public RunUi {
public:
    ConsoleUi() : tty_(isatty(fileno(stderr)) != 0) {}
    // No bar: the lines of a dry run on the same terminal tell the progress.
    void withoutBar() { tty_ = false; }

    void showProgress() override {}
    void updateProgress(int done, int total, int remaining) override {
        Q_UNUSED(remaining);
        if (!tty_)
            return;
        if (done != total && clock_.isValid() && clock_.elapsed() < 100)
            return;
        clock_.start();
        const int width = 40;
        const int filled = total > 0 ? int(qint64(done) * width / total) : width;
        const QString bar = QString(filled, u'#') + QString(width - filled, u'.');
        const QByteArray line = QStringLiteral("\r[%1] %2/%3").arg(bar).arg(done).arg(total).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void closeProgress() override { endBar(); }
    void showMessage(MessageIcon icon, const QString& title, const QString& text) override {
        endBar();
        const char* kind = icon == MessageIcon::Information ? "[information] "
                           : icon == MessageIcon::Warning   ? "[warning] "
                                                            : "[error] ";
        QString body = text;
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        writeOut(QByteArray(kind) + title.toUtf8() + '\n' + filename::shown(body).toUtf8() + '\n');
        std::fflush(stdout);
    }
    void fileFailed(const QString& fileName, const QString& reason) override {
        endBar();
        // One line per failure, whatever the name holds, and nothing of it
        // that would drive the terminal.
        writeErr(QStringLiteral("verdaks-batch: \"") + linediff::printable(fileName) +
                 QStringLiteral("\": ") + reason);
    }
    bool stopRequested() override {
#ifdef VERDAKS_BATCH_TEST_HOOKS
        // For the tests: the signal arrives before the file numbered here
        // (from 1), at a known point of the run.
        if (++asked_ == raiseAt_)
            std::raise(SIGTERM);
        // A kill there leaves the run's journal as far as it went.
        if (asked_ == killAt_)
            std::raise(SIGKILL);
#endif
        return interrupted != 0;
    }
    bool stopPending() override { return interrupted != 0; }

private:
    void endBar() {
        if (shown_) {
            std::fputs("\n", stderr);
            shown_ = false;
        }
    }
    bool tty_;
    bool shown_ = false;
#ifdef VERDAKS_BATCH_TEST_HOOKS
    int asked_ = 0;
    const int raiseAt_ = std::atoi(qgetenv("VERDAKS_BATCH_TEST_SIGNAL_AT").constData());
    const int killAt_ = std::atoi(qgetenv("VERDAKS_BATCH_TEST_KILL_AT").constData());
#endif
    QElapsedTimer clock_;
};

int runCase(const QString& name) {
    int conversion = -1;
    for (int i = 0; i < kCaseConversionCount; ++i)
        if (name == QLatin1String(cli::kCaseNames[i]) || name == QString::number(i))
            conversion = i;
    if (conversion < 0)
        return usage(QStringLiteral("неизвестное преобразование регистра: ") + name);
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return usage(QStringLiteral("не удалось прочитать стандартный ввод"));
    const QString text = decodeUserText(in.readAll());
    writeOut(
        convertCase(text, CaseConversion(conversion), defaultLetterAlphabet(), defaultUpperAlphabet()).toUtf8());
    std::fflush(stdout);
    return kOk;
}

// A mode by its name or its number on the command line.
std::optional<Mode> parseMode(const QString& name) {
    for (int i = 0; i < kRunModeCount; ++i)
        if (name == QLatin1String(cli::kModeNames[i].name) || name == QString::number(i))
            return Mode(i);
    return std::nullopt;
}

// The arguments as given: a path or file name is its bytes (see
// filename.h), a text of the two boxes is UTF-8.
QStringList argumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        const QByteArrayView before = i > 1 ? QByteArrayView(argv[i - 1]) : QByteArrayView();
        const bool text = before == "--text1" || before == "--text2" || arg.startsWith("--text1=") ||
                          arg.startsWith("--text2=");
        args << (text ? QString::fromUtf8(arg) : filename::pathFromDisk(arg));
    }
    return args;
}

// The command line as given.
struct Options {
    QString modeName, caseName, output, siteAddress = defaultSiteAddress(), format;
    QString text1, text2, reportPath, reportOtherPath, encodingLabel = QStringLiteral("auto");
    std::optional<QString> header, footer;
    QStringList selects, positional;
    bool allFiles = false, recursive = false, haveMode = false, haveCase = false;
    MatchRule matchRule;
    bool dryRun = false, diff = false;
    bool undo = false, undoList = false, noUndo = false;
    bool checkLinks = false, fixCase = false;
    int undoNumber = 1;      // of the list, from the newest
    QStringList runOptions;  // those given that only a run takes (refused with --undo)
};

// Takes the value of one option that has one; an exit status when it cannot.
std::optional<int> takeValue(Options& o, cli::Opt opt, const QString& value) {
    QString problem;
    auto fromFile = [&](std::optional<QString>& into) {
        const auto t = readTextFile(value, &problem);
        if (t)
            into = asBoxText(*t);
        return bool(t);
    };
    std::optional<QString> read;
    switch (opt) {
    case cli::Opt::Mode:
        o.modeName = value;
        o.haveMode = true;
        break;
    case cli::Opt::Case:
        o.caseName = value;
        o.haveCase = true;
        break;
    case cli::Opt::Text1: o.text1 = asBoxText(value); break;
    case cli::Opt::Text2: o.text2 = asBoxText(value); break;
    case cli::Opt::Text1File:
    case cli::Opt::Text2File:
        if (!fromFile(read))
            return usage(problem);
        (opt == cli::Opt::Text1File ? o.text1 : o.text2) = *read;
        break;
    case cli::Opt::Output: o.output = value; break;
    case cli::Opt::Select: o.selects << value; break;
    case cli::Opt::SiteAddress: o.siteAddress = value; break;
    case cli::Opt::Format: o.format = value; break;
    case cli::Opt::HeaderFile:
    case cli::Opt::FooterFile:
        if (!fromFile(opt == cli::Opt::HeaderFile ? o.header : o.footer))
            return usage(problem);
        break;
    case cli::Opt::Report: o.reportPath = value; break;
    case cli::Opt::ReportOther: o.reportOtherPath = value; break;
    case cli::Opt::Encoding: o.encodingLabel = value; break;
    default: break;  // the options without a value: takeFlag
    }
    return std::nullopt;
}

// Takes one option without a value.
void takeFlag(Options& o, cli::Opt opt) {
    switch (opt) {
    case cli::Opt::AllFiles: o.allFiles = true; break;
    case cli::Opt::Recursive: o.recursive = true; break;
    case cli::Opt::IgnoreCase: o.matchRule.ignoreCase = true; break;
    case cli::Opt::Regex: o.matchRule.regex = true; break;
    case cli::Opt::DryRun: o.dryRun = true; break;
    case cli::Opt::Diff: o.dryRun = o.diff = true; break;
    case cli::Opt::CheckLinks: o.checkLinks = true; break;
    case cli::Opt::FixCase: o.fixCase = true; break;
    case cli::Opt::NoUndo: o.noUndo = true; break;
    case cli::Opt::Undo: o.undo = true; break;
    case cli::Opt::UndoList: o.undoList = true; break;
    default: break;  // --help, and the options with a value: takeValue
    }
}

// Reads the arguments into o; an exit status when they end the program
// (the help, or a usage error).
std::optional<int> parseArguments(const QStringList& args, Options& o) {
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
            o.positional << arg;
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (arg.startsWith(u"--undo=")) {
            bool ok = false;
            o.undo = true;
            o.undoNumber = arg.mid(7).toInt(&ok);
            if (!ok || o.undoNumber < 1)
                return usage(QStringLiteral("неверный номер обработки: ") + arg.mid(7));
            continue;
        }
        QString value;
        const qsizetype eq = arg.indexOf(u'=');
        if (eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        const cli::OptionName* option = cli::findOption(arg);
        if (!option || (eq > 0 && !option->value))
            return usage(QStringLiteral("неизвестный параметр: ") + arg);
        if (option->opt == cli::Opt::Help) {
            writeOut(helpText());
            return kOk;
        }
        if (option->runOnly)
            o.runOptions << arg;
        if (!option->value) {
            takeFlag(o, option->opt);
            continue;
        }
        if (eq <= 0) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("у параметра ") + arg + QStringLiteral(" нет значения"));
            value = args[++i];
        }
        if (const std::optional<int> exit = takeValue(o, option->opt, value))
            return exit;
    }
    return std::nullopt;
}

// What a run is asked for, checked.
struct Request {
    Mode mode = Mode::ReplaceText;
    QString source;
    int16_t siteMapFormat = 0;
    RunOptions options;
};

std::optional<int> checkRequest(const Options& o, Request& r) {
    if (o.fixCase && !o.checkLinks)
        return usage(QStringLiteral("--fix-case - только вместе с --check-links"));
    if (o.checkLinks && o.haveMode)
        return usage(QStringLiteral("--check-links не сочетается с --mode"));
    if (!o.haveMode && !o.checkLinks)
        return usage(QStringLiteral("не указан режим (--mode)"));
    const std::optional<Mode> mode = o.checkLinks ? Mode::LowercaseLinks : parseMode(o.modeName);
    if (!mode)
        return usage(QStringLiteral("неизвестный режим: ") + o.modeName);
    r.mode = *mode;
    if (o.positional.size() != 1)
        return usage(o.positional.isEmpty() ? QStringLiteral("не указана исходная папка")
                                            : QStringLiteral("указано больше одной исходной папки"));
    r.source = o.positional[0];
    static_assert(std::string_view(cli::kFormatNames[sitemapxml::kFormat]) == "sitemap.xml");
    for (int16_t i = 0; i < int16_t(std::size(cli::kFormatNames)); ++i)
        if (o.format == QLatin1StringView(cli::kFormatNames[i]))
            r.siteMapFormat = i;
    if (!o.format.isEmpty() && o.format != QLatin1StringView(cli::kFormatNames[r.siteMapFormat]))
        return usage(QStringLiteral("неизвестный формат карты сайта: ") + o.format);
    if (o.encodingLabel.compare(u"auto"_s, Qt::CaseInsensitive) != 0) {
        r.options.encoding = encodingForLabel(o.encodingLabel.toLatin1());
        if (!r.options.encoding || !isAscii(o.encodingLabel))
            return usage(QStringLiteral("неизвестная кодировка: ") + o.encodingLabel);
    }
    if (const ListError e = folderProblem(r.source); e == ListError::NotFound || e == ListError::NotAFolder)
        return usage(QStringLiteral("исходная папка не найдена: ") + r.source);
    return std::nullopt;
}

// The state and the lists as the window would hold them at the press; an
// exit status when the folder cannot be listed or a chosen file is not in it.
std::optional<int> prepareRun(const Options& o, const Request& r, MainState& state, FileListSet& lists) {
    applyDefaults(state, platform::systemRootFrom(platform::specialFolderPath(36)));
    state.currentMode = r.mode;
    state.sourceFolder = platform::withTrailingSeparator(r.source);
    state.outputFolder = platform::withTrailingSeparator(o.output.isEmpty() ? r.source : o.output);
    state.siteAddress = o.siteAddress;
    state.siteMapFormat = r.siteMapFormat;
    if (o.header)
        state.firstTextByMode[Mode::SiteMap] = *o.header;
    if (o.footer)
        state.secondTextByMode[Mode::SiteMap] = *o.footer;

    state.subfolders = o.recursive;
    state.matchRule = o.matchRule;
    lists.setScope({o.recursive, state.outputFolder});
    lists.showFolder(state.sourceFolder, o.allFiles ? QStringLiteral("*.*") : QStringLiteral("*.htm?"));
    if (lists.file1.error() != ListError::None)
        return usage(QStringLiteral("не удалось прочитать исходную папку: ") + r.source);
    if (o.selects.isEmpty()) {
        lists.file1.selectAll();
        return std::nullopt;
    }
    for (const QString& name : o.selects) {
        const int i = lists.file1.indexOf(name);
        if (i < 0)
            return usage(QStringLiteral("файла нет в списке: ") + name);
        lists.file1.setSelected(i, true);
    }
    return std::nullopt;
}

int exitStatus(const RunResult& result) {
    // Stopped by a signal: whatever else happened, the run is not whole.
    if (result.stopped)
        return kInterrupted;
    switch (result.end) {
    case RunEnd::Summary: return result.failures.isEmpty() ? kOk : kFailed;
    case RunEnd::MapNotWritten: return kFailed;
    default: return kStopped;
    }
}

// Writes the report of one result view to path (none when path is empty);
// false when it could not be written, which is told.
bool writeReport(const QString& path, Mode mode, const FileListSet& lists, bool mainView) {
    if (path.isEmpty())
        return true;
    const QByteArray bytes = reportBytes(resultHeading(mode, mainView), shownResultList(lists, mode, mainView));
    if (path == u"-") {
        writeOut(bytes);
        std::fflush(stdout);
        return true;
    }
    if (fileio::Error e = fileio::writeFileOrStream(path, {QByteArrayView(bytes)})) {
        writeErr(QStringLiteral("verdaks-batch: отчёт \"") + path + QStringLiteral("\" не записан: ") +
                 e.reason);
        return false;
    }
    return true;
}

// Colours for a terminal that has not asked for none (no-color.org).
bool colourOutput() { return isatty(fileno(stdout)) != 0 && qEnvironmentVariableIsEmpty("NO_COLOR"); }

// A dry run's changes on standard output as the run comes to them: one
// line each, and with diff the changed lines of each written file.
void printChanges(PreviewRecorder& recorder, bool diff) {
    const bool colours = diff && colourOutput();
    recorder.onChange = [&recorder, diff, colours](const PreviewChange& change) {
        // One line each, and no control character of a name for the terminal.
        writeOut(linediff::printable(preview::changeLine(change, recorder.order())).toUtf8() + '\n');
        if (diff)
            writeOut(preview::unifiedDiff(change, recorder.order(), colours));
    };
}

// One run of the process button, then the reports asked for.
int runMode(const Options& o, const Request& r) {
    MainState state;
    FileListSet lists;
    if (const std::optional<int> exit = prepareRun(o, r, state, lists))
        return *exit;
    ConsoleUi ui;
    stopOnSignals();
    RunOptions options = r.options;
    // Told, not kept: a whole site's new pages need not stay in memory.
    PreviewRecorder recorder({.bytes = o.diff, .keep = false});
    if (o.dryRun) {
        if (isatty(fileno(stdout)))
            ui.withoutBar();
        printChanges(recorder, o.diff);
        options.recorder = &recorder;
        options.dryRun = true;
    }
    pressProcessButton(state, ui, o.text1, o.text2);
    // Every other run that writes keeps its undo journal.
    undo::Store store;
    undo::JournalRecorder journal(store, std::nullopt, undo::subjectOfPress(int(r.mode), o.text1, o.text2));
    if (!o.dryRun && !o.noUndo && writesOutput(r.mode))
        options.recorder = &journal;
    int status = exitStatus(runBatch(state, lists, ui, options));
    if (o.dryRun)
        writeOut(QByteArray("Пробная обработка: ни один файл не изменён.\n"));
    for (const auto& [path, mainView] : {std::pair(o.reportPath, true), std::pair(o.reportOtherPath, false)})
        if (!writeReport(path, r.mode, lists, mainView) && status == kOk)
            status = kFailed;
    return status;
}

// What an undo's dry run would change, as a run's dry run shows it: one
// line each, and with diff the lines a restored file gets back.
void printUndoChanges(undo::UndoOptions& options, bool diff) {
    const bool colours = diff && colourOutput();
    options.onChange = [diff, colours](const undo::UndoChange& c) {
        using K = undo::UndoChange::Kind;
        QString line = c.kind == K::Rename   ? c.name + QStringLiteral(" -> ") + c.newName
                       : c.kind == K::Remove ? c.name + QStringLiteral(" (будет удалён)")
                                             : c.name;
        line.replace(u'\r', u'?').replace(u'\n', u'?');
        writeOut(line.toUtf8() + '\n');
        if (diff && c.kind == K::Restore)
            writeOut(linediff::unified(c.now.isEmpty() ? QString() : QStringLiteral("a/") + c.name,
                                       QStringLiteral("b/") + c.name, c.now, c.old, decideEncoding(c.old),
                                       colours));
    };
}

// The journal's folders left out, each named once.
void warnOfForeignRuns() {
    for (const QString& folder : undo::Store::takeWarnings())
        writeErr(QStringLiteral("verdaks-batch: ") + undo::messages::foreignRunWarning(folder));
}

// The second look after --fix-case: silent (the first look has told each
// problem and each page it could not read), stopped as a run is.
class RecheckUi : public RunUi {
public:
    void showProgress() override {}
    void updateProgress(int, int, int) override {}
    void closeProgress() override {}
    void showMessage(MessageIcon, const QString&, const QString&) override {}
    bool stopRequested() override { return interrupted != 0; }
};

// --check-links: the check of the selected pages, and with --fix-case the
// mending of their case-only links as a journaled run.
int runCheck(const Options& o, const Request& r) {
    MainState state;
    FileListSet lists;
    if (const std::optional<int> exit = prepareRun(o, r, state, lists))
        return *exit;
    ConsoleUi ui;
    if (isatty(fileno(stdout)))
        ui.withoutBar();  // the lines come as the check goes
    stopOnSignals();
    const QStringList pages = lists.file1.selectedEntries();
    // Each problem printed as it is found, not kept: the check's memory is
    // the page in hand, whatever a site holds.
    const linkcheck::Outcome out = linkcheck::checkPages(
        state.sourceFolder, pages, ui, r.options.encoding,
        [](const linkcheck::Problem& p) { writeOut(linkcheck::problemLine(p).toUtf8() + '\n'); });
    QByteArray text;
    QString counts = linkcheck::countsText(out.counts);
    if (const QString hint = linkcheck::caseHintText(out); !hint.isEmpty() && !o.fixCase)
        counts += QStringLiteral("\r\n\r\n") + hint;
    text += counts.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8() + '\n';
    writeOut(text);
    std::fflush(stdout);
    if (out.stopped)
        return kInterrupted;
    linkcheck::markResults(lists, Mode::FindText, state.sourceFolder, pages, out.pagesWithProblems);
    int remaining = out.counts.problems();
    int status = kOk;
    if (o.fixCase && !out.caseOnlyPages.isEmpty()) {
        linkcheck::CaseFix fix = linkcheck::caseFixRun(state.sourceFolder, lists.file1.entries(),
                                                       out.caseOnlyPages, r.options.encoding);
        PreviewRecorder recorder({.bytes = o.diff, .keep = false});
        undo::Store store;
        undo::JournalRecorder journal(store, undo::kCaseFixRun, undo::RunSubject{{}, int(pages.size())});
        if (o.dryRun) {
            printChanges(recorder, o.diff);
            fix.options.recorder = &recorder;
            fix.options.dryRun = true;
        } else if (!o.noUndo) {
            fix.options.recorder = &journal;
        }
        ConsoleUi runUi;
        pressProcessButton(state, runUi, QString(), QString());
        status = exitStatus(runBatch(state, lists, runUi, fix.order, fix.options));
        if (o.dryRun) {
            writeOut(QByteArray("Пробная обработка: ни один файл не изменён.\n"));
        } else {
            // What is left is counted by a second look at the pages as they
            // are now, not from what the run meant to mend.
            RecheckUi quiet;
            const linkcheck::Outcome after = linkcheck::checkPages(
                state.sourceFolder, pages, quiet, r.options.encoding, [](const linkcheck::Problem&) {});
            if (after.stopped)
                return kInterrupted;
            remaining = after.counts.problems() + int(after.failures.size());
            if (const int left = after.counts.byKind[size_t(linkcheck::Kind::CaseOnly)])
                writeOut(QStringLiteral("После исправления остались ссылки с другим регистром букв - %1\n")
                             .arg(left)
                             .toUtf8());
        }
    }
    if (status == kOk && (remaining > 0 || !out.failures.isEmpty()))
        status = kFailed;
    const FileList& withProblems = lists.file2[Mode::FindText];
    if (!o.reportPath.isEmpty()) {
        const QByteArray bytes = reportBytes(linkcheck::reportHeading(), withProblems);
        if (o.reportPath == u"-") {
            writeOut(bytes);
            std::fflush(stdout);
        } else if (fileio::Error e = fileio::writeFileOrStream(o.reportPath, {QByteArrayView(bytes)})) {
            writeErr(QStringLiteral("verdaks-batch: отчёт \"") + o.reportPath +
                     QStringLiteral("\" не записан: ") + e.reason);
            return kFailed;
        }
    }
    return status;
}

// --undo and --undo-list.
int runUndo(const Options& o) {
    if (o.haveMode || o.haveCase || (o.undo && o.undoList))
        return usage(QStringLiteral("--undo и --undo-list не сочетаются с --mode, --case и друг с другом"));
    // A run's options mean nothing to an undo: refused rather than ignored.
    if (!o.runOptions.isEmpty() || (o.undoList && o.dryRun))
        return usage((o.undo ? QStringLiteral("--undo") : QStringLiteral("--undo-list")) +
                     QStringLiteral(" не сочетается с ") +
                     (o.runOptions.isEmpty() ? QStringLiteral("--dry-run") : o.runOptions.first()));
    if (o.positional.size() != 1)
        return usage(o.positional.isEmpty() ? QStringLiteral("не указана исходная папка")
                                            : QStringLiteral("указано больше одной исходной папки"));
    const QString source = platform::withTrailingSeparator(o.positional[0]);
    if (const ListError e = folderProblem(o.positional[0]);
        e == ListError::NotFound || e == ListError::NotAFolder)
        return usage(QStringLiteral("исходная папка не найдена: ") + o.positional[0]);
    undo::Store store;
    const QList<undo::RunInfo> runs = store.undoable(source);
    warnOfForeignRuns();
    if (o.undoList) {
        QByteArray out;
        for (qsizetype i = 0; i < runs.size(); ++i)
            out += (QString::number(i + 1) + QStringLiteral(". ") + undo::messages::listLine(runs[i])).toUtf8() +
                   '\n';
        writeOut(out);
        std::fflush(stdout);
        // Which runs are kept, on standard error: standard output stays the
        // numbered list a script reads.
        for (const QString& line : undo::messages::keepRuleText(store.limits()).split(QStringLiteral("\r\n")))
            writeErr(line);
        return kOk;
    }
    ConsoleUi ui;
    if (runs.isEmpty()) {
        ui.showMessage(MessageIcon::Information, undo::messages::undoTitle(),
                       undo::messages::nothingToUndoText());
        return kStopped;
    }
    if (o.undoNumber > runs.size())
        return usage(QStringLiteral("в списке --undo-list нет обработки номер %1").arg(o.undoNumber));
    const undo::RunInfo& run = runs[o.undoNumber - 1];
    undo::UndoOptions options;
    options.dryRun = o.dryRun;
    if (o.dryRun)
        printUndoChanges(options, o.diff);
    // As a run: a stop comes after the file in hand.
    stopOnSignals();
    options.stopRequested = [] { return interrupted != 0; };
    const undo::UndoOutcome outcome = store.undo(run, options);
    if (outcome.notStarted) {
        ui.showMessage(MessageIcon::Error, undo::messages::undoTitle(),
                       undo::messages::notStartedText(outcome.notStarted));
        return kStopped;
    }
    bool warning = false;
    const QString text = undo::messages::undoSummaryText(run, outcome, &warning);
    ui.showMessage(warning ? MessageIcon::Warning : MessageIcon::Information, messages::summaryTitle(), text);
    if (outcome.stopped)
        return kInterrupted;
    return outcome.leftAlone.isEmpty() ? kOk : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (const std::optional<int> exit = parseArguments(argumentsOf(argc, argv), o))
        return *exit;
    if (o.undo || o.undoList)
        return runUndo(o);
    if (o.haveCase) {
        if (o.haveMode || !o.positional.isEmpty())
            return usage(QStringLiteral("--case не сочетается с --mode и папкой"));
        return runCase(o.caseName);
    }
    Request r;
    if (const std::optional<int> exit = checkRequest(o, r))
        return *exit;
    if (o.checkLinks)
        return runCheck(o, r);
    return runMode(o, r);
}
