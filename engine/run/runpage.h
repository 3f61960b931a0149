#pragma once
// The page in hand of a run, and what an operation of the run may do with
// it: read it, write its new bytes, name it as a failure. Every change goes
// through the run's file operations (runfiles.h), real or dry alike.

#include "engine/files/fileio.h"
#include "engine/run/batchrun.h"
#include "engine/run/runfiles.h"
#include "engine/text/pageencoding.h"
#include "engine/text/textkind.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <unordered_set>

namespace verdaks {

class RunPage {
public:
    RunPage(MainState& state, RunUi& ui, const RunOrder& press, const RunOptions& options, RunFiles& files);

    MainState& state() { return st_; }
    RunUi& ui() { return ui_; }
    const RunOrder& press() const { return press_; }
    const RunOptions& options() const { return options_; }
    RunFiles& files() { return files_; }
    // Each change from now on is told to recorder (it began).
    void record(RunRecorder* recorder) {
        recorder_ = recorder;
        files_.record(recorder);
    }

    // Takes the File1 entry as the page in hand and makes its output
    // writable where that is not the page itself.
    void start(const QString& entry);
    const QString& entry() const { return st_.currentFileName; }
    const QString& sourcePath() const { return st_.sourcePath; }
    const QString& outputPath() const { return st_.outputPath; }
    // The page in hand is its own output.
    bool inPlace() const { return inPlace_; }
    // A regular file is known to be at the source path (it is its own output
    // and was made writable).
    bool sourceIsFile() const { return sourceIsFile_; }
    // What was found at the source path when it was made writable (its own
    // output), where the disk was looked at.
    const std::optional<fileio::EntryFacts>& sourceFacts() const { return sourceFacts_; }

    // Reads the page; false (it is named) when it cannot be read or, asText,
    // when it is no text the mode can take (see textkind.h).
    bool read(bool asText = true);
    // The page read as text; nothing when it cannot be read or is empty (an
    // empty file has no line at all).
    std::optional<QByteArrayView> readText();
    QByteArray& bytes() { return fileText_; }
    // The new bytes of the page, the buffer kept over the run.
    QByteArray& result() { return resultText_; }
    // The reading rule's mended copy of a page, the buffer kept over the run.
    QByteArray& scratch() { return ruleScratch_; }
    // A UTF-16 page is worked on as UTF-8, whatever encoding the run was given.
    bool isUtf16() const { return pageText_.isUtf16(); }
    QByteArrayView backInUtf16(std::initializer_list<QByteArrayView> chunks) {
        return pageText_.back(chunks);
    }
    std::optional<PageEncoding> givenEncoding() const;
    PageEncoding encodingOf(QByteArrayView raw) const;
    // Whether the page just read in place is a file this run has changed
    // already under another name (a link, a second hard link): one run
    // changes one file once, and the other names are neither counted nor
    // failures.
    bool changedAlready() const;

    // Writes the page's new bytes to its output (back into UTF-16 where it
    // was); false, the page named, when that fails.
    bool write(std::initializer_list<QByteArrayView> chunks);
    // The output's folder of the page in hand exists (a tree copied into
    // another folder is made as it goes).
    bool makeOutputFolder();
    // A file the run writes or removes that is not a page (a site map).
    fileio::Error writeOther(const QString& path, QByteArrayView bytes);
    fileio::Error removeOther(const QString& path);

    // The page in hand (or another file) could not be done.
    void fail(const QString& reason) { fail(entry(), reason); }
    void fail(const QString& fileName, const QString& reason);
    // A page written with "?" for characters its encoding lacks is named.
    void noteLoss(PageEncoding e);
    const QList<FileFailure>& failures() const { return failures_; }
    const QStringList& notText() const { return notText_; }
    // The failures in a message of their own, if any.
    void reportFailures();

private:
    bool writeBytes(std::initializer_list<QByteArrayView> chunks);

    MainState& st_;
    RunUi& ui_;
    const RunOrder& press_;
    const RunOptions& options_;
    RunFiles& files_;
    const bool writesPages_;  // the mode rewrites pages
    RunRecorder* recorder_ = nullptr;
    const bool inPlace_;  // every page is its own output (not lower-case names)
    bool sourceIsFile_ = false;
    std::optional<fileio::EntryFacts> sourceFacts_;
    fileio::ReadFacts readFacts_;  // of the last read of a page that is its own output
    // The working texts of one file, kept in the page's own bytes (the texts
    // of the run are encoded to each page's encoding instead): exact, and
    // half the memory of a decoded copy. They live as long as the run, so
    // that one allocation serves every file.
    QByteArray fileText_;
    QByteArray resultText_;
    QByteArray ruleScratch_;
    PageText pageText_;  // the page in hand: whether it is UTF-16
    std::unordered_set<fileio::FileId, fileio::FileIdHash> changedFiles_;  // in place: before and after their change
    QList<FileFailure> failures_;
    QStringList notText_;  // the files left alone as no text, with the reason
};

}  // namespace verdaks
