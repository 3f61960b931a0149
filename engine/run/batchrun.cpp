#include "engine/run/batchrun.h"

#include "engine/files/fileio.h"
#include "engine/files/filename.h"
#include "engine/files/foldertree.h"
#include "engine/maps/sitemap.h"
#include "engine/maps/sitemapxml.h"
#include "engine/text/caseconvert.h"
#include "engine/text/links.h"
#include "engine/text/pattern.h"
#include "engine/text/textkind.h"
#include "engine/text/textops.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <array>
#include <memory>
#include <optional>
#include <unordered_set>

namespace verdaks {

namespace messages {

QString processingErrorTitle() { return QStringLiteral("           Ошибка обработки"); }
QString noTextText() { return QStringLiteral("Вы не ввели текст       "); }
QString noSelectionTitle() { return QStringLiteral("                      Ошибка обработки            "); }
QString noSelectionText() { return QStringLiteral("Не выбран ни один из файлов"); }
QString summaryTitle() { return QStringLiteral("        Результат обработки                          "); }
QString titleErrorTitle() { return QStringLiteral("           Критическая ошибка"); }

QString titleErrorText(const QString& fileName) {
    return QStringLiteral("В файле \"") + filename::shown(fileName) +
           QStringLiteral(
               "\" не найден закрывающий тег </title>\r\n\r\n"
               "Устраните ошибку в тексте файла и повторите создание карты сайта.");
}

namespace {
// A count is written with one blank before it, the place of a sign.
QString num(int v) { return (v < 0 ? QString() : QStringLiteral(" ")) + QString::number(v); }
}  // namespace

QString summaryText(Mode mode, int n, int s, int c, int siteMapFormat, const QString& outputPath,
                    MessageIcon* icon) {
    QStringList lines;
    QString tail;
    *icon = MessageIcon::Information;
    const QStringList reportHint = {QString(), QStringLiteral("Пофайловый отчёт можно "),
                                    QStringLiteral("просмотреть в правом окне "), QStringLiteral("программы")};
    switch (mode) {
    case Mode::LowercaseFileNames:
        lines = {QStringLiteral("Всего файлов в папке -") + num(n),
                 QStringLiteral("из них выбрано - ") + num(s), QStringLiteral("изменено файлов - ") + num(c),
                 QStringLiteral("не обработано - ") + num(s - c)};
        tail = QStringLiteral("\r\n");
        break;
    case Mode::SiteMap:
        lines = {QStringLiteral("Карта сайта создана в файле \"") + filename::shown(outputPath) + u'"',
                 QStringLiteral("   всего файлов в папке - ") + num(n)};
        if (siteMapFormat == 0)
            lines << QStringLiteral("   из них выбрано - ") + num(s)
                  << QStringLiteral("   не содержат <title> - ") + num(c);
        else
            lines << QStringLiteral("   карта создана из ") + num(s) + QStringLiteral(" файлов");
        tail = QStringLiteral("\r\n");
        break;
    case Mode::FindText:
        if (c == s) {
            lines = {QStringLiteral("Всего файлов в папке - ") + num(n),
                     QStringLiteral("из них выбрано - ") + num(s),
                     QStringLiteral("текст найден в - ") + num(c),
                     QString(),
                     QStringLiteral("Во всех выбранных файлах"),
                     QStringLiteral("был найден указанный текст")};
        } else {
            *icon = MessageIcon::Warning;
            lines = QStringList{QStringLiteral("Всего файлов в папке - ") + num(n),
                                QStringLiteral("из них выбрано - ") + num(s),
                                QStringLiteral("текст найден в - ") + num(c),
                                QStringLiteral("текст не найден в - ") + num(s - c)} +
                    reportHint;
        }
        break;
    case Mode::ReplaceText:
    case Mode::InsertAtStart:
    case Mode::InsertAtEnd:
    case Mode::DeleteText:
    case Mode::LowercaseLinks:
    case Mode::ChangeCase:
        if (c == s) {
            lines = {QStringLiteral("Всего файлов в папке -") + num(n),
                     QStringLiteral("из них выбрано - ") + num(s),
                     QStringLiteral("изменено файлов - ") + num(c),
                     QString(),
                     QStringLiteral("Во всех выбранных файлах"),
                     QStringLiteral("были проведены изменения")};
        } else {
            *icon = MessageIcon::Warning;
            lines = QStringList{QStringLiteral("Всего файлов в папке - ") + num(n),
                                QStringLiteral("из них выбрано - ") + num(s),
                                QStringLiteral("изменено файлов - ") + num(c),
                                QStringLiteral("не обработано - ") + num(s - c)} +
                    reportHint;
        }
        break;
    }
    return lines.join(QStringLiteral("\r\n")) + tail;
}

QString failuresText(const QList<FileFailure>& failures) {
    QStringList lines;
    for (const bool written : {false, true}) {
        QStringList names;
        for (const FileFailure& f : failures)
            if (f.written == written)
                names << u'"' + filename::shown(f.fileName) + QStringLiteral("\" - ") + f.reason;
        if (names.isEmpty())
            continue;
        if (!lines.isEmpty())
            lines << QString();
        if (!written)
            lines << QStringLiteral("Не удалось обработать файлов -") + num(int(names.size())) +
                         QStringLiteral(". Эти файлы не изменены:");
        else
            lines << QStringLiteral("Записано с потерей знаков файлов -") + num(int(names.size())) +
                         QStringLiteral(":");
        lines << QString();
        lines += names;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString stoppedText(int notLookedAt) {
    return QStringLiteral("\r\n\r\nОбработка остановлена, не просмотрено файлов - ") + num(notLookedAt);
}

QString mapStoppedText() { return QStringLiteral("Обработка остановлена: карта сайта не создана."); }

QString notStartedText(const QString& reason) {
    return QStringLiteral("Обработка не начата, ни один файл не изменён:\r\n") + reason;
}

}  // namespace messages

void pressProcessButton(MainState& state, RunUi& ui, const QString& text1, const QString& text2) {
    state.findText = text1;
    state.replacementText = text2;
    state.changedCount = 0;
    ui.showProgress();
}

namespace {

// The names a dry run would have taken and freed by its renames, over the
// disk as it is: a rename is refused where a real one would meet a clash.
class DryNames {
public:
    // What a real rename of from to to would fail with (a clash, or nothing
    // at from), as far as names can tell. made: the output folders (relative
    // to outputRoot) a dry run has "made".
    fileio::Error check(const QString& from, const QString& to, const QSet<QString>& made,
                        const QString& outputRoot) const {
        if (!exists(from, made, outputRoot))
            return {ENOENT, fileio::describe(ENOENT)};
        if (taken_.contains(to))
            return {fileio::kClash, fileio::describe(fileio::kClash)};
        const std::optional<fileio::FileId> there = fileio::entryId(to);
        if (freed_.contains(to) || !there)
            return {};
        // The same file under another letter case, where the file system
        // ignores case, is no clash unless the folder has an entry of that
        // very name.
        if (there == fileio::entryId(from) && !fileio::listedExactly(to))
            return {};
        return {fileio::kClash, fileio::describe(fileio::kClash)};
    }
    void move(const QString& from, const QString& to) {
        taken_.remove(from);
        freed_.insert(from);
        freed_.remove(to);
        taken_.insert(to);
    }

private:
    bool exists(const QString& path, const QSet<QString>& made, const QString& outputRoot) const {
        if (taken_.contains(path))
            return true;
        if (freed_.contains(path))
            return false;
        if (path.startsWith(outputRoot) && made.contains(path.mid(outputRoot.size()) + u'/'))
            return true;
        return fileio::entryId(path).has_value();
    }

    QSet<QString> taken_;
    QSet<QString> freed_;
};

PlannedChange planned(PlannedChange::Kind kind, const QString& entry, const QString& path,
                      const QString& newPath = QString()) {
    PlannedChange change;
    change.kind = kind;
    change.entry = entry;
    change.path = path;
    change.newPath = newPath;
    return change;
}

class Run {
public:
    Run(MainState& s, FileListSet& l, RunUi& u, const RunOrder& p, const RunOptions& o)
        : st(s), lists(l), ui(u), press(p), options(o), mode(p.mode) {}

    RunResult perform() {
        RunResult result;
        result.end = body();
        if (recording)
            options.recorder->end(stopped);
        result.failures = failures;
        result.stopped = stopped;
        ui.closeProgress();  // the common end
        return result;
    }

private:
    RunEnd body() {
        // The text to look for must not be empty.
        if (needsText(mode)) {
            if (mode != Mode::ReplaceText)
                st.findText = st.replacementText;
            if (st.findText.isEmpty()) {
                ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(), messages::noTextText());
                return RunEnd::NoText;
            }
        }
        if (!makePattern())
            return RunEnd::BadPattern;
        // sitemap.xml needs an address that makes every page's address valid.
        if (mode == Mode::SiteMap && press.siteMapFormat == sitemapxml::kFormat && !checkXmlAddress())
            return RunEnd::BadSiteAddress;
        // A run works only on the files that the list showed at the press.
        if (lists.file1.folder() != press.sourceFolder || lists.file1.entries() != press.entries) {
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                           QStringLiteral("Список файлов не соответствует исходной папке.\r\n"
                                          "Обновите список и выберите файлы снова."));
            return RunEnd::ListOutOfDate;
        }
        // Point the result lists at the source folder and mark.
        st.remainingCount = 0;
        st.selectedCount = 0;
        lists.pointResultListsAt(press.sourceFolder);
        FileList& file1 = lists.file1;
        FileList& counted = lists.file2[mode];
        FileList& others = lists.file3[mode];
        const int count = file1.count();
        // The files selected at the press, whatever was clicked since.
        if (!selectionOfPress(file1)) {
            file1.clearSelection();
            for (const int i : press.selected)
                file1.setSelected(i, true);
        }
        counted.setRangeSelected(0, count - 1, false);
        for (const int i : press.selected) {
            ++st.remainingCount;
            others.setSelected(i, true);
        }
        st.selectedCount = st.remainingCount;
        if (st.selectedCount == 0) {
            ui.showMessage(MessageIcon::Error, messages::noSelectionTitle(), messages::noSelectionText());
            return RunEnd::NoSelection;
        }
        prepareTexts();
        if (writesOutput(mode) && options.recorder) {
            if (fileio::Error e = options.recorder->begin(press)) {
                ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                               messages::notStartedText(e.reason));
                return RunEnd::NotStarted;
            }
            recording = true;
        }
        const fileio::FolderScope folders(press.sourceFolder, press.outputFolder);
        // What a run killed in the middle of a write left behind goes now,
        // before this run writes into the same folder (the source folder's
        // listing already tells whether there is anything to look at).
        if (writesOutput(mode) && !dry() && (press.outputFolder != press.sourceFolder || file1.leftoversSeen()))
            removeStaleTemporaries(file1);
        // Every selected file, in list order.
        for (const int i : press.selected) {
            if (ui.stopRequested()) {
                stopped = true;
                break;
            }
            --st.remainingCount;
            ui.updateProgress(st.selectedCount - st.remainingCount, st.selectedCount, st.remainingCount);
            st.currentFileName = file1.entry(i);
            st.sourcePath = press.sourceFolder + st.currentFileName;
            st.outputPath = press.outputFolder + st.currentFileName;
            // The output must be writable before it is written. A page that is
            // its own output is made writable by its read (one look-up of the
            // path instead of two); any other output path is made so here.
            inPlace = mode != Mode::LowercaseFileNames && press.outputFolder == press.sourceFolder;
            readClears = inPlace && !dry();
            sourceIsFile = false;
            if (!inPlace && !dry())
                fileio::clearReadOnly(st.outputPath, st.outputPath == st.sourcePath ? &sourceIsFile : nullptr);
            const Step step = processFile();
            if (step == Step::StopRun)
                return RunEnd::TitleError;
            if (step == Step::Counted) {
                ++st.changedCount;
                counted.setSelected(i, true);
                others.setSelected(i, false);
            }
        }
        // A map of some pages would pass for the whole site.
        if (stopped && mode == Mode::SiteMap) {
            ui.showMessage(MessageIcon::Warning, messages::summaryTitle(), messages::mapStoppedText());
            reportFailures();
            return RunEnd::MapStopped;
        }
        // Folders after their files, the deepest first: a file's path holds
        // until it has been renamed. A stopped run leaves every folder as it is.
        if (mode == Mode::LowercaseFileNames && !stopped)
            lowerFolderNames(file1);
        // The end of the run.
        if (xmlMap)
            return finishXmlMap(file1.count());
        if (mode == Mode::SiteMap && !writeSiteMap()) {
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                           QStringLiteral("Карта сайта не создана: не удалось записать файл \"") +
                               filename::shown(st.outputPath) + QStringLiteral("\"\r\n") + mapError);
            reportFailures();
            return RunEnd::MapNotWritten;
        }
        MessageIcon icon;
        QString text = messages::summaryText(mode, file1.count(), st.selectedCount, st.changedCount,
                                             press.siteMapFormat, st.outputPath, &icon);
        if (stopped) {
            // The files not looked at count as "не обработано" and keep that mark.
            text += messages::stoppedText(st.remainingCount);
            icon = MessageIcon::Warning;
        }
        if (!notText.isEmpty())
            text += messages::notTextText(notText);
        ui.showMessage(icon, messages::summaryTitle(), text);
        reportFailures();
        // The new names show in every list, and no marks are left.
        if (mode == Mode::LowercaseFileNames && !dry())
            lists.rereadAll(press.sourceFolder);
        return RunEnd::Summary;
    }

    enum class Step { NotCounted, Counted, StopRun };

    // A text matched by a tick is compiled before any file is looked at;
    // one that does not compile stops the run with the place of its fault.
    bool makePattern() {
        if (!takesMatchRule(mode) || press.matchRule.exact())
            return true;
        QString fault;
        pattern = TextPattern::make(st.findText, st.replacementText, press.matchRule,
                                    mode == Mode::ReplaceText, &fault);
        if (!pattern)
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(), fault);
        return pattern != nullptr;
    }

    // Replace, delete and find by a pattern, on the page's text as the
    // reading rule gives it; a search that gives up fails this page only.
    Step patternInPage(QByteArrayView raw) {
        const auto outcome = [this](TextPattern::Outcome o) {
            if (o == TextPattern::Outcome::Fault)
                fail(pattern->reason());
            return o == TextPattern::Outcome::Found;
        };
        if (mode == Mode::FindText) {
            // A literal text without a line break is found in the bytes as
            // they are, as the exact search finds it; the encoding is decided
            // only where the pattern asks.
            const QByteArrayView text = pattern->spansLines() ? *applyReadingRule(raw, ruleScratch) : raw;
            return outcome(pattern->find(text, [&] { return encodingOf(raw); })) ? Step::Counted
                                                                                 : Step::NotCounted;
        }
        const PageEncoding encoding = encodingOf(raw);
        bool lossy = false;
        if (!outcome(pattern->replace(*applyReadingRule(raw, ruleScratch), encoding,
                                      isHtmlFileName(st.currentFileName), resultText, &lossy)))
            return Step::NotCounted;
        return written(write({QByteArrayView(resultText)}), lossy, encoding);
    }

    void prepareTexts() {
        // Texts of ASCII alone are the same bytes in every page's encoding.
        const bool inserts = mode == Mode::ReplaceText || mode == Mode::InsertAtStart ||
                             mode == Mode::InsertAtEnd;
        encodingMatters = !isAscii(st.findText) || (inserts && !isAscii(st.replacementText));
        texts = {};
        if (mode == Mode::SiteMap) {
            mapEntries.clear();
            encodingCounts = {};
        }
    }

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

    const Texts& textsFor(PageEncoding e) {
        Texts& t = texts[size_t(e)];
        if (!t.ready) {
            t.ready = true;
            t.needle = encodeExactly(st.findText, e);
            t.needleSpansLines = t.needle && holdsLineBreak(*t.needle);
            t.insertion[0] = encodePage(st.replacementText, e, Missing::Question, &t.insertionLossy[0]);
            t.insertion[1] = encodePage(st.replacementText, e, Missing::Reference);
        }
        return t;
    }

    PageEncoding encodingOf(QByteArrayView raw) const {
        const std::optional<PageEncoding> given = givenEncoding();
        return given ? *given : decideEncoding(raw);
    }
    // A UTF-16 page is worked on as UTF-8, whatever encoding the run was given.
    std::optional<PageEncoding> givenEncoding() const {
        return pageText.isUtf16() ? std::optional(PageEncoding::Utf8) : options.encoding;
    }

    // The texts for this page: in its encoding where that matters.
    const Texts& textsForPage(QByteArrayView raw, PageEncoding* encoding) {
        *encoding = encodingMatters ? encodingOf(raw) : PageEncoding::Windows1251;
        return textsFor(*encoding);
    }

    // A file written with "?" for characters its encoding lacks is named.
    void noteLoss(PageEncoding e) {
        const FileFailure f{st.currentFileName,
                            QStringLiteral("знаки, которых нет в кодировке ") +
                                QString::fromLatin1(encodingName(e)) + QStringLiteral(", записаны как \"?\""),
                            true};
        failures.append(f);
        ui.fileFailed(f.fileName, f.reason);
    }

    Step written(bool ok, bool lossy, PageEncoding e) {
        if (!ok)
            return Step::NotCounted;
        if (lossy)
            noteLoss(e);
        return Step::Counted;
    }

    void fail(const QString& reason) {
        failures.append({st.currentFileName, reason});
        ui.fileFailed(st.currentFileName, reason);
    }

    bool readSource() {
        readFacts = {};
        // A run that writes no page (find, site map) needs no facts for a
        // write: one system call less per page.
        fileio::ReadFacts* facts = writesOutput(mode) && mode != Mode::SiteMap ? &readFacts : nullptr;
        if (fileio::Error e = readClears ? fileio::readWholeFileMakingWritable(st.sourcePath, fileText, facts)
                                         : fileio::readWholeFile(st.sourcePath, fileText,
                                                                 inPlace ? &readFacts.id : nullptr)) {
            fail(QStringLiteral("не удалось прочитать: ") + e.reason);
            return false;
        }
        return takeText();
    }

    // The page just read as the operations take it (see textkind.h): a file
    // the mode would rewrite that is no text, or cannot be written back as
    // it was, is left alone and named in the summary.
    bool takeText() {
        if (xmlMap)
            return true;  // only its name and time go into the map
        const bool rewrites = mode != Mode::FindText && mode != Mode::SiteMap;
        QString reason;
        if (pageText.take(fileText, rewrites, &reason))
            return true;
        notText << u'"' + st.currentFileName + QStringLiteral("\" - ") + reason;
        return false;
    }

    // The output's folder of the file in hand exists (a tree copied into
    // another folder is made as it goes).
    bool makeOutputFolder() {
        const QString relative = fileio::folderPart(st.currentFileName);
        if (relative.isEmpty() || press.outputFolder == press.sourceFolder)
            return true;
        const fileio::FolderHooks hooks{
            [this](const QString& path) {
                return tell(planned(PlannedChange::Kind::MakeFolder, st.currentFileName, path));
            },
            [this](const QString& path) {
                if (recording)
                    options.recorder->after(planned(PlannedChange::Kind::MakeFolder, st.currentFileName, path));
            },
            dry()};
        if (fileio::Error e = fileio::makeOutputFolders(press.sourceFolder, press.outputFolder, relative,
                                                        madeFolders, &hooks)) {
            fail(QStringLiteral("не удалось создать папку \"") + relative.chopped(1) +
                 QStringLiteral("\": ") + e.reason);
            return false;
        }
        return true;
    }

    // In every folder the selected files of File1 lie in.
    void removeStaleTemporaries(const FileList& file1) {
        QSet<QString> folders;
        for (int i = 0; i < file1.count(); ++i)
            if (file1.isSelected(i))
                folders.insert(fileio::folderPart(file1.entry(i)));
        for (const QString& f : folders)
            fileio::removeStaleTemporaries(press.outputFolder + f);
    }

    // Lowers the names of the folders that hold selected files, and of their
    // parents; a folder whose lower-case name another file or folder has
    // keeps its name and is told as a failure.
    void lowerFolderNames(const FileList& file1) {
        QSet<QString> folders;
        for (int i = 0; i < file1.count(); ++i) {
            if (!file1.isSelected(i))
                continue;
            for (QString f = fileio::folderPart(file1.entry(i)); !f.isEmpty() && !folders.contains(f);
                 f = fileio::folderPart(f.chopped(1)))
                folders.insert(f);
        }
        QStringList order(folders.begin(), folders.end());
        std::sort(order.begin(), order.end(), [](const QString& a, const QString& b) {
            const qsizetype da = a.count(u'/'), db = b.count(u'/');
            return da != db ? da > db : a < b;
        });
        for (const QString& f : order) {
            const QString path = f.chopped(1);
            const qsizetype slash = path.lastIndexOf(u'/');
            const QString name = path.mid(slash + 1);
            const QString lower = filename::lowered(name);
            if (lower == name)
                continue;
            st.currentFileName = path;
            const QString from = press.outputFolder + path;
            const PlannedChange change = planned(PlannedChange::Kind::RenameFolder, path, from,
                                                 from.left(from.size() - name.size()) + lower);
            if (fileio::Error e = renameTold(
                    change, [&] { return fileio::renameFolderNoReplace(change.path, lower); })) {
                if (e.code == ENOENT && press.outputFolder != press.sourceFolder)
                    continue;  // no file of it moved into the output folder
                if (e.code == fileio::kClash)
                    fail(QStringLiteral("папка не переименована: \"") + filename::shown(lower) +
                         QStringLiteral("\" уже есть в той же папке"));
                else
                    fail(QStringLiteral("папка не переименована: ") + e.reason);
            }
        }
    }

    // A rename of a file or folder, told to the recorder first. A dry run
    // finds the clash a real one would meet before it tells, so that it
    // names only what a real run renames.
    template <typename Rename>
    fileio::Error renameTold(const PlannedChange& change, Rename rename) {
        if (dry()) {
            if (fileio::Error e = dryNames.check(change.path, change.newPath, madeFolders, press.outputFolder))
                return e;
            if (fileio::Error e = tell(change))
                return e;
            dryNames.move(change.path, change.newPath);
            return {};
        }
        if (fileio::Error e = tell(change))
            return e;
        if (fileio::Error e = rename())
            return e;
        if (recording)
            options.recorder->after(change);
        return {};
    }

    // Whether the page just read in place is a file this run has changed
    // already under another name (a link, a second hard link): one run
    // changes one file once, and the other names are neither counted nor
    // failures.
    bool changedAlready() const {
        return inPlace && readFacts.id != fileio::FileId{} && changedFiles.count(readFacts.id) != 0;
    }

    bool dry() const { return options.dryRun; }

    // Tells the recorder of a change before it is made; its refusal is the
    // file's failure.
    fileio::Error tell(const PlannedChange& change) {
        return recording ? options.recorder->before(change) : fileio::Error{};
    }

    bool write(std::initializer_list<QByteArrayView> chunks) {
        // A UTF-16 page goes back into UTF-16, with its mark.
        if (pageText.isUtf16())
            return writeBytes({pageText.back(chunks)});
        return writeBytes(chunks);
    }

    bool writeBytes(std::initializer_list<QByteArrayView> chunks) {
        if (!makeOutputFolder())
            return false;
        PlannedChange change = planned(PlannedChange::Kind::WriteFile, st.currentFileName, st.outputPath);
        change.bytes = QList<QByteArrayView>(chunks);
        if (recording && options.recorder->wantsEncoding())
            change.encoding = encodingOf(fileText);  // the page read: a recorder shows it in its encoding
        if (fileio::Error e = tell(change)) {
            fail(QStringLiteral("не изменён: ") + e.reason);
            return false;
        }
        if (dry()) {
            if (inPlace)
                changedFiles.insert(readFacts.id);
            return true;
        }
        // When the page is its own output, its read has just learnt the
        // file's permissions and owner; the write takes them from readFacts
        // instead of looking again.
        fileio::FileId written;
        if (fileio::Error e = fileio::writeFileSafely(st.outputPath, chunks, &readFacts,
                                                      readClears ? &written : nullptr)) {
            fail(QStringLiteral("не удалось записать: ") + e.reason);
            return false;
        }
        if (readClears) {
            changedFiles.insert(readFacts.id);
            changedFiles.insert(written);
        }
        if (recording)
            options.recorder->after(change);
        return true;
    }

    // A file the run writes that is not a page (a site map), told to the
    // recorder like a page.
    fileio::Error writeOther(const QString& path, QByteArrayView bytes) {
        PlannedChange change = planned(PlannedChange::Kind::WriteFile, QString(), path);
        change.bytes = {bytes};
        if (fileio::Error e = tell(change))
            return e;
        if (dry())
            return {};
        if (fileio::Error e = fileio::writeFileSafely(path, {bytes}))
            return e;
        if (recording)
            options.recorder->after(change);
        return {};
    }

    // A file the run removes that is not a page (a stale part of a site
    // map), told to the recorder first.
    fileio::Error removeOther(const QString& path) {
        const PlannedChange change = planned(PlannedChange::Kind::RemoveFile, QString(), path);
        if (fileio::Error e = tell(change))
            return e;
        if (dry())
            return {};
        if (fileio::Error e = fileio::removeFile(path))
            return e;
        if (recording)
            options.recorder->after(change);
        return {};
    }

    Step processFile() {
        switch (mode) {
        case Mode::ReplaceText:
        case Mode::DeleteText: return replaceInPage();
        case Mode::InsertAtStart:
        case Mode::InsertAtEnd: return insertIntoPage();
        case Mode::FindText: return findInPage();
        case Mode::LowercaseFileNames: return renameFile();
        case Mode::LowercaseLinks: return lowerLinks();
        case Mode::SiteMap: return collectMapLine();
        case Mode::ChangeCase: break;  // no run
        }
        return Step::NotCounted;
    }

    // The page's bytes; nothing when it cannot be read or is empty (an
    // empty file has no line at all).
    std::optional<QByteArrayView> readPage() {
        if (!readSource())
            return std::nullopt;
        if (fileText.isEmpty()) {
            if (xmlMap)
                ++xmlLeftOut.empty;
            return std::nullopt;
        }
        return QByteArrayView(fileText);
    }

    Step replaceInPage() {
        const std::optional<QByteArrayView> raw = readPage();
        if (!raw || changedAlready())
            return Step::NotCounted;
        if (pattern)
            return patternInPage(*raw);
        PageEncoding encoding;
        const Texts& t = textsForPage(*raw, &encoding);
        if (!t.needle)
            return Step::NotCounted;
        if (!t.needleSpansLines && findBytes(*raw, *t.needle) < 0)
            return Step::NotCounted;
        const bool html = isHtmlFileName(st.currentFileName);
        const QByteArrayView text = *applyReadingRule(*raw, ruleScratch);
        const bool replacing = mode == Mode::ReplaceText;
        const QByteArrayView replacement = replacing ? QByteArrayView(t.insertion[html]) : QByteArrayView();
        if (!replaceAll(text, *t.needle, replacement, resultText))
            return Step::NotCounted;
        return written(write({QByteArrayView(resultText)}), replacing && t.insertionLossy[html], encoding);
    }

    Step insertIntoPage() {
        const std::optional<QByteArrayView> raw = readPage();
        if (!raw || changedAlready())
            return Step::NotCounted;
        PageEncoding encoding;
        const Texts& t = textsForPage(*raw, &encoding);
        const bool html = isHtmlFileName(st.currentFileName);
        const QByteArrayView insertion(t.insertion[html]);
        const bool lossy = t.insertionLossy[html];
        QByteArrayView text = *applyReadingRule(*raw, ruleScratch);
        if (mode == Mode::InsertAtEnd)
            return written(write({text, insertion}), lossy, encoding);
        // A byte order mark stays in front.
        const bool bom = startsWithUtf8Bom(text) &&
                         (!options.encoding || *options.encoding == PageEncoding::Utf8);
        const QByteArrayView mark = bom ? text.first(3) : QByteArrayView();
        if (bom)
            text = text.sliced(3);
        return written(write({mark, insertion, text}), lossy, encoding);
    }

    Step findInPage() {
        const std::optional<QByteArrayView> raw = readPage();
        if (!raw)
            return Step::NotCounted;
        if (pattern)
            return patternInPage(*raw);
        PageEncoding encoding;
        const Texts& t = textsForPage(*raw, &encoding);
        if (!t.needle)
            return Step::NotCounted;
        const QByteArrayView text = t.needleSpansLines ? *applyReadingRule(*raw, ruleScratch) : *raw;
        return findBytes(text, *t.needle) >= 0 ? Step::Counted : Step::NotCounted;
    }

    Step renameFile() {
        // Only the file's own name: its folders follow when all files are done.
        const QString folder = fileio::folderPart(st.currentFileName);
        const QString name = st.currentFileName.mid(folder.size());
        const QString lower = filename::lowered(name);
        if (lower == name)
            return Step::NotCounted;
        if (!makeOutputFolder())
            return Step::NotCounted;
        const PlannedChange change = planned(PlannedChange::Kind::MoveFile, st.currentFileName, st.sourcePath,
                                             press.outputFolder + folder + lower);
        if (fileio::Error e = renameTold(
                change, [&] { return fileio::moveFileNoReplace(change.path, change.newPath, sourceIsFile); })) {
            if (e.code == fileio::kClash)
                fail(QStringLiteral("не переименован: файл \"") + filename::shown(lower) +
                     QStringLiteral("\" уже есть в выходной папке"));
            else
                fail(QStringLiteral("не переименован: ") + e.reason);
            return Step::NotCounted;
        }
        return Step::Counted;
    }

    Step lowerLinks() {
        if (!readSource() || changedAlready())
            return Step::NotCounted;
        const bool lowered = options.rewriteLinks
                                 ? options.rewriteLinks(st.currentFileName, fileText, resultText)
                                 : lowercaseLinksInFile(fileText, resultText, givenEncoding());
        // Nothing to write where the target already holds exactly these bytes.
        bool same = false;
        if (st.outputPath == st.sourcePath) {
            same = fileText == resultText;
        } else {
            QByteArray existing;  // none there, or unreadable: written
            same = !fileio::readWholeFile(st.outputPath, existing) &&
                   existing == (pageText.isUtf16() ? pageText.back({resultText}) : QByteArrayView(resultText));
        }
        if (!same && !write({QByteArrayView(resultText)}))
            return Step::NotCounted;
        return lowered ? Step::Counted : Step::NotCounted;
    }

    Step collectMapLine() {
        const std::optional<QByteArrayView> raw = readPage();
        if (!raw)
            return Step::NotCounted;
        if (xmlMap) {
            // Any name can be escaped: the map is UTF-8 and its addresses ASCII.
            if (!xmlMap->add(filename::shown(st.currentFileName), sitemapxml::modifiedUtc(st.sourcePath)))
                ++xmlLeftOut.tooLong;
            return Step::NotCounted;
        }
        if (st.currentFileName.contains(u'\r') || st.currentFileName.contains(u'\n')) {
            fail(QStringLiteral("не включён в карту сайта: в имени файла есть перевод строки"));
            return Step::NotCounted;
        }
        // Every page counts towards the map's encoding.
        const PageEncoding encoding = encodingOf(*raw);
        ++encodingCounts[size_t(encoding)];
        if (press.siteMapFormat != 0) {
            mapEntries.append({st.currentFileName, {}, encoding, false});
            return Step::NotCounted;
        }
        // The title is taken from the file's bytes as they are: the reading
        // rule would go over the whole page for a title near its beginning.
        QByteArray title;
        switch (findTitleInFile(*raw, title)) {
        case TitleStatus::Skip: return Step::NotCounted;
        case TitleStatus::Unclosed:
            ui.showMessage(MessageIcon::Error, messages::titleErrorTitle(),
                           messages::titleErrorText(st.currentFileName));
            return Step::StopRun;
        case TitleStatus::Missing:
        case TitleStatus::Found: break;
        }
        const bool usable = !title.isEmpty();
        mapEntries.append({st.currentFileName, title, encoding, usable});
        return usable ? Step::NotCounted : Step::Counted;
    }

    // The map's encoding: the one its header declares, else the one most of
    // its pages have (Windows-1251 on a tie with it, as before).
    PageEncoding mapEncoding(const QString& header, bool* declared) const {
        *declared = false;
        if (std::optional<PageEncoding> e = declaredEncoding(header.toUtf8())) {
            *declared = true;
            return *e;
        }
        PageEncoding best = PageEncoding::Windows1251;
        for (int e = 0; e < kPageEncodingCount; ++e)
            if (encodingCounts[size_t(e)] > encodingCounts[size_t(best)])
                best = PageEncoding(e);
        return best;
    }

    // A file name as the map holds it: its own bytes where the map's
    // encoding has its characters, else a percent-escaped UTF-8 link.
    static QByteArray mapName(const QString& entry, PageEncoding e) {
        const QString name = filename::shown(entry);
        if (std::optional<QByteArray> exact = encodeExactly(name, e))
            return *exact;
        return name.toUtf8().toPercentEncoding("/!$&'()*+,;=:@~");
    }

    bool writeSiteMap() {
        const bool html = press.siteMapFormat == 0;
        bool declared = false;
        const PageEncoding e = mapEncoding(html ? press.siteMapHeader : QString(), &declared);
        const Missing missing = html ? Missing::Reference : Missing::Question;
        const QByteArray address = encodePage(press.siteAddress, e, missing);
        QByteArray mapLines;
        for (const MapEntry& m : mapEntries) {
            const QByteArray name = mapName(m.fileName, e);
            if (!html) {
                mapLines += address + name + "\r\n";
                continue;
            }
            QByteArray title;
            if (!m.usable)
                title = encodePage(filename::shown(m.fileName), e, Missing::Reference);
            else if (m.encoding == e)
                title = m.title;
            else
                title = encodePage(decodePage(m.title, m.encoding), e, Missing::Reference);
            mapLines += siteMapLine(address, name, title);
        }
        QByteArray head, foot;
        if (html) {
            head = encodePage(press.siteMapHeader, e, Missing::Reference);
            foot = encodePage(press.siteMapFooter, e, Missing::Reference);
            // A map in another encoding than the sites of old says which.
            if (!declared && e != PageEncoding::Windows1251) {
                const qsizetype at = head.toLower().indexOf("<head>");
                if (at >= 0)
                    head.insert(at + 6, "<meta charset=\"" + encodingName(e) + "\">");
            }
            st.outputPath = press.outputFolder + QStringLiteral("sitemap.html");
        } else {
            head = address + "\r\n";
            st.outputPath = press.outputFolder + QStringLiteral("urllist.txt");
        }
        if (fileio::Error err = writeOther(st.outputPath, QByteArray(head + mapLines + foot))) {
            mapError = err.reason;
            return false;
        }
        return true;
    }

    bool checkXmlAddress() {
        QString problem;
        const std::optional<QByteArray> encoded = sitemapxml::checkedAddress(press.siteAddress, &problem);
        if (!encoded) {
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                           sitemapxml::addressErrorText(press.siteAddress, problem));
            return false;
        }
        xmlMap.emplace(*encoded, sitemapxml::runLimits());
        return true;
    }

    RunEnd finishXmlMap(int n) {
        const int s = st.selectedCount;
        const int pages = xmlMap->pages();
        xmlLeftOut.unread = s - pages - xmlLeftOut.empty - xmlLeftOut.tooLong;
        if (pages == 0) {
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                           sitemapxml::nothingToMapText(s, xmlLeftOut));
            reportFailures();
            return RunEnd::NothingToMap;
        }
        const sitemapxml::Written map = sitemapxml::writeMap(
            press.outputFolder, *xmlMap, QDateTime::currentDateTimeUtc(),
            [this](const QString& path, QByteArrayView bytes) { return writeOther(path, bytes); },
            [this](const QString& path) { return removeOther(path); },
            [this](const QString& path, const fileio::Error& e) {
                failures.append({path, QStringLiteral("часть прежней карты не удалена: ") + e.reason});
                ui.fileFailed(path, failures.last().reason);
            });
        st.outputPath = map.mapPath;
        if (map.error) {
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                           QStringLiteral("Карта сайта не создана: не удалось записать файл \"") +
                               filename::shown(st.outputPath) + QStringLiteral("\"\r\n") + map.error.reason);
            reportFailures();
            return RunEnd::MapNotWritten;
        }
        ui.showMessage(MessageIcon::Information, messages::summaryTitle(),
                       sitemapxml::summaryText(map, n, s, pages, xmlLeftOut));
        reportFailures();
        return RunEnd::Summary;
    }

    void reportFailures() {
        if (!failures.isEmpty())
            ui.showMessage(MessageIcon::Error, messages::processingErrorTitle(),
                           messages::failuresText(failures));
    }

    bool selectionOfPress(const FileList& file1) const {
        if (file1.selectedCount() != int(press.selected.size()))
            return false;
        return std::all_of(press.selected.begin(), press.selected.end(),
                           [&](int i) { return file1.isSelected(i); });
    }

    MainState& st;
    FileListSet& lists;
    RunUi& ui;
    const RunOrder& press;  // what the press asked for
    const RunOptions& options;
    const Mode mode;
    bool encodingMatters = false;
    std::array<Texts, kPageEncodingCount> texts;
    // With a tick: the text as a pattern, compiled once for the run.
    std::unique_ptr<TextPattern> pattern;
    bool inPlace = false;     // the page in hand is its own output
    bool readClears = false;  // ... and its read makes it writable
    bool recording = false;   // the recorder began: it is told of every change
    DryNames dryNames;        // the names a dry run has taken and freed
    // The output path is the source's and clearReadOnly found a regular file
    // there, so a rename need not look at it again.
    bool sourceIsFile = false;
    fileio::ReadFacts readFacts;  // of the last read of a page that is its own output
    // The working texts of one file, kept in the page's own bytes (the texts
    // of the run are encoded to each page's encoding instead): exact, and
    // half the memory of a decoded copy. They live as long
    // as the run, so that one allocation serves every file.
    QByteArray fileText;
    QByteArray resultText;
    QByteArray ruleScratch;  // the reading rule's mended copy of a page
    PageText pageText;       // the page in hand: whether it is UTF-16
    QStringList notText;     // the files left alone as no text, with the reason
    struct MapEntry {
        QString fileName;
        QByteArray title;  // in the page's encoding
        PageEncoding encoding;
        bool usable;
    };
    QList<MapEntry> mapEntries;
    std::array<int, kPageEncodingCount> encodingCounts{};
    std::unordered_set<fileio::FileId, fileio::FileIdHash> changedFiles;  // in place: before and after their change
    std::optional<sitemapxml::Builder> xmlMap;  // set in a run that writes sitemap.xml
    sitemapxml::LeftOut xmlLeftOut;
    QString mapError;
    QList<FileFailure> failures;
    QSet<QString> madeFolders;  // output folders known to exist
    bool stopped = false;
};

}  // namespace

RunOrder orderOfPress(const MainState& state, const FileListSet& lists) {
    RunOrder order;
    order.mode = state.currentMode;
    order.sourceFolder = state.sourceFolder;
    order.outputFolder = state.outputFolder;
    order.siteAddress = state.siteAddress;
    order.siteMapFormat = state.siteMapFormat;
    order.siteMapHeader = state.firstTextByMode[Mode::SiteMap];
    order.siteMapFooter = state.secondTextByMode[Mode::SiteMap];
    order.matchRule = state.matchRule;
    const FileList& file1 = lists.file1;
    order.entries = file1.entries();
    order.selected.reserve(file1.selectedCount());
    for (int i = 0; i < file1.count(); ++i)
        if (file1.isSelected(i))
            order.selected.append(i);
    return order;
}

RunResult runBatch(MainState& state, FileListSet& lists, RunUi& ui, const RunOrder& order,
                   const RunOptions& options) {
    if (!hasRun(order.mode)) {
        ui.closeProgress();
        return {RunEnd::NoText, {}, false};
    }
    return Run(state, lists, ui, order, options).perform();
}

RunResult runBatch(MainState& state, FileListSet& lists, RunUi& ui, const RunOptions& options) {
    return runBatch(state, lists, ui, orderOfPress(state, lists), options);
}

}  // namespace verdaks
