#pragma once
// The text of replace, delete and find matched without regard to case or as
// a regular expression (the two ticks), by PCRE2 with its JIT. Without
// either tick the run keeps its exact byte search (textops.h) and never
// comes here.
//
// A pattern works on a page's text as characters, whatever its encoding: a
// UTF-8 page is matched as UTF-8 where it lies, a single-byte page as its
// decoded UTF-16 text, which has one unit per byte, so that every offset is
// the page's own. Whatever lies outside a match is copied byte for byte, and
// so is a group put back by $1 or ${name}.
//
// Lines end at CR LF, CR or LF (^, $ and . know all three, a CR LF as one);
// the letters of \w, \b and [[:alpha:]] are Unicode's, and case is folded
// by Unicode's simple case folding.
//
// A page's search is bounded as a whole (see PatternBounds): a pattern that
// backtracks without end, at one place or summed over every place and
// every match, gives up on that page only, and a stop asked meanwhile ends
// the search within a fraction of a second.

#include "engine/text/matchrule.h"
#include "engine/text/pageencoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace verdaks {

// What one search of a page may cost. A match tried at one place of the
// page is bounded by PCRE2's match limit (its steps, which are cheaper in
// the JIT than in the interpreter); the whole search, every place and every
// match summed, by time: a fixed part and a part for each MiB of the page,
// so that a large page that any pattern would take long to read is not
// given up for its size.
struct PatternBounds {
    unsigned stepsJit = 20'000'000;         // some tenths of a second
    unsigned stepsInterpreter = 5'000'000;  // the same, in the slower interpreter
    std::chrono::milliseconds pageTime{1000};
    std::chrono::milliseconds pageTimePerMiB{50};
    // The places of the page one call of PCRE2 tries before the bounds are
    // looked at again (0: the search's own choice; the tests set 1).
    size_t placesPerCall = 0;
    // Every page searched the careful way (pattern.cpp), as the tests check
    // that both ways find alike.
    bool carefulEverywhere = false;
};

class TextPattern {
public:
    // The pattern, and the replacement (only where replacing, which in a
    // regular expression may name groups as $1, ${1}, ${name}, and write a
    // dollar as $$); nullptr with *fault the message's text when either
    // does not compile.
    static std::unique_ptr<TextPattern> make(const QString& pattern, const QString& replacement,
                                             MatchRule rule, bool replacing, QString* fault);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    enum class Outcome {
        None,     // no match
        Found,    // a match (replace: out holds the new text)
        Fault,    // the search gave up on this page: reason() says why
        Stopped,  // a stop was asked during the search
    };

    // Whether the page's text (the reading rule applied, where spansLines)
    // holds a match; the page's encoding is asked for only where it matters.
    Outcome find(QByteArrayView text, const std::function<PageEncoding()>& encoding);
    Outcome find(QByteArrayView text, PageEncoding encoding) {
        return find(text, [encoding] { return encoding; });
    }
    // Whether a match can depend on the page's line ends: a regular
    // expression, or a text with a line break. Else the page's raw bytes,
    // without the reading rule, give the same find.
    bool spansLines() const;
    // Every match replaced, left to right, never overlapping (an empty match
    // right after another is one, as in Perl). The replacement's own
    // characters are written in the page's encoding: a character it lacks
    // becomes a reference in an HTML page, else "?" with *lossy set.
    Outcome replace(QByteArrayView text, PageEncoding encoding, bool html, QByteArray& out, bool* lossy);

    // Why the last search gave up.
    QString reason() const { return reason_; }

    // Asked again and again during a search (from the searching thread):
    // true ends it with Outcome::Stopped. Cheap, and without effect of its
    // own.
    void setStop(std::function<bool()> stop);
    // Other bounds than the default ones (the tests' smaller ones).
    void setBounds(const PatternBounds& bounds);

private:
    struct Impl;
    explicit TextPattern(std::unique_ptr<Impl> impl);
    Outcome gaveUp(int rc);
    std::unique_ptr<Impl> impl_;
    QString reason_;
};

namespace messages {
QString patternTooComplex();  // a page's failure
}  // namespace messages

}  // namespace verdaks
