#include "engine/run/runpage.h"

#include "engine/files/foldertree.h"
#include "engine/run/runtexts.h"

namespace verdaks {

RunPage::RunPage(MainState& state, RunUi& ui, const RunOrder& press, const RunOptions& options, RunFiles& files)
    : st_(state),
      ui_(ui),
      press_(press),
      options_(options),
      files_(files),
      writesPages_(writesOutput(press.mode) && press.mode != Mode::SiteMap),
      inPlace_(press.mode != Mode::LowercaseFileNames && press.outputFolder == press.sourceFolder) {
    // Each page changed in place counts with its old and its new file.
    if (writesPages_ && inPlace_)
        changedFiles_.reserve(2 * size_t(press.selected.size()));
}

void RunPage::start(const QString& entry) {
    st_.currentFileName = entry;
    st_.sourcePath = press_.sourceFolder + entry;
    st_.outputPath = press_.outputFolder + entry;
    // The output must be writable before it is written. A page that is its
    // own output is made writable by its read (one look-up of the path
    // instead of two); any other output path is made so here.
    sourceIsFile_ = false;
    sourceFacts_.reset();
    if (!inPlace_) {
        const bool own = st_.outputPath == st_.sourcePath;
        files_.makeWritable(st_.outputPath, own ? &sourceIsFile_ : nullptr, own ? &sourceFacts_ : nullptr);
    }
}

bool RunPage::read(bool asText) {
    readFacts_ = {};
    // A run that writes no page (find, site map) needs no facts for a
    // write: one system call less per page.
    if (fileio::Error e = files_.readPage(st_.sourcePath, fileText_, inPlace_,
                                          writesPages_ ? &readFacts_ : nullptr)) {
        fail(QStringLiteral("не удалось прочитать: ") + e.reason);
        return false;
    }
    if (!asText)
        return true;
    // A file the mode would rewrite that is no text, or cannot be written
    // back as it was, is left alone and named in the summary.
    QString reason;
    if (pageText_.take(fileText_, writesPages_, &reason))
        return true;
    notText_ << u'"' + entry() + QStringLiteral("\" - ") + reason;
    return false;
}

std::optional<QByteArrayView> RunPage::readText() {
    if (!read() || fileText_.isEmpty())
        return std::nullopt;
    return QByteArrayView(fileText_);
}

std::optional<PageEncoding> RunPage::givenEncoding() const {
    return pageText_.isUtf16() ? std::optional(PageEncoding::Utf8) : options_.encoding;
}

PageEncoding RunPage::encodingOf(QByteArrayView raw) const {
    const std::optional<PageEncoding> given = givenEncoding();
    return given ? *given : decideEncoding(raw);
}

bool RunPage::changedAlready() const {
    return inPlace_ && readFacts_.id != fileio::FileId{} && changedFiles_.count(readFacts_.id) != 0;
}

bool RunPage::write(std::initializer_list<QByteArrayView> chunks) {
    // A UTF-16 page goes back into UTF-16, with its mark.
    if (pageText_.isUtf16())
        return writeBytes({pageText_.back(chunks)});
    return writeBytes(chunks);
}

bool RunPage::writeBytes(std::initializer_list<QByteArrayView> chunks) {
    if (!makeOutputFolder())
        return false;
    PlannedChange change = plannedChange(PlannedChange::Kind::WriteFile, entry(), st_.outputPath);
    change.bytes = QList<QByteArrayView>(chunks);
    change.readAsFile = inPlace_ && readFacts_.known;
    if (recorder_ && recorder_->wantsEncoding())
        change.encoding = encodingOf(fileText_);  // the page read: a recorder shows it in its encoding
    // When the page is its own output, its read has just learnt the file's
    // permissions and owner; the write takes them from readFacts instead of
    // looking again.
    fileio::FileId written;
    bool refused = false;
    if (fileio::Error e = files_.write(change, chunks, &readFacts_, inPlace_ ? &written : nullptr, &refused)) {
        fail((refused ? QStringLiteral("не изменён: ") : QStringLiteral("не удалось записать: ")) + e.reason);
        return false;
    }
    if (inPlace_) {
        changedFiles_.insert(readFacts_.id);
        if (written != fileio::FileId{})
            changedFiles_.insert(written);
    }
    return true;
}

bool RunPage::makeOutputFolder() {
    const QString relative = fileio::folderPart(entry());
    if (relative.isEmpty() || press_.outputFolder == press_.sourceFolder)
        return true;
    if (fileio::Error e = files_.makeFolders(press_.sourceFolder, press_.outputFolder, relative, entry())) {
        fail(QStringLiteral("не удалось создать папку \"") + relative.chopped(1) + QStringLiteral("\": ") +
             e.reason);
        return false;
    }
    return true;
}

fileio::Error RunPage::writeOther(const QString& path, QByteArrayView bytes) {
    PlannedChange change = plannedChange(PlannedChange::Kind::WriteFile, QString(), path);
    change.bytes = {bytes};
    bool refused = false;
    return files_.write(change, {bytes}, nullptr, nullptr, &refused);
}

fileio::Error RunPage::removeOther(const QString& path) {
    return files_.remove(plannedChange(PlannedChange::Kind::RemoveFile, QString(), path));
}

void RunPage::fail(const QString& fileName, const QString& reason) {
    failures_.append({fileName, reason});
    ui_.fileFailed(fileName, reason);
}

void RunPage::noteLoss(PageEncoding e) {
    const FileFailure f{entry(), messages::lossText(encodingName(e)), true};
    failures_.append(f);
    ui_.fileFailed(f.fileName, f.reason);
}

void RunPage::reportFailures() {
    if (!failures_.isEmpty())
        ui_.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                        messages::failuresText(failures_, press_.mode == Mode::FindText));
}

}  // namespace verdaks
