// The site map: each selected page's entry collected on its page, the map
// written after the last one (sitemap.html, urllist.txt or sitemap.xml).

#include "engine/files/filelist.h"
#include "engine/files/filename.h"
#include "engine/maps/sitemap.h"
#include "engine/maps/sitemapentries.h"
#include "engine/maps/sitemapxml.h"
#include "engine/run/runoperation.h"
#include "engine/run/runtexts.h"

#include <QDateTime>

namespace verdaks {

namespace {

class MapOperation final : public RunOperation {
public:
    explicit MapOperation(RunPage& page) : run_(page), press_(page.press()) {}

    // sitemap.xml needs an address that makes every page's address valid.
    std::optional<RunEnd> check() override {
        if (press_.siteMapFormat != sitemapxml::kFormat)
            return std::nullopt;
        QString problem;
        const std::optional<QByteArray> encoded = sitemapxml::checkedAddress(press_.siteAddress, &problem);
        if (!encoded) {
            run_.ui().showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                                  sitemapxml::addressErrorText(press_.siteAddress, problem));
            return RunEnd::BadSiteAddress;
        }
        xmlMap_.emplace(*encoded, sitemapxml::runLimits());
        return std::nullopt;
    }

    // A page counts where it has no usable title (the page map's summary
    // names those).
    Step page(RunPage& page) override {
        if (xmlMap_)
            return xmlPage(page);
        const std::optional<QByteArrayView> raw = page.readText();
        if (!raw)
            return Step::NotCounted;
        if (page.entry().contains(u'\r') || page.entry().contains(u'\n')) {
            page.fail(QStringLiteral("не включён в карту сайта: в имени файла есть перевод строки"));
            return Step::NotCounted;
        }
        const PageEncoding encoding = page.encodingOf(*raw);
        entries_.count(encoding);
        if (press_.siteMapFormat != 0) {
            entries_.add(page.entry(), {}, encoding, false);
            return Step::NotCounted;
        }
        // The title is taken from the file's bytes as they are: the reading
        // rule would go over the whole page for a title near its beginning.
        QByteArray title;
        switch (findTitleInFile(*raw, title)) {
        case TitleStatus::Skip: return Step::NotCounted;
        case TitleStatus::Unclosed:
            run_.ui().showMessage(MessageIcon::Error, messages::titleErrorTitle(),
                                  messages::titleErrorText(page.entry()));
            return Step::StopRun;
        case TitleStatus::Missing:
        case TitleStatus::Found: break;
        }
        const bool usable = !title.isEmpty();
        entries_.add(page.entry(), title, encoding, usable);
        return usable ? Step::NotCounted : Step::Counted;
    }

    std::optional<RunEnd> finish(const FileList& file1, bool stopped) override {
        // A map of some pages would pass for the whole site.
        if (stopped) {
            run_.ui().showMessage(MessageIcon::Warning, messages::summaryTitle(), messages::mapStoppedText());
            run_.reportFailures();
            return RunEnd::MapStopped;
        }
        if (xmlMap_)
            return finishXmlMap(file1.count());
        if (!writePageMap()) {
            run_.reportFailures();
            return RunEnd::MapNotWritten;
        }
        return std::nullopt;  // the summary names the map
    }

private:
    // Only the page's name and time go into sitemap.xml.
    Step xmlPage(RunPage& page) {
        if (!page.read(false))
            return Step::NotCounted;
        if (page.bytes().isEmpty()) {
            ++leftOut_.empty;
            return Step::NotCounted;
        }
        // Any name can be escaped: the map is UTF-8 and its addresses ASCII.
        if (!xmlMap_->add(filename::shown(page.entry()), sitemapxml::modifiedUtc(page.sourcePath())))
            ++leftOut_.tooLong;
        return Step::NotCounted;
    }

    bool writePageMap() {
        const bool html = press_.siteMapFormat == 0;
        QString& path = run_.state().outputPath;
        path = press_.outputFolder + (html ? QStringLiteral("sitemap.html") : QStringLiteral("urllist.txt"));
        const QByteArray bytes = entries_.bytes(html, press_.siteMapHeader, press_.siteMapFooter,
                                                press_.siteAddress);
        if (fileio::Error e = run_.writeOther(path, bytes)) {
            run_.ui().showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                                  messages::mapNotWrittenText(path, e.reason));
            return false;
        }
        return true;
    }

    RunEnd finishXmlMap(int n) {
        const int s = run_.state().selectedCount;
        const int pages = xmlMap_->pages();
        leftOut_.unread = s - pages - leftOut_.empty - leftOut_.tooLong;
        if (pages == 0) {
            run_.ui().showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                                  sitemapxml::nothingToMapText(s, leftOut_));
            run_.reportFailures();
            return RunEnd::NothingToMap;
        }
        const sitemapxml::Written map = sitemapxml::writeMap(
            press_.outputFolder, *xmlMap_, QDateTime::currentDateTimeUtc(),
            [this](const QString& path, QByteArrayView bytes) { return run_.writeOther(path, bytes); },
            [this](const QString& path) { return run_.removeOther(path); },
            [this](const QString& path, const fileio::Error& e) {
                run_.fail(path, QStringLiteral("часть прежней карты не удалена: ") + e.reason);
            });
        run_.state().outputPath = map.mapPath;
        if (map.error) {
            run_.ui().showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                                  messages::mapNotWrittenText(map.mapPath, map.error.reason));
            run_.reportFailures();
            return RunEnd::MapNotWritten;
        }
        run_.ui().showMessage(MessageIcon::Information, messages::summaryTitle(),
                              sitemapxml::summaryText(map, n, s, pages, leftOut_));
        run_.reportFailures();
        return RunEnd::Summary;
    }

    RunPage& run_;
    const RunOrder& press_;
    SiteMapEntries entries_;
    std::optional<sitemapxml::Builder> xmlMap_;  // set in a run that writes sitemap.xml
    sitemapxml::LeftOut leftOut_;
};

}  // namespace

std::unique_ptr<RunOperation> mapOperation(RunPage& page) { return std::make_unique<MapOperation>(page); }

}  // namespace verdaks
