// The undo journal's texts: the lines of the list of runs, the questions
// before an undo and its summary.

#include "engine/journal/undojournal.h"

#include "engine/journal/undojournal_internal.h"

#include "engine/run/batchrun.h"

#include <QDir>

namespace verdaks::undo {

using namespace detail;

// The subject is the text a press worked with: the first text for a replacement, the second for
// inserting or deleting, and an empty subject for any other mode.
RunSubject subjectOfPress(int mode, const QString& text1, const QString& text2) {
    switch (mode) {
    case int(Mode::ReplaceText): return {text1};
    case int(Mode::InsertAtStart):
    case int(Mode::InsertAtEnd):
    case int(Mode::DeleteText): return {text2};
    default: return {};
    }
}

namespace messages {

// Mode -1 is the mode an undo run is recorded with; kCaseFixRun is named alongside the Mode
// values, and any unknown mode gets a generic name.
QString modeName(int mode) {
    switch (mode) {
    case int(Mode::ReplaceText): return QStringLiteral("замена текста");
    case int(Mode::InsertAtStart): return QStringLiteral("вставка в начало");
    case int(Mode::InsertAtEnd): return QStringLiteral("вставка в конец");
    case int(Mode::DeleteText): return QStringLiteral("удаление текста");
    case int(Mode::LowercaseFileNames): return QStringLiteral("строчные буквы в именах файлов");
    case int(Mode::LowercaseLinks): return QStringLiteral("строчные буквы в ссылках");
    case int(Mode::SiteMap): return QStringLiteral("карта сайта");
    case kCaseFixRun: return QStringLiteral("исправление регистра в ссылках");
    case -1: return QStringLiteral("отмена обработки");
    default: return QStringLiteral("обработка");
    }
}

namespace {

// The text on one short line: line breaks and other control characters as
// blanks, a long text cut.
QString shownText(const QString& text) {
    // Only the first 40 characters are looked at, so control characters beyond them never matter;
    // for example "a\r\nb" becomes "a b", because a blank is added only when the output does not
    // already end in one.
    constexpr qsizetype kShown = 40;
    QString out;
    for (const QChar c : text.left(kShown)) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        if (!control)
            out += c;
        else if (!out.endsWith(u' '))
            out += u' ';
    }
    // The ellipsis depends on the full length: a 40-character text is shown whole, while a
    // 41-character one shows 40 characters plus the ellipsis.
    if (text.size() > kShown)
        out += QChar(0x2026);
    return out;
}

}  // namespace

// Used by the questions, the list lines and the summaries alike, so all of them describe a run the
// same way; the subject text and the checked-page count are added only when present.
QString runLine(const RunInfo& run) {
    // To the second, and with what it worked on: runs of one minute differ.
    QString line = modeName(run.mode) + QStringLiteral(" от ") +
                   run.started.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) +
                   QStringLiteral(", файлов - ") + QString::number(run.files);
    if (!run.subject.text.isEmpty())
        line += QStringLiteral(", текст \"") + shownText(run.subject.text) + u'"';
    if (run.subject.checkedPages > 0)
        line += QStringLiteral(", по проверке страниц - ") + QString::number(run.subject.checkedPages);
    return line;
}

QString undoTitle() { return QStringLiteral("           Отмена обработки"); }

namespace {

QString capitalised(QString line) {
    // Run lines begin with a lower-case mode name, so they are capitalised when they open a line
    // of a question; an empty line is returned unchanged.
    if (!line.isEmpty())
        line[0] = line[0].toUpper();
    return line;
}

// What the question adds about a run cut off, or an undo of it cut off.
QString cutOffNote(const RunInfo& run) {
    // A cut-off undo of the run is noted in preference to the run itself being cut off; a run with
    // both gets only the first note.
    if (!run.interruptedUndo.isEmpty())
        return QStringLiteral(
            "\r\n(отмена этой обработки была прервана: она будет завершена, "
            "восстановленное ею останется)");
    if (!run.finished)
        return QStringLiteral("\r\n(обработка была прервана: отменится то, что она успела)");
    return {};
}

const QString kUntouchedNote = QStringLiteral(
    "\r\n\r\nФайлы, изменённые после обработки, останутся как есть.");

// The folder too: of several recent sites, the user sees which one changes.
QString folderLine(const RunInfo& run) {
    return QStringLiteral("\r\nпапка - ") + QDir::toNativeSeparators(run.sourceFolder);
}

}  // namespace

// Parts are joined by CRLF, and the note about files changed since the run always comes last.
QString undoQuestion(const RunInfo& run) {
    return QStringLiteral("Отменить обработку?\r\n\r\n") + capitalised(runLine(run)) + folderLine(run) +
           cutOffNote(run) + kUntouchedNote;
}

// A single run goes to the one-run wording; otherwise the heading carries the count, and only the
// first run's folder is shown for the whole list.
QString undoQuestion(const QList<RunInfo>& runs) {
    if (runs.size() == 1)
        return undoQuestion(runs.first());
    QString text = QStringLiteral("Отменить обработки (%1, от последней)?").arg(runs.size()) +
                   folderLine(runs.first()) + QStringLiteral("\r\n");
    for (const RunInfo& run : runs)
        text += QStringLiteral("\r\n") + capitalised(runLine(run)) + cutOffNote(run);
    return text + kUntouchedNote;
}

namespace {
// "2 ГиБ", "300 МиБ", "4096 байт": as the bound was given.
QString sizeText(qint64 bytes) {
    // The largest binary unit that divides the bound exactly is picked: 2147483648 gives 2 GiB,
    // while 1610612736 (1.5 GiB) gives 1536 MiB; zero and negative values stay in bytes.
    if (bytes > 0 && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 ГиБ").arg(bytes >> 30);
    if (bytes > 0 && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 МиБ").arg(bytes >> 20);
    return QStringLiteral("%1 байт").arg(bytes);
}
}  // namespace

// limits.runs fills %1 and the size text of limits.bytes fills %2.
QString keepRuleText(const Limits& limits) {
    return QStringLiteral(
               "Журнал отмены хранит последние обработки каждой папки, до %1;\r\n"
               "когда в нём больше %2, первыми удаляются самые старые обработки любой папки.")
        .arg(limits.runs)
        .arg(sizeText(limits.bytes));
}

// The markers follow the run line, and a cut-off undo also shows how many files it had already
// restored.
QString listLine(const RunInfo& run) {
    QString line = runLine(run);
    if (!run.finished)
        line += QStringLiteral(" (прервана)");
    if (!run.interruptedUndo.isEmpty())
        line += QStringLiteral(" (отмена прервана, восстановлено - %1; будет завершена)")
                    .arg(run.interruptedUndoFiles);
    return line;
}

QString foreignRunWarning(const QString& folder) {
    return QStringLiteral("Журнал отмены: папка \"") + folder +
           QStringLiteral("\" пропущена: она принадлежит другому пользователю или открыта другим для записи");
}

QString nothingToUndoText() { return QStringLiteral("В этой папке нет обработки, которую можно отменить"); }

QString notStartedText(const fileio::Error& e) { return QStringLiteral("Отмена не начата: ") + e.reason; }

// A single run is wrapped in a one-element list, so both forms produce identical text.
QString undoSummaryText(const RunInfo& run, const UndoOutcome& o, bool* warning) {
    return undoSummaryText(QList<RunInfo>{run}, o, warning);
}

// warning is dereferenced unconditionally, so it must not be null; it is set when any file was
// left alone or the undo stopped.
QString undoSummaryText(const QList<RunInfo>& runs, const UndoOutcome& o, bool* warning) {
    // The heading is chosen in order: a dry run outranks a stop, and otherwise the number of runs
    // picks plural or singular.
    QStringList lines = {o.dryRun ? QStringLiteral("Пробная отмена, ни один файл не изменён:")
                         : o.stopped       ? QStringLiteral("Отмена остановлена:")
                         : runs.size() > 1 ? QStringLiteral("Обработки отменены:")
                                           : QStringLiteral("Обработка отменена:")};
    for (const RunInfo& run : runs)
        lines << runLine(run);
    lines << QString() << QStringLiteral("восстановлено - ") + QString::number(o.restored)
          << QStringLiteral("удалено созданных - ") + QString::number(o.removed)
          << QStringLiteral("оставлено как есть - ") + QString::number(o.leftAlone.size());
    if (o.earlier > 0)
        lines << QStringLiteral("уже восстановлено прерванной отменой - ") + QString::number(o.earlier);
    // notReached counts the completed file records that were not reached before the stop.
    if (o.stopped)
        lines << QStringLiteral("не тронуто - %1 (следующая отмена этой обработки завершит её)").arg(o.notReached);
    if (o.unjournaled)
        lines << QStringLiteral(
            "журнал этой отмены не записан (на диске нет места): её нельзя будет отменить");
    *warning = !o.leftAlone.isEmpty() || o.stopped;
    // Left-alone files follow a blank line, each as its quoted name and then the reason.
    if (!o.leftAlone.isEmpty()) {
        lines << QString() << QStringLiteral("Эти файлы оставлены как есть:") << QString();
        for (const LeftAlone& l : o.leftAlone)
            lines << u'"' + l.name + QStringLiteral("\" - ") + l.reason;
    }
    // Empty entries in the list become blank lines between the CRLF-joined parts.
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace messages

}  // namespace verdaks::undo
