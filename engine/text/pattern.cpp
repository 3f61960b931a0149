#include "engine/text/pattern.h"

#include "engine/text/textops.h"

#include <QList>

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace verdaks {

namespace messages {
QString patternTooComplex() { return QStringLiteral("выражение слишком сложное для этой страницы"); }
}  // namespace messages

namespace {

// The two widths of PCRE2 that the pages need: UTF-8 pages as they are,
// single-byte pages as UTF-16.
template <int W>
struct Pcre;

template <>
struct Pcre<8> {
    using Unit = PCRE2_UCHAR8;
    using Code = pcre2_code_8;
    using Data = pcre2_match_data_8;
    using Context = pcre2_match_context_8;
    using CompileContext = pcre2_compile_context_8;
    using Stack = pcre2_jit_stack_8;
    static Code* compile(const Unit* p, size_t n, uint32_t o, int* e, PCRE2_SIZE* at, CompileContext* c) {
        return pcre2_compile_8(p, n, o, e, at, c);
    }
    static CompileContext* compileContext() { return pcre2_compile_context_create_8(nullptr); }
    static void setNewline(CompileContext* c) { pcre2_set_newline_8(c, PCRE2_NEWLINE_ANYCRLF); }
    static void setBsr(CompileContext* c) { pcre2_set_bsr_8(c, PCRE2_BSR_ANYCRLF); }
    static void free(CompileContext* c) { pcre2_compile_context_free_8(c); }
    static void free(Code* c) { pcre2_code_free_8(c); }
    static void free(Data* d) { pcre2_match_data_free_8(d); }
    static void free(Context* c) { pcre2_match_context_free_8(c); }
    static void free(Stack* s) { pcre2_jit_stack_free_8(s); }
    static int jit(Code* c) { return pcre2_jit_compile_8(c, PCRE2_JIT_COMPLETE); }
    static Data* data(Code* c) { return pcre2_match_data_create_from_pattern_8(c, nullptr); }
    static Context* context() { return pcre2_match_context_create_8(nullptr); }
    static Stack* stack() { return pcre2_jit_stack_create_8(32 * 1024, 8 * 1024 * 1024, nullptr); }
    static void assign(Context* c, Stack* s) { pcre2_jit_stack_assign_8(c, nullptr, s); }
    static void limit(Context* c, unsigned steps, unsigned depth) {
        pcre2_set_match_limit_8(c, steps);
        pcre2_set_depth_limit_8(c, depth);
        pcre2_set_heap_limit_8(c, 256 * 1024);  // KiB
    }
    static void offsetLimit(Context* c, size_t at) { pcre2_set_offset_limit_8(c, at); }
    static void callout(Context* c, int (*f)(pcre2_callout_block_8*, void*), void* data) {
        pcre2_set_callout_8(c, f, data);
    }
    using CalloutBlock = pcre2_callout_block_8;
    static bool jitted(const Code* c) {
        size_t n = 0;
        pcre2_pattern_info_8(c, PCRE2_INFO_JITSIZE, &n);
        return n > 0;
    }
    static int match(const Code* c, const Unit* s, size_t n, size_t from, uint32_t o, Data* d, Context* x) {
        return pcre2_match_8(c, s, n, from, o, d, x);
    }
    static PCRE2_SIZE* ovector(Data* d) { return pcre2_get_ovector_pointer_8(d); }
    static int captures(const Code* c) {
        uint32_t n = 0;
        pcre2_pattern_info_8(c, PCRE2_INFO_CAPTURECOUNT, &n);
        return int(n);
    }
    // The length of the character that starts at s[i] (UTF-8 continuation
    // bytes follow it; a stray one stands alone).
    static size_t charLength(const Unit* s, size_t n, size_t i) {
        size_t k = i + 1;
        while (k < n && (s[k] & 0xC0) == 0x80 && k - i < 4)
            ++k;
        return k - i;
    }
    // The first place at or after i where a character starts.
    static size_t charStart(const Unit* s, size_t n, size_t i) {
        for (int k = 0; k < 3 && i < n && (s[i] & 0xC0) == 0x80; ++k)
            ++i;
        return i;
    }
};

template <>
struct Pcre<16> {
    using Unit = PCRE2_UCHAR16;
    using Code = pcre2_code_16;
    using Data = pcre2_match_data_16;
    using Context = pcre2_match_context_16;
    using CompileContext = pcre2_compile_context_16;
    using Stack = pcre2_jit_stack_16;
    static Code* compile(const Unit* p, size_t n, uint32_t o, int* e, PCRE2_SIZE* at, CompileContext* c) {
        return pcre2_compile_16(p, n, o, e, at, c);
    }
    static CompileContext* compileContext() { return pcre2_compile_context_create_16(nullptr); }
    static void setNewline(CompileContext* c) { pcre2_set_newline_16(c, PCRE2_NEWLINE_ANYCRLF); }
    static void setBsr(CompileContext* c) { pcre2_set_bsr_16(c, PCRE2_BSR_ANYCRLF); }
    static void free(CompileContext* c) { pcre2_compile_context_free_16(c); }
    static void free(Code* c) { pcre2_code_free_16(c); }
    static void free(Data* d) { pcre2_match_data_free_16(d); }
    static void free(Context* c) { pcre2_match_context_free_16(c); }
    static void free(Stack* s) { pcre2_jit_stack_free_16(s); }
    static int jit(Code* c) { return pcre2_jit_compile_16(c, PCRE2_JIT_COMPLETE); }
    static Data* data(Code* c) { return pcre2_match_data_create_from_pattern_16(c, nullptr); }
    static Context* context() { return pcre2_match_context_create_16(nullptr); }
    static Stack* stack() { return pcre2_jit_stack_create_16(32 * 1024, 8 * 1024 * 1024, nullptr); }
    static void assign(Context* c, Stack* s) { pcre2_jit_stack_assign_16(c, nullptr, s); }
    static void limit(Context* c, unsigned steps, unsigned depth) {
        pcre2_set_match_limit_16(c, steps);
        pcre2_set_depth_limit_16(c, depth);
        pcre2_set_heap_limit_16(c, 256 * 1024);
    }
    static void offsetLimit(Context* c, size_t at) { pcre2_set_offset_limit_16(c, at); }
    static void callout(Context* c, int (*f)(pcre2_callout_block_16*, void*), void* data) {
        pcre2_set_callout_16(c, f, data);
    }
    using CalloutBlock = pcre2_callout_block_16;
    static bool jitted(const Code* c) {
        size_t n = 0;
        pcre2_pattern_info_16(c, PCRE2_INFO_JITSIZE, &n);
        return n > 0;
    }
    static int match(const Code* c, const Unit* s, size_t n, size_t from, uint32_t o, Data* d, Context* x) {
        // A decoded page is valid UTF-16: no check of it at every match.
        return pcre2_match_16(c, s, n, from, o | PCRE2_NO_UTF_CHECK, d, x);
    }
    static PCRE2_SIZE* ovector(Data* d) { return pcre2_get_ovector_pointer_16(d); }
    static int captures(const Code* c) {
        uint32_t n = 0;
        pcre2_pattern_info_16(c, PCRE2_INFO_CAPTURECOUNT, &n);
        return int(n);
    }
    static size_t charLength(const Unit* s, size_t n, size_t i) {
        return QChar::isHighSurrogate(s[i]) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]) ? 2 : 1;
    }
    static size_t charStart(const Unit* s, size_t n, size_t i) {
        return i > 0 && i < n && QChar::isLowSurrogate(s[i]) && QChar::isHighSurrogate(s[i - 1]) ? i + 1 : i;
    }
};

// What a fault of the pattern means, in the user's words; PCRE2's own text
// for the rare rest.
QString compileFaultText(int code) {
    switch (code) {
    case PCRE2_ERROR_END_BACKSLASH: return QStringLiteral("знак \\ в конце выражения");
    case PCRE2_ERROR_UNKNOWN_ESCAPE:
    case PCRE2_ERROR_UNSUPPORTED_ESCAPE_SEQUENCE: return QStringLiteral("неизвестный знак после \\");
    case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER: return QStringLiteral("числа в { } стоят в обратном порядке");
    case PCRE2_ERROR_QUANTIFIER_TOO_BIG: return QStringLiteral("слишком большое число в { }");
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET: return QStringLiteral("нет закрывающей скобки ]");
    case PCRE2_ERROR_ESCAPE_INVALID_IN_CLASS:
        return QStringLiteral("этот знак после \\ нельзя ставить в [ ]");
    case PCRE2_ERROR_CLASS_RANGE_ORDER: return QStringLiteral("диапазон в [ ] задан в обратном порядке");
    case PCRE2_ERROR_CLASS_INVALID_RANGE: return QStringLiteral("неверный диапазон в [ ]");
    case PCRE2_ERROR_QUANTIFIER_INVALID: return QStringLiteral("знаку повторения нечего повторять");
    case PCRE2_ERROR_INVALID_AFTER_PARENS_QUERY: return QStringLiteral("неизвестный знак после (?");
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS: return QStringLiteral("нет закрывающей скобки )");
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS: return QStringLiteral("лишняя закрывающая скобка )");
    case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE: return QStringLiteral("ссылка на группу, которой нет");
    case PCRE2_ERROR_MISSING_COMMENT_CLOSING: return QStringLiteral("нет скобки ), закрывающей (?#");
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH:
        return QStringLiteral("проверка (?<= или (?<! должна иметь постоянную длину");
    case PCRE2_ERROR_UNKNOWN_POSIX_CLASS: return QStringLiteral("неизвестный класс [: :]");
    case PCRE2_ERROR_POSIX_CLASS_NOT_IN_CLASS:
        return QStringLiteral("класс [: :] ставится только внутри [ ]");
    case PCRE2_ERROR_CODE_POINT_TOO_BIG: return QStringLiteral("слишком большой код знака");
    case PCRE2_ERROR_MISSING_NAME_TERMINATOR:
    case PCRE2_ERROR_SUBPATTERN_NAME_EXPECTED:
    case PCRE2_ERROR_INVALID_SUBPATTERN_NAME: return QStringLiteral("ошибка в имени группы");
    case PCRE2_ERROR_DUPLICATE_SUBPATTERN_NAME: return QStringLiteral("две группы с одним именем");
    case PCRE2_ERROR_MALFORMED_UNICODE_PROPERTY:
    case PCRE2_ERROR_UNKNOWN_UNICODE_PROPERTY:
        return QStringLiteral("неизвестное свойство после \\p или \\P");
    case PCRE2_ERROR_PATTERN_TOO_LARGE:
    case PCRE2_ERROR_PATTERN_TOO_COMPLICATED:
    case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP: return QStringLiteral("выражение слишком велико");
    case PCRE2_ERROR_MISSING_OCTAL_OR_HEX_DIGITS:
    case PCRE2_ERROR_INVALID_HEXADECIMAL: return QStringLiteral("ошибка в коде знака после \\x или \\o");
    default: {
        PCRE2_UCHAR16 buffer[256];
        const int n = pcre2_get_error_message_16(code, buffer, 256);
        return QStringLiteral("ошибка в выражении (") +
               (n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n)
                      : QString::number(code)) +
               u')';
    }
    }
}

// Where in a text box's text a fault lies, as the user counts: the
// character, and its line where the text has more than one.
QString placeOf(const QString& text, qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, text.size());
    qsizetype line = 1, lineStart = 0;
    for (qsizetype i = 0; i < at; ++i)
        if (text[i] == u'\n') {
            ++line;
            lineStart = i + 1;
        }
    const bool lines = text.contains(u'\n');
    const qsizetype column = QStringView(text).mid(lineStart, at - lineStart).toUcs4().size() + 1;
    QString place = lines ? QStringLiteral("строка %1, знак %2").arg(line).arg(column)
                          : QStringLiteral("знак %1").arg(column);
    // The text up to the fault, its last 40 characters.
    const QString before = text.mid(lineStart, at - lineStart).right(40);
    if (!before.isEmpty())
        place += QStringLiteral(", после \"") + before + u'"';
    return place;
}

QString faultMessage(const QString& what, const QString& text, qsizetype at, const QString& reason) {
    return what + QStringLiteral(" ошибка (") + placeOf(text, at) + QStringLiteral("):\r\n") + reason +
           QStringLiteral("\r\n\r\nИсправьте ошибку и повторите обработку.");
}

// One piece of a replacement: its own text, or a group of the match.
struct Piece {
    QString text;
    int group = -1;
};

// The pieces of a regular expression's replacement; nullopt with *fault
// set at a "$" that names nothing.
template <typename NumberOf>
std::optional<std::vector<Piece>> parseReplacement(const QString& r, int captures, NumberOf numberOf,
                                                   QString* fault) {
    std::vector<Piece> pieces;
    QString text;
    auto flush = [&] {
        if (!text.isEmpty())
            pieces.push_back({text, -1});
        text.clear();
    };
    auto bad = [&](qsizetype at, const QString& reason) {
        *fault = faultMessage(QStringLiteral("В тексте замены"), r, at, reason);
        return std::nullopt;
    };
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r[i] != u'$') {
            text += r[i];
            continue;
        }
        const qsizetype at = i;
        if (i + 1 < r.size() && r[i + 1] == u'$') {
            text += u'$';
            ++i;
            continue;
        }
        QString name;
        if (i + 1 < r.size() && r[i + 1] == u'{') {
            const qsizetype close = r.indexOf(u'}', i + 2);
            if (close < 0)
                return bad(at, QStringLiteral("нет закрывающей скобки } после ${"));
            name = r.mid(i + 2, close - i - 2);
            i = close;
        } else {
            qsizetype k = i + 1;
            while (k < r.size() && r[k] >= u'0' && r[k] <= u'9')
                ++k;
            name = r.mid(i + 1, k - i - 1);
            i = k - 1;
        }
        if (name.isEmpty())
            return bad(at, QStringLiteral("после знака $ должен быть номер группы, {имя} или ещё один $"));
        bool number = false;
        int group = name.toInt(&number);
        if (!number) {
            group = numberOf(name);
            if (group < 0)
                return bad(at, QStringLiteral("в выражении нет группы с именем \"") + name + u'"');
        } else if (group > captures) {
            return bad(at, QStringLiteral("в выражении нет группы номер ") + name);
        }
        flush();
        pieces.push_back({QString(), group});
    }
    flush();
    return pieces;
}

// What a search of one page may still spend, and whether it must end:
// looked at between calls of PCRE2 and, in a careful search, at every place
// it tries (a callout).
struct PageWatch {
    using Clock = std::chrono::steady_clock;
    enum class State { Going, Stopped, OutOfTime };
    const std::function<bool()>* stop = nullptr;
    Clock::time_point deadline;
    State state = State::Going;

    void start(const PatternBounds& b, size_t bytes) {
        state = State::Going;
        deadline = Clock::now() + b.pageTime + b.pageTimePerMiB * int64_t(bytes >> 20);
    }
    // Whether the search must end now.
    bool over() {
        if (state == State::Going) {
            if (*stop && (*stop)())
                state = State::Stopped;
            else if (Clock::now() >= deadline)
                state = State::OutOfTime;
        }
        return state != State::Going;
    }
};

// What the search returns when the watch ended it (PCRE2's own code for a
// callout's end, which is never given to a match otherwise).
constexpr int kWatchEnded = PCRE2_ERROR_CALLOUT;

// The steps of a quick call at one place: far more than an ordinary
// pattern takes there, and few enough that a call over a part of the page
// costs some hundredths of a second at most.
constexpr unsigned kQuickSteps = 10'000;

// A pattern whose matches depend on where PCRE2's own search began: \G, and
// the backtracking verbs, (*COMMIT) and (*SKIP) among them, that reach from
// one place tried to the next. Its search is never cut into calls over
// parts of the page.
bool spansPlaces(const QString& body) {
    return body.contains(QStringLiteral("\\G")) || body.contains(QStringLiteral("(*"));
}

// The settings that a pattern may open with, before anything else: they
// stay in front when the pattern is put into a group.
qsizetype leadingSettings(const QString& p) {
    static const char* const names[] = {"UTF",
                                        "UCP",
                                        "NO_JIT",
                                        "NO_START_OPT",
                                        "NO_AUTO_POSSESS",
                                        "NO_DOTSTAR_ANCHOR",
                                        "NOTEMPTY",
                                        "NOTEMPTY_ATSTART",
                                        "CR",
                                        "LF",
                                        "CRLF",
                                        "ANYCRLF",
                                        "ANY",
                                        "NUL",
                                        "BSR_ANYCRLF",
                                        "BSR_UNICODE",
                                        "LIMIT_MATCH",
                                        "LIMIT_DEPTH",
                                        "LIMIT_HEAP",
                                        "LIMIT_RECURSION"};
    qsizetype at = 0;
    while (p.mid(at).startsWith(QStringLiteral("(*"))) {
        const qsizetype close = p.indexOf(u')', at);
        if (close < 0)
            break;
        const QString item = p.mid(at + 2, close - at - 2);
        const QString name = item.section(u'=', 0, 0);
        if (std::none_of(std::begin(names), std::end(names),
                         [&](const char* n) { return name == QLatin1String(n); }))
            break;
        at = close + 1;
    }
    return at;
}

// One width's compiled pattern and what its searches need, made once for
// the run.
//
// PCRE2's match limit counts the steps at one place of the page, and begins
// again at the next, so that a pattern whose every place costs a little
// under it can take minutes over a page. The search is therefore made in
// two ways. The quick one calls PCRE2 on a part of the page at a time (its
// offset limit), with a small limit for each place, and looks at the watch
// between calls: the parts are small enough that one call costs little
// whatever the pattern. Where a place needs more than that limit, the rest
// of the page goes the careful way: the pattern put in a group behind a
// callout, which looks at the watch at every place tried, each place
// bounded by the full limit.
template <int W>
struct Matcher {
    using P = Pcre<W>;
    typename P::Code* code = nullptr;     // the pattern as it is
    typename P::Code* careful = nullptr;  // behind a callout (a regular expression only)
    typename P::Data* data = nullptr;
    typename P::Context* quickContext = nullptr;
    typename P::Context* carefulContext = nullptr;
    typename P::Stack* stack = nullptr;
    size_t places = 0;           // the places of one quick call
    bool alwaysCareful = false;  // spansPlaces
    bool literal = false;
    bool jitted = false;
    bool carefulEverywhere = false;

    ~Matcher() {
        if (data)
            P::free(data);
        if (quickContext)
            P::free(quickContext);
        if (carefulContext)
            P::free(carefulContext);
        if (stack)
            P::free(stack);
        if (careful)
            P::free(careful);
        if (code)
            P::free(code);
    }

    static typename P::Code* compileOne(const QString& pattern, uint32_t options, int* error, PCRE2_SIZE* at) {
        typename P::CompileContext* cc = P::compileContext();
        P::setNewline(cc);
        P::setBsr(cc);
        typename P::Code* c = nullptr;
        if constexpr (W == 8) {
            const QByteArray bytes = pattern.toUtf8();
            c = P::compile(reinterpret_cast<const PCRE2_UCHAR8*>(bytes.constData()), size_t(bytes.size()),
                           options, error, at, cc);
            if (!c)  // the place in the pattern's characters
                *at = PCRE2_SIZE(
                    QString::fromUtf8(bytes.left(qsizetype(std::min<PCRE2_SIZE>(*at, bytes.size())))).size());
        } else {
            c = P::compile(reinterpret_cast<const PCRE2_UCHAR16*>(pattern.utf16()), size_t(pattern.size()),
                           options, error, at, cc);
        }
        P::free(cc);
        // Without the JIT (a system that forbids it) the interpreter
        // matches alike, only slower.
        if (c)
            P::jit(c);
        return c;
    }

    static int onCallout(typename P::CalloutBlock*, void* watch) {
        return static_cast<PageWatch*>(watch)->over() ? kWatchEnded : 0;
    }

    // Compiles; the PCRE2 error and its offset on failure. literal: options
    // hold PCRE2_LITERAL (a literal text has no place that backtracks).
    int compile(const QString& pattern, uint32_t options, bool isLiteral, PCRE2_SIZE* at, PageWatch* watch,
                const PatternBounds& bounds) {
        int error = 0;
        literal = isLiteral;
        code = compileOne(pattern, options | PCRE2_USE_OFFSET_LIMIT, &error, at);
        if (!code)
            return error;
        jitted = P::jitted(code);
        if (!literal) {
            const qsizetype lead = leadingSettings(pattern);
            const QString head = pattern.left(lead) + QStringLiteral("(?C)(?:");
            // A \Q without its \E, or a comment of (?x) at the end, would take
            // the group's close: the second close is for the comment.
            for (const QString& close : {QStringLiteral("\\E)"), QStringLiteral("\n)")}) {
                PCRE2_SIZE unused = 0;
                careful = compileOne(head + pattern.mid(lead) + close, options, &error, &unused);
                if (careful)
                    break;
            }
            if (!careful) {
                *at = PCRE2_SIZE(pattern.size());
                return error;
            }
            alwaysCareful = spansPlaces(pattern.mid(lead));
        }
        data = P::data(code);
        stack = P::stack();
        quickContext = P::context();
        P::assign(quickContext, stack);
        carefulContext = P::context();
        P::assign(carefulContext, stack);
        P::callout(carefulContext, &Matcher::onCallout, watch);
        bound(bounds);
        return 0;
    }

    void bound(const PatternBounds& bounds) {
        const unsigned steps = jitted ? bounds.stepsJit : bounds.stepsInterpreter;
        // A literal text costs a step or so at a place: the full limit.
        // Only the steps differ, so that a quick call gives up for them
        // alone, and the careful way takes over.
        P::limit(quickContext, literal ? steps : std::min(steps, kQuickSteps), steps);
        P::limit(carefulContext, steps, steps);
        // One quick call costs at most its places times the limit at each.
        places = bounds.placesPerCall ? bounds.placesPerCall : jitted ? 4096 : 256;
        carefulEverywhere = bounds.carefulEverywhere;
    }

    // The last place of a quick call from from: the next call must begin
    // where PCRE2's own search would go on, at a character's start and not
    // between a CR and its LF; nor may a call end there (the JIT then takes
    // the LF for a place of its own).
    size_t partEnd(const typename P::Unit* s, size_t n, size_t from) const {
        if (n - from <= places)
            return n;
        auto splits = [&](size_t k) {
            return k < n &&
                   ((s[k] == '\n' && s[k - 1] == '\r') || (k >= 2 && s[k - 1] == '\n' && s[k - 2] == '\r'));
        };
        size_t next = P::charStart(s, n, from + std::max<size_t>(places, 1));
        size_t back = next;
        while (back - 1 > from && splits(back))
            --back;
        if (!splits(back))
            next = back;
        else
            while (splits(next))
                next = P::charStart(s, n, next + 1);
        return next >= n ? n : next - 1;
    }

    // Every match from the start, as PCRE2's own global loop finds them: an
    // empty match is followed by a try for a non-empty one at the same
    // place, then the search moves on one character (a CR LF as one).
    // onMatch(ovector) returns false to stop. kWatchEnded when the watch
    // ended the search.
    template <typename OnMatch>
    int each(const typename P::Unit* s, size_t n, PageWatch& watch, OnMatch onMatch) {
        size_t from = 0;
        uint32_t options = 0;
        bool carefully = alwaysCareful || (careful && carefulEverywhere);
        size_t sinceLook = 0;  // the places tried since the watch was looked at
        for (;;) {
            if (sinceLook >= places) {
                sinceLook = 0;
                if (watch.over())
                    return kWatchEnded;
            }
            size_t last = n;
            int rc;
            if (!carefully) {
                if (!(options & PCRE2_ANCHORED))
                    last = partEnd(s, n, from);
                P::offsetLimit(quickContext, last);
                rc = P::match(code, s, n, from, options, data, quickContext);
                if (rc == PCRE2_ERROR_MATCHLIMIT && careful) {
                    carefully = true;
                    continue;
                }
            } else {
                rc = P::match(careful, s, n, from, options, data, carefulContext);
            }
            if (rc == PCRE2_ERROR_NOMATCH) {
                if (options == 0) {
                    if (last >= n)
                        return 0;
                    sinceLook += last + 1 - from;
                    from = last + 1;
                    continue;
                }
                if (from >= n)
                    return 0;
                from += from + 1 < n && s[from] == '\r' && s[from + 1] == '\n' ? 2 : P::charLength(s, n, from);
                options = 0;
                ++sinceLook;
                continue;
            }
            if (rc < 0)
                return rc;
            const PCRE2_SIZE* ov = P::ovector(data);
            if (ov[0] > ov[1])
                return PCRE2_ERROR_BADOFFSET;  // \K ahead of the start: no sense for a replace
            if (!onMatch(ov))
                return 0;
            sinceLook += ov[0] >= from ? ov[0] - from + 1 : 1;
            options = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
            if (ov[0] == ov[1] && ov[1] >= n)
                return 0;
            from = ov[1];
        }
    }
};

unsigned char asciiFold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

bool sameNoCase(const char* a, QByteArrayView lowerNeedle) {
    for (qsizetype k = 0; k < lowerNeedle.size(); ++k)
        if (asciiFold(static_cast<unsigned char>(a[k])) != static_cast<unsigned char>(lowerNeedle[k]))
            return false;
    return true;
}

// Where an ASCII text (in lower case) occurs with its letters in either
// case, or -1: a byte search, as no byte of another character in these
// encodings is an ASCII one.
qsizetype findAsciiNoCase(QByteArrayView text, QByteArrayView lowerNeedle) {
    const qsizetype n = text.size(), m = lowerNeedle.size();
    const char* h = text.data();
    qsizetype i = 0;
#if defined(__SSE2__)
    // The first and last bytes, sixteen places at a time; a letter's byte
    // with 0x20 set is its lower case, and no other byte becomes it.
    auto letterBit = [](char c) { return char(c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const __m128i first = _mm_set1_epi8(lowerNeedle[0]), last = _mm_set1_epi8(lowerNeedle[m - 1]);
    const __m128i firstBit = _mm_set1_epi8(letterBit(lowerNeedle[0]));
    const __m128i lastBit = _mm_set1_epi8(letterBit(lowerNeedle[m - 1]));
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), firstBit);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1)),
                                       lastBit);
        unsigned hits = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (hits) {
            const int bit = __builtin_ctz(hits);
            if (sameNoCase(h + i + bit, lowerNeedle))
                return i + bit;
            hits &= hits - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (sameNoCase(h + i, lowerNeedle))
            return i;
    return -1;
}

// The replacement's own texts in one encoding, for a page of each kind.
struct Encoded {
    bool ready = false;
    std::vector<QByteArray> pieces[2];  // [html]
    bool lossy = false;                 // a non-HTML page gets "?" for a character
};

}  // namespace

struct TextPattern::Impl {
    QString pattern;
    uint32_t options = 0;
    std::vector<Piece> pieces;
    Matcher<16> wide;   // single-byte pages, decoded
    Matcher<8> narrow;  // UTF-8 pages
    PatternBounds bounds;
    std::function<bool()> stop;
    PageWatch watch;
    std::array<Encoded, kPageEncodingCount> encoded;
    QString decoded;  // a single-byte page as UTF-16

    // A find of a literal text without regard to case goes without PCRE2
    // where bytes can tell: an ASCII text in any page (only the Kelvin sign
    // and the long s, in UTF-8, fold to ASCII letters: k and s), any text in
    // a single-byte page through its lower-case table, which there is the
    // same as Unicode's simple case folding.
    bool literalNoCase = false;
    QByteArray asciiNeedle;         // lower case; empty when the text is not ASCII
    bool foldsFromOutside = false;  // the text holds k or s
    std::array<std::optional<std::optional<QByteArray>>, kPageEncodingCount> lowered;
    QByteArray foldedPage;

    const std::optional<QByteArray>& loweredNeedle(PageEncoding e) {
        auto& x = lowered[size_t(e)];
        if (!x) {
            std::optional<QByteArray> bytes = encodeExactly(pattern, e);
            if (bytes)
                for (char& c : *bytes)
                    c = char((*lowerTable(e))[static_cast<unsigned char>(c)]);
            x = std::move(bytes);
        }
        return *x;
    }

    std::optional<TextPattern::Outcome> findByBytes(QByteArrayView text, PageEncoding e) {
        using O = TextPattern::Outcome;
        if (e == PageEncoding::Utf8)
            return std::nullopt;
        const std::optional<QByteArray>& needle = loweredNeedle(e);
        if (!needle)
            return std::nullopt;  // a character the code page lacks: PCRE2 decides
        const std::array<unsigned char, 256>& table = *lowerTable(e);
        foldedPage.resize(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            foldedPage[i] = char(table[static_cast<unsigned char>(text[i])]);
        return findBytes(foldedPage, *needle) >= 0 ? O::Found : O::None;
    }

    const Encoded& encodedFor(PageEncoding e) {
        Encoded& x = encoded[size_t(e)];
        if (!x.ready) {
            x.ready = true;
            for (const Piece& p : pieces) {
                bool lossy = false;
                x.pieces[0].push_back(encodePage(p.text, e, Missing::Question, &lossy));
                x.pieces[1].push_back(encodePage(p.text, e, Missing::Reference));
                x.lossy = x.lossy || lossy;
            }
        }
        return x;
    }

    // Runs onMatch(ovector) over the page's matches in the width its
    // encoding needs; offsets are the page's own byte offsets.
    template <typename OnMatch>
    int each(QByteArrayView text, PageEncoding e, OnMatch onMatch) {
        watch.start(bounds, size_t(text.size()));
        if (e == PageEncoding::Utf8)
            return narrow.each(reinterpret_cast<const PCRE2_UCHAR8*>(text.data()), size_t(text.size()), watch,
                               onMatch);
        decoded = decodePage(text, e);  // one unit for each byte
        return wide.each(reinterpret_cast<const PCRE2_UCHAR16*>(decoded.utf16()), size_t(decoded.size()),
                         watch, onMatch);
    }
};

TextPattern::TextPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextPattern::~TextPattern() = default;

void TextPattern::setStop(std::function<bool()> stop) { impl_->stop = std::move(stop); }

void TextPattern::setBounds(const PatternBounds& bounds) {
    impl_->bounds = bounds;
    impl_->wide.bound(bounds);
    impl_->narrow.bound(bounds);
}

std::unique_ptr<TextPattern> TextPattern::make(const QString& pattern, const QString& replacement,
                                               MatchRule rule, bool replacing, QString* fault) {
    auto impl = std::make_unique<Impl>();
    impl->pattern = pattern;
    // A literal text takes no UCP (nor needs it: case is Unicode's in UTF).
    // \C, one code unit, would split a UTF-8 character and mean another
    // thing in a decoded page: refused.
    impl->options = PCRE2_UTF |
                    (rule.regex ? PCRE2_UCP | PCRE2_MULTILINE | PCRE2_NEVER_BACKSLASH_C : PCRE2_LITERAL) |
                    (rule.ignoreCase ? PCRE2_CASELESS : 0);
    impl->literalNoCase = rule.ignoreCase && !rule.regex;
    if (impl->literalNoCase && isAscii(pattern)) {
        impl->asciiNeedle = pattern.toLatin1().toLower();
        impl->foldsFromOutside = impl->asciiNeedle.contains('k') || impl->asciiNeedle.contains('s');
    }
    impl->watch.stop = &impl->stop;
    // Both widths before the run: a pattern that one of them cannot take
    // (PCRE2's bounds differ between them) is refused as any other fault.
    const bool literal = impl->options & PCRE2_LITERAL;
    PCRE2_SIZE at = 0;
    int error = impl->wide.compile(pattern, impl->options, literal, &at, &impl->watch, impl->bounds);
    if (error == 0)
        error = impl->narrow.compile(pattern, impl->options | PCRE2_MATCH_INVALID_UTF, literal, &at,
                                     &impl->watch, impl->bounds);
    if (error != 0) {
        *fault = faultMessage(QStringLiteral("В регулярном выражении"), pattern, qsizetype(at),
                              compileFaultText(error));
        return nullptr;
    }
    if (!replacing)
        return std::unique_ptr<TextPattern>(new TextPattern(std::move(impl)));
    if (!rule.regex) {
        impl->pieces.push_back({replacement, -1});
    } else {
        pcre2_code_16* code = impl->wide.code;
        auto numberOf = [code](const QString& name) {
            return pcre2_substring_number_from_name_16(code, reinterpret_cast<PCRE2_SPTR16>(name.utf16()));
        };
        std::optional<std::vector<Piece>> pieces = parseReplacement(replacement, Pcre<16>::captures(code),
                                                                    numberOf, fault);
        if (!pieces)
            return nullptr;
        impl->pieces = std::move(*pieces);
    }
    return std::unique_ptr<TextPattern>(new TextPattern(std::move(impl)));
}

namespace {
QString matchFault(int rc) {
    switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY: return messages::patternTooComplex();
    default: {
        PCRE2_UCHAR16 buffer[256];
        const int n = pcre2_get_error_message_16(rc, buffer, 256);
        return QStringLiteral("выражение не удалось применить: ") +
               (n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n) : QString::number(rc));
    }
    }
}
}  // namespace

TextPattern::Outcome TextPattern::gaveUp(int rc) {
    if (rc == kWatchEnded && impl_->watch.state == PageWatch::State::Stopped)
        return Outcome::Stopped;
    reason_ = rc == kWatchEnded ? messages::patternTooComplex() : matchFault(rc);
    return Outcome::Fault;
}

bool TextPattern::spansLines() const {
    return !(impl_->options & PCRE2_LITERAL) || impl_->pattern.contains(u'\r') ||
           impl_->pattern.contains(u'\n');
}

TextPattern::Outcome TextPattern::find(QByteArrayView text, const std::function<PageEncoding()>& encodingOf) {
    if (!impl_->asciiNeedle.isEmpty()) {
        if (findAsciiNoCase(text, impl_->asciiNeedle) >= 0)
            return Outcome::Found;
        // Only a UTF-8 page can hold the Kelvin sign or the long s.
        const bool outside = impl_->foldsFromOutside &&
                             (findBytes(text, "\xE2\x84\xAA") >= 0 || findBytes(text, "\xC5\xBF") >= 0);
        if (!outside || encodingOf() != PageEncoding::Utf8)
            return Outcome::None;
    }
    const PageEncoding encoding = encodingOf();
    if (impl_->literalNoCase)
        if (const std::optional<Outcome> byBytes = impl_->findByBytes(text, encoding))
            return *byBytes;
    bool found = false;
    const int rc = impl_->each(text, encoding, [&](const PCRE2_SIZE*) {
        found = true;
        return false;
    });
    if (rc < 0)
        return gaveUp(rc);
    return found ? Outcome::Found : Outcome::None;
}

TextPattern::Outcome TextPattern::replace(QByteArrayView text, PageEncoding encoding, bool html,
                                          QByteArray& out, bool* lossy) {
    const Encoded& e = impl_->encodedFor(encoding);
    const std::vector<QByteArray>& literal = e.pieces[html];
    const std::vector<Piece>& pieces = impl_->pieces;
    out.resize(0);
    size_t copied = 0;  // the page's bytes up to here are in out
    bool found = false;
    const int rc = impl_->each(text, encoding, [&](const PCRE2_SIZE* ov) {
        if (!found)
            out.reserve(text.size() + text.size() / 8);
        found = true;
        out.append(text.data() + copied, qsizetype(ov[0] - copied));
        for (size_t k = 0; k < pieces.size(); ++k) {
            const int g = pieces[k].group;
            if (g < 0)
                out.append(literal[k]);
            else if (ov[2 * g] != PCRE2_UNSET)
                out.append(text.data() + ov[2 * g], qsizetype(ov[2 * g + 1] - ov[2 * g]));
        }
        copied = ov[1];
        return true;
    });
    if (rc < 0)
        return gaveUp(rc);
    if (!found)
        return Outcome::None;
    out.append(text.data() + copied, text.size() - qsizetype(copied));
    *lossy = !html && e.lossy;
    return Outcome::Found;
}

}  // namespace verdaks
