#pragma once
// The names verdaks-batch answers to, in one place: its options, its modes,
// its case conversions and its site-map formats. The parser takes the
// options from here, and the help its option lines and its lists of modes
// and conversions;
// a test holds the help's, the manual page's and the bash completion's
// lists to these tables.

#include "engine/state/mode.h"
#include "engine/text/caseconvert.h"

#include <QLatin1StringView>
#include <QStringView>

#include <iterator>

namespace verdaks::cli {

// What an option does, for the parser's switches.
enum class Opt {
    Mode,
    Case,
    Text1,
    Text2,
    Text1File,
    Text2File,
    Output,
    AllFiles,
    Recursive,
    IgnoreCase,
    Regex,
    Select,
    SiteAddress,
    Format,
    HeaderFile,
    FooterFile,
    Encoding,
    Report,
    ReportOther,
    DryRun,
    Diff,
    Help,
    Undo,  // also --undo=N
    UndoList,
    NoUndo,
    CheckLinks,
    FixCase,
};

// Where an option's line stands in --help.
enum class HelpPart {
    Usage,  // named in the usage lines; its values have their own list
    Run,    // "Параметры:"
    Undo,   // "Отмена обработки:"
    Links,  // "Проверка ссылок:"
};

// An option's help is its text in the right-hand column, one line of the
// help per line of the text. A row whose help is empty shares the next
// row's line ("--text1 TEXT, --text2 TEXT"). A line "LEFT\tTEXT" has its
// own left-hand column (the forms of --undo).
struct OptionName {
    Opt opt;
    const char* name;       // "--recursive"
    const char* shortName;  // "-r", or empty
    bool value;             // takes a value: "--mode find" or "--mode=find"
    bool runOnly;           // only a run takes it: refused with --undo
    const char* valueName;  // the value's placeholder in the help, or empty
    HelpPart part;
    const char* help;
};

inline constexpr OptionName kOptions[] = {
    {Opt::Mode, "--mode", "", true, false, "MODE", HelpPart::Usage, ""},
    {Opt::Case, "--case", "", true, false, "CONVERSION", HelpPart::Usage, ""},
    {Opt::Text1, "--text1", "", true, true, "TEXT", HelpPart::Run, ""},
    {Opt::Text2, "--text2", "", true, true, "TEXT", HelpPart::Run, "содержимое первого и второго окна текста"},
    {Opt::Text1File, "--text1-file", "", true, true, "PATH", HelpPart::Run, ""},
    {Opt::Text2File, "--text2-file", "", true, true, "PATH", HelpPart::Run,
     "то же из файла (целиком): UTF-8, если файл\n"
     "в UTF-8, иначе Windows-1251\n"
     "Переводы строк (LF или CR LF) становятся CR LF."},
    {Opt::Output, "--output", "", true, true, "DIR", HelpPart::Run, "выходная папка (по умолчанию исходная)"},
    {Opt::AllFiles, "--all-files", "", false, true, "", HelpPart::Run, "маска \"*.*\" вместо \"*.htm?\""},
    {Opt::Recursive, "--recursive", "-r", false, true, "", HelpPart::Run,
     "с подпапками: файлы всех подпапок, кроме\n"
     "скрытых, ссылок на папки и выходной папки;\n"
     "имена в списке - пути вида ru/index.htm"},
    {Opt::IgnoreCase, "--ignore-case", "-i", false, false, "", HelpPart::Run,
     "без учёта регистра (replace, delete, find):\n"
     "\"москва\" находит и \"Москва\", и \"МОСКВА\""},
    {Opt::Regex, "--regex", "-E", false, false, "", HelpPart::Run,
     "текст - регулярное выражение Perl (PCRE2;\n"
     "replace, delete, find); в тексте 2 замены\n"
     "$1, ${1}, ${имя} - группы, $$ - знак $"},
    {Opt::Select, "--select", "", true, true, "NAME", HelpPart::Run,
     "выбрать этот файл списка (можно повторять;\n"
     "без --select выбраны все файлы списка)"},
    {Opt::SiteAddress, "--site-address", "", true, true, "URL", HelpPart::Run,
     "адрес сайта для карты\n"
     "(по умолчанию http://www.example.com/)"},
    {Opt::Format, "--format", "", true, true, "sitemap.html|urllist.txt|sitemap.xml", HelpPart::Run,
     "формат карты сайта (по умолчанию sitemap.html);\n"
     "для sitemap.xml адрес сайта - полный адрес\n"
     "http:// или https://, оканчивающийся на /"},
    {Opt::HeaderFile, "--header-file", "", true, true, "PATH", HelpPart::Run, ""},
    {Opt::FooterFile, "--footer-file", "", true, true, "PATH", HelpPart::Run,
     "начало и конец sitemap.html (как --text1-file)"},
    {Opt::Encoding, "--encoding", "", true, true, "LABEL", HelpPart::Run,
     "кодировка всех страниц: utf-8, windows-1251,\n"
     "koi8-r, koi8-u, ibm866, iso-8859-5,\n"
     "x-mac-cyrillic; по умолчанию auto (своя у\n"
     "каждой страницы)"},
    {Opt::Report, "--report", "", true, true, "PATH", HelpPart::Run,
     "записать отчёт: заголовок основного списка\n"
     "результатов и файлы, которые засчитаны\n"
     "(\"-\" - на стандартный вывод; в канал или\n"
     "устройство отчёт пишется как в поток)"},
    {Opt::ReportOther, "--report-other", "", true, true, "PATH", HelpPart::Run,
     "то же для другого списка результатов"},
    {Opt::DryRun, "--dry-run", "-n", false, false, "", HelpPart::Run,
     "пробная обработка: ничего не записывается;\n"
     "выводятся файлы, которые были бы изменены\n"
     "(переименования - СТАРОЕ -> НОВОЕ, папки - с /\n"
     "в конце), затем итог, как у обработки"},
    {Opt::Diff, "--diff", "", false, false, "", HelpPart::Run,
     "то же, что --dry-run, и под каждым файлом -\n"
     "изменения его строк (unified diff, в UTF-8\n"
     "при любой кодировке страницы; в цвете, если\n"
     "вывод - терминал и NO_COLOR не задана)"},
    {Opt::Help, "--help", "-h", false, false, "", HelpPart::Run, "эта справка"},
    {Opt::Undo, "--undo", "", false, false, "", HelpPart::Undo,
     "отменить последнюю обработку папки\n"
     "SOURCE_FOLDER: каждый файл получает прежнее\n"
     "содержимое или имя, если в нём всё ещё то,\n"
     "что оставила обработка; изменённые после неё\n"
     "файлы остаются как есть и перечисляются.\n"
     "Отмена - тоже обработка: следующая --undo\n"
     "отменяет её.\n"
     "--undo=N\tотменить обработку номер N списка --undo-list\n"
     "--undo -n, --undo --dry-run\tпробная отмена: выводятся файлы, которые\n"
     "были бы восстановлены, ничего не записывается\n"
     "--undo --diff\tто же, и под каждым файлом - изменения строк"},
    {Opt::UndoList, "--undo-list", "", false, false, "", HelpPart::Undo,
     "обработки папки, которые можно отменить,\n"
     "от последней (номер 1): режим, время, число\n"
     "файлов"},
    {Opt::NoUndo, "--no-undo", "", false, true, "", HelpPart::Undo,
     "не вести журнал отмены (эту обработку\n"
     "нельзя будет отменить)"},
    {Opt::CheckLinks, "--check-links", "", false, false, "", HelpPart::Links,
     "проверить ссылки выбранных страниц (href, src,\n"
     "background, action, tppabs внутри тегов); по\n"
     "строке на ошибку: СТРАНИЦА:СТРОКА: ССЫЛКА: ВИД,\n"
     "где ВИД - case-only (файл есть, но с другим\n"
     "регистром букв), broken (нет файла или в папке\n"
     "нет index.html, index.htm), outside (ссылка\n"
     "ведёт за пределы исходной папки), anchor (на\n"
     "странице нет такого id или <a name>); затем\n"
     "итоги. Внешние адреса (http:, mailto:,\n"
     "javascript:, data: и другие) только считаются:\n"
     "сеть не используется. --report записывает\n"
     "страницы с ошибками."},
    {Opt::FixCase, "--fix-case", "", false, false, "", HelpPart::Links,
     "после проверки исправить ссылки case-only:\n"
     "записать в них имена точно как на диске\n"
     "(файлы не переименовываются); это обработка\n"
     "с журналом отмены, --dry-run и --diff\n"
     "показывают её, ничего не записывая"},
};

// Each row that takes a value names it in the help, and each row without
// help text of its own shares the line of the next row of its part.
constexpr bool helpLinesComplete() {
    const std::size_t n = std::size(kOptions);
    for (std::size_t i = 0; i < n; ++i) {
        const OptionName& o = kOptions[i];
        if (o.value != (*o.valueName != 0))
            return false;
        if (o.part != HelpPart::Usage && !*o.help && (i + 1 == n || kOptions[i + 1].part != o.part))
            return false;
    }
    return true;
}
static_assert(helpLinesComplete(), "every option has its line in --help");

// The option named so (long or short), or null.
inline const OptionName* findOption(QStringView arg) {
    for (const OptionName& o : kOptions)
        if (arg == QLatin1StringView(o.name) || (*o.shortName && arg == QLatin1StringView(o.shortName)))
            return &o;
    return nullptr;
}

// The modes with a run, in the order of Mode (a mode is also its number).
struct ModeName {
    const char* name;
    const char* help;  // its line in --help
};

inline constexpr ModeName kModeNames[] = {
    {"replace", "заменить текст 1 на текст 2"},
    {"insert-start", "вставить текст 2 в начало файлов"},
    {"insert-end", "вставить текст 2 в конец файлов"},
    {"delete", "удалить текст 2"},
    {"find", "найти текст 2 (файлы не изменяются)"},
    {"lower-names", "дать файлам имена строчными буквами"},
    {"lower-links", "сделать строчными ссылки внутри тегов"},
    {"sitemap", "создать карту сайта"},
};
static_assert(std::size(kModeNames) == kRunModeCount, "a name for each mode with a run");

// The case conversions, in the order of CaseConversion.
inline constexpr const char* kCaseNames[] = {"remove-formatting", "lower", "upper",
                                             "sentence",          "title", "toggle"};
static_assert(std::size(kCaseNames) == kCaseConversionCount, "a name for each case conversion");

// The site map's formats, in the order of their numbers in the settings.
inline constexpr const char* kFormatNames[] = {"sitemap.html", "urllist.txt", "sitemap.xml"};

}  // namespace verdaks::cli
