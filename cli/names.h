#pragma once
// The names verdaks-batch answers to, in one place: its options, its modes,
// its case conversions and its site-map formats. The parser takes the
// options from here and the help lists the modes and conversions from here;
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

struct OptionName {
    Opt opt;
    const char* name;       // "--recursive"
    const char* shortName;  // "-r", or empty
    bool value;             // takes a value: "--mode find" or "--mode=find"
    bool runOnly;           // only a run takes it: refused with --undo
};

inline constexpr OptionName kOptions[] = {
    {Opt::Mode, "--mode", "", true, false},
    {Opt::Case, "--case", "", true, false},
    {Opt::Text1, "--text1", "", true, true},
    {Opt::Text2, "--text2", "", true, true},
    {Opt::Text1File, "--text1-file", "", true, true},
    {Opt::Text2File, "--text2-file", "", true, true},
    {Opt::Output, "--output", "", true, true},
    {Opt::AllFiles, "--all-files", "", false, true},
    {Opt::Recursive, "--recursive", "-r", false, true},
    {Opt::IgnoreCase, "--ignore-case", "-i", false, false},
    {Opt::Regex, "--regex", "-E", false, false},
    {Opt::Select, "--select", "", true, true},
    {Opt::SiteAddress, "--site-address", "", true, true},
    {Opt::Format, "--format", "", true, true},
    {Opt::HeaderFile, "--header-file", "", true, true},
    {Opt::FooterFile, "--footer-file", "", true, true},
    {Opt::Encoding, "--encoding", "", true, true},
    {Opt::Report, "--report", "", true, true},
    {Opt::ReportOther, "--report-other", "", true, true},
    {Opt::DryRun, "--dry-run", "-n", false, false},
    {Opt::Diff, "--diff", "", false, false},
    {Opt::Help, "--help", "-h", false, false},
    {Opt::Undo, "--undo", "", false, false},
    {Opt::UndoList, "--undo-list", "", false, false},
    {Opt::NoUndo, "--no-undo", "", false, true},
    {Opt::CheckLinks, "--check-links", "", false, false},
    {Opt::FixCase, "--fix-case", "", false, false},
};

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
