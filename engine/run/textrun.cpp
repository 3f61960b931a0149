// The text modes of a run: replace, delete, insert at the start or the
// end, and find, each in one function over the page in hand.

#include "engine/run/runoperation.h"
#include "engine/run/runtexts.h"
#include "engine/text/pageencoding.h"
#include "engine/text/pattern.h"
#include "engine/text/textops.h"

#include <array>

namespace verdaks {

namespace {

class TextOperation final : public RunOperation {
public:
    explicit TextOperation(RunPage& page) : run_(page), st_(page.state()), mode_(page.press().mode) {}

    std::optional<RunEnd> check() override {
        // The text to look for must not be empty.
        if (mode_ != Mode::ReplaceText)
            st_.findText = st_.replacementText;
        if (st_.findText.isEmpty()) {
            run_.ui().showMessage(MessageIcon::Error, messages::processingErrorTitle(), messages::noTextText());
            return RunEnd::NoText;
        }
        if (!makePattern())
            return RunEnd::BadPattern;
        // Texts of ASCII alone are the same bytes in every page's encoding.
        const bool inserts = mode_ != Mode::DeleteText && mode_ != Mode::FindText;
        encodingMatters_ = !isAscii(st_.findText) || (inserts && !isAscii(st_.replacementText));
        return std::nullopt;
    }

    Step page(RunPage& page) override {
        switch (mode_) {
        case Mode::ReplaceText:
        case Mode::DeleteText: return replaceInPage(page);
        case Mode::InsertAtStart: return insertAtStart(page);
        case Mode::InsertAtEnd: return insertAtEnd(page);
        case Mode::FindText: return findInPage(page);
        default: return Step::NotCounted;
        }
    }

private:
    // The texts of the run in one encoding, made the first time a page of
    // that encoding comes: the text to look for and the text to put in,
    // the latter for HTML pages (with character references) and for others.
    struct Texts {
        bool ready = false;
        std::optional<QByteArray> needle;
        bool needleSpansLines = false;
        QByteArray insertion[2];
        bool insertionLossy[2] = {false, false};
    };

    // Replace and delete: every occurrence of the text, in the page's text
    // as the reading rule gives it.
    Step replaceInPage(RunPage& page) {
        const std::optional<QByteArrayView> raw = page.readText();
        if (!raw || page.changedAlready())
            return Step::NotCounted;
        if (pattern_)
            return patternInPage(page, *raw);
        PageEncoding encoding;
        const Texts& t = textsForPage(page, *raw, &encoding);
        if (!t.needle)
            return Step::NotCounted;
        if (!t.needleSpansLines && findBytes(*raw, *t.needle) < 0)
            return Step::NotCounted;
        const bool html = isHtmlFileName(page.entry());
        const QByteArrayView text = *applyReadingRule(*raw, page.scratch());
        const bool replacing = mode_ == Mode::ReplaceText;
        const QByteArrayView replacement = replacing ? QByteArrayView(t.insertion[html]) : QByteArrayView();
        if (!replaceAll(text, *t.needle, replacement, page.result()))
            return Step::NotCounted;
        return written(page, page.write({QByteArrayView(page.result())}), replacing && t.insertionLossy[html],
                       encoding);
    }

    // Insert at start: the text before the page's text; a byte order mark
    // stays in front.
    Step insertAtStart(RunPage& page) {
        const std::optional<QByteArrayView> raw = page.readText();
        if (!raw || page.changedAlready())
            return Step::NotCounted;
        PageEncoding encoding;
        const Texts& t = textsForPage(page, *raw, &encoding);
        const bool html = isHtmlFileName(page.entry());
        QByteArrayView text = *applyReadingRule(*raw, page.scratch());
        const std::optional<PageEncoding> given = page.options().encoding;
        const bool bom = startsWithUtf8Bom(text) && (!given || *given == PageEncoding::Utf8);
        const QByteArrayView mark = bom ? text.first(3) : QByteArrayView();
        if (bom)
            text = text.sliced(3);
        return written(page, page.write({mark, QByteArrayView(t.insertion[html]), text}),
                       t.insertionLossy[html], encoding);
    }

    // Insert at end: the text after the page's text.
    Step insertAtEnd(RunPage& page) {
        const std::optional<QByteArrayView> raw = page.readText();
        if (!raw || page.changedAlready())
            return Step::NotCounted;
        PageEncoding encoding;
        const Texts& t = textsForPage(page, *raw, &encoding);
        const bool html = isHtmlFileName(page.entry());
        const QByteArrayView text = *applyReadingRule(*raw, page.scratch());
        return written(page, page.write({text, QByteArrayView(t.insertion[html])}), t.insertionLossy[html],
                       encoding);
    }

    // Find: the page counts where the text is in it; nothing is written.
    Step findInPage(RunPage& page) {
        const std::optional<QByteArrayView> raw = page.readText();
        if (!raw)
            return Step::NotCounted;
        if (pattern_)
            return patternInPage(page, *raw);
        PageEncoding encoding;
        const Texts& t = textsForPage(page, *raw, &encoding);
        if (!t.needle)
            return Step::NotCounted;
        const QByteArrayView text = t.needleSpansLines ? *applyReadingRule(*raw, page.scratch()) : *raw;
        return findBytes(text, *t.needle) >= 0 ? Step::Counted : Step::NotCounted;
    }

    // A text matched by a tick is compiled before any file is looked at;
    // one that does not compile stops the run with the place of its fault.
    bool makePattern() {
        const RunOrder& press = run_.press();
        if (!takesMatchRule(mode_) || press.matchRule.exact())
            return true;
        QString fault;
        pattern_ = TextPattern::make(st_.findText, st_.replacementText, press.matchRule,
                                     mode_ == Mode::ReplaceText, &fault);
        if (!pattern_) {
            run_.ui().showMessage(MessageIcon::Error, messages::processingErrorTitle(), fault);
            return false;
        }
        RunUi& ui = run_.ui();
        pattern_->setStop([&ui] { return ui.stopPending(); });
        return true;
    }

    // Replace, delete and find by a pattern, on the page's text as the
    // reading rule gives it; a search that gives up fails this page only.
    Step patternInPage(RunPage& page, QByteArrayView raw) {
        using O = TextPattern::Outcome;
        if (mode_ == Mode::FindText) {
            // A literal text without a line break is found in the bytes as
            // they are, as the exact search finds it; the encoding is decided
            // only where the pattern asks.
            const QByteArrayView text = pattern_->spansLines() ? *applyReadingRule(raw, page.scratch()) : raw;
            switch (pattern_->find(text, [&] { return page.encodingOf(raw); })) {
            case O::Found: return Step::Counted;
            case O::None: return Step::NotCounted;
            case O::Stopped: return Step::Stopped;
            case O::Fault: break;
            }
            page.fail(pattern_->reason());
            return Step::NotSearched;
        }
        const PageEncoding encoding = page.encodingOf(raw);
        bool lossy = false;
        switch (pattern_->replace(*applyReadingRule(raw, page.scratch()), encoding,
                                  isHtmlFileName(page.entry()), page.result(), &lossy)) {
        case O::Found: break;
        case O::None: return Step::NotCounted;
        case O::Stopped: return Step::Stopped;
        case O::Fault: page.fail(pattern_->reason()); return Step::NotCounted;
        }
        return written(page, page.write({QByteArrayView(page.result())}), lossy, encoding);
    }

    static Step written(RunPage& page, bool ok, bool lossy, PageEncoding e) {
        if (!ok)
            return Step::NotCounted;
        if (lossy)
            page.noteLoss(e);
        return Step::Counted;
    }

    // The texts for this page: in its encoding where that matters.
    const Texts& textsForPage(const RunPage& page, QByteArrayView raw, PageEncoding* encoding) {
        *encoding = encodingMatters_ ? page.encodingOf(raw) : PageEncoding::Windows1251;
        Texts& t = texts_[size_t(*encoding)];
        if (!t.ready) {
            t.ready = true;
            t.needle = encodeExactly(st_.findText, *encoding);
            t.needleSpansLines = t.needle && holdsLineBreak(*t.needle);
            t.insertion[0] = encodePage(st_.replacementText, *encoding, Missing::Question,
                                        &t.insertionLossy[0]);
            t.insertion[1] = encodePage(st_.replacementText, *encoding, Missing::Reference);
        }
        return t;
    }

    RunPage& run_;
    MainState& st_;
    const Mode mode_;
    bool encodingMatters_ = false;
    std::array<Texts, kPageEncodingCount> texts_;
    // With a tick: the text as a pattern, compiled once for the run.
    std::unique_ptr<TextPattern> pattern_;
};

}  // namespace

std::unique_ptr<RunOperation> textOperation(RunPage& page) { return std::make_unique<TextOperation>(page); }

}  // namespace verdaks
