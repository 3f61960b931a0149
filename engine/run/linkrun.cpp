// Lower-case links: each page's links to the site's files in lower case.

#include "engine/files/fileio.h"
#include "engine/run/runoperation.h"
#include "engine/text/links.h"

namespace verdaks {

namespace {

class LinkOperation final : public RunOperation {
public:
    // The page counts where a link changed; it is written unless its output
    // already holds exactly the new bytes.
    Step page(RunPage& page) override {
        if (!page.read() || page.changedAlready())
            return Step::NotCounted;
        const QByteArray& text = page.bytes();
        QByteArray& result = page.result();
        const auto& rewrite = page.options().rewriteLinks;
        const bool lowered = rewrite ? rewrite(page.entry(), text, result, page.givenEncoding())
                                     : lowercaseLinksInFile(text, result, page.givenEncoding());
        bool same = false;
        if (page.outputPath() == page.sourcePath()) {
            same = text == result;
        } else {
            QByteArray existing;  // none there, or unreadable: written
            same = !fileio::readWholeFile(page.outputPath(), existing) &&
                   existing == (page.isUtf16() ? page.backInUtf16({result}) : QByteArrayView(result));
        }
        if (!same && !page.write({QByteArrayView(result)}))
            return Step::NotCounted;
        return lowered ? Step::Counted : Step::NotCounted;
    }
};

}  // namespace

std::unique_ptr<RunOperation> linkOperation(RunPage&) { return std::make_unique<LinkOperation>(); }

}  // namespace verdaks
