#pragma once
// The nine modes of the main window, numbered by their buttons Option1(k),
// and the facts about them that the run and the window decide by. The facts
// are one switch without a default, so that the compiler names a new mode
// that they forget.

#include <array>
#include <cstddef>

namespace verdaks {

enum class Mode {
    ReplaceText = 0,
    InsertAtStart = 1,
    InsertAtEnd = 2,
    DeleteText = 3,
    FindText = 4,
    LowercaseFileNames = 5,
    LowercaseLinks = 6,
    SiteMap = 7,
    ChangeCase = 8,
};

inline constexpr int kModeCount = 9;
inline constexpr int kRunModeCount = 8;  // modes with a run and result lists

// An array with one element for each mode (or each mode with a run),
// reached by Mode as well as by number.
template <typename T, std::size_t N>
struct PerMode : std::array<T, N> {
    using std::array<T, N>::operator[];
    T& operator[](Mode mode) { return (*this)[std::size_t(mode)]; }
    const T& operator[](Mode mode) const { return (*this)[std::size_t(mode)]; }
};

// What the run and the window decide by the mode.
struct ModeFacts {
    bool run = false;        // the process button and result lists (the case converter has neither)
    bool needsText = false;  // the run stops when the box with its text is empty
    bool writes = false;     // the run writes into the output folder (a search only reads)
    bool explains = false;   // the second box explains the mode instead of taking a text
    bool matches = false;    // its text is matched by the match rule (case, regular expression)
};

constexpr ModeFacts factsOf(Mode mode) {
    switch (mode) {
    case Mode::InsertAtStart:
    case Mode::InsertAtEnd: return {.run = true, .needsText = true, .writes = true};
    case Mode::ReplaceText:
    case Mode::DeleteText: return {.run = true, .needsText = true, .writes = true, .matches = true};
    case Mode::FindText: return {.run = true, .needsText = true, .matches = true};
    case Mode::LowercaseFileNames:
    case Mode::LowercaseLinks: return {.run = true, .writes = true, .explains = true};
    case Mode::SiteMap: return {.run = true, .writes = true};
    case Mode::ChangeCase: return {};
    }
    return {};  // a number that names no mode
}

constexpr bool hasRun(Mode mode) { return factsOf(mode).run; }
constexpr bool needsText(Mode mode) { return factsOf(mode).needsText; }
constexpr bool writesOutput(Mode mode) { return factsOf(mode).writes; }
constexpr bool explainsItself(Mode mode) { return factsOf(mode).explains; }
constexpr bool takesMatchRule(Mode mode) { return factsOf(mode).matches; }

}  // namespace verdaks
