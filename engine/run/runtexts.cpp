/*
 * Builds the run's user-facing texts from counts and file lists: message titles, a summary per
 * mode with the icon it picks, the list of files that failed, and short notices for a stopped,
 * unstarted or out-of-date run. Lines are joined with CRLF. Counts pass through num, so each
 * non-negative count gets one leading blank. summaryText picks one of three private builders by
 * mode, and failuresText groups failures by whether the file was still written.
 */
#include "engine/run/runtexts.h"

#include "engine/files/filename.h"

#include <QStringList>

namespace verdaks::messages {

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

// Selected minus changed is the count left undone. For example n=20, s=8, c=5 gives lines with 20,
// 8, 5 and 3.
QStringList namesSummary(int n, int s, int c) {
    return {QStringLiteral("Всего файлов в папке -") + num(n), QStringLiteral("из них выбрано - ") + num(s),
            QStringLiteral("изменено файлов - ") + num(c), QStringLiteral("не обработано - ") + num(s - c)};
}

QStringList mapSummary(int n, int s, int c, int siteMapFormat, const QString& outputPath) {
    QStringList lines = {QStringLiteral("Карта сайта создана в файле \"") + filename::shown(outputPath) + u'"',
                         QStringLiteral("   всего файлов в папке - ") + num(n)};
    // Format 0 reports the selected pages and, through c, the pages lacking a title tag. Any other
    // format reports s as the number of pages in the map and does not use c.
    if (siteMapFormat == 0)
        lines << QStringLiteral("   из них выбрано - ") + num(s)
              << QStringLiteral("   не содержат <title> - ") + num(c);
    else
        lines << QStringLiteral("   карта создана из ") + num(s) + QStringLiteral(" файлов");
    return lines;
}

// A search names the files the text was found in; the other modes, the
// files they changed.
QStringList countedSummary(bool find, int n, int s, int c, bool reportHint, MessageIcon* icon,
                           const NotSearched& notSearched = {}) {
    const QString counted = find ? QStringLiteral("текст найден в - ") : QStringLiteral("изменено файлов - ");
    // When every selected file was counted, a short all-done text is returned and the icon stays
    // Information, as summaryText set it. In this branch the first line of a non-find run has no
    // blank after the dash, so num's own blank is the only one.
    if (c == s)
        return {
            (find ? QStringLiteral("Всего файлов в папке - ") : QStringLiteral("Всего файлов в папке -")) +
                num(n),
            QStringLiteral("из них выбрано - ") + num(s),
            counted + num(c),
            QString(),
            QStringLiteral("Во всех выбранных файлах"),
            find ? QStringLiteral("был найден указанный текст") : QStringLiteral("были проведены изменения")};
    *icon = MessageIcon::Warning;
    // Pages a find gave up on are taken out of the not-found count. For example s=10, c=6, g=1
    // gives 3 not found and an extra line of 1 not searched. Other modes never subtract anything.
    const int g = find ? notSearched.count : 0;
    QStringList lines = {
        QStringLiteral("Всего файлов в папке - ") + num(n), QStringLiteral("из них выбрано - ") + num(s),
        counted + num(c),
        (find ? QStringLiteral("текст не найден в - ") : QStringLiteral("не обработано - ")) + num(s - c - g)};
    // The bracketed reason depends only on whether why is empty; the text of why itself never
    // appears in the summary.
    if (g > 0)
        lines << QStringLiteral("не просмотрено - ") + num(g) +
                     (notSearched.why.isEmpty() ? QStringLiteral(" (выражение слишком сложное)")
                                                : QStringLiteral(" (выражение не удалось применить)"));
    // The pointer to the per-file report is added only in the not-all-counted branch.
    if (reportHint)
        lines << QString() << QStringLiteral("Пофайловый отчёт можно ")
              << QStringLiteral("просмотреть в правом окне ") << QStringLiteral("программы");
    return lines;
}

}  // namespace

// Every call starts at Information, and only countedSummary raises it to Warning. The names and
// map summaries end with a line end; the counted summaries do not.
QString summaryText(Mode mode, int n, int s, int c, int siteMapFormat, const QString& outputPath,
                    MessageIcon* icon, bool reportHint, const NotSearched& notSearched) {
    *icon = MessageIcon::Information;
    const QString lineEnd = QStringLiteral("\r\n");
    switch (mode) {
    case Mode::LowercaseFileNames: return namesSummary(n, s, c).join(lineEnd) + lineEnd;
    case Mode::SiteMap: return mapSummary(n, s, c, siteMapFormat, outputPath).join(lineEnd) + lineEnd;
    case Mode::FindText: return countedSummary(true, n, s, c, reportHint, icon, notSearched).join(lineEnd);
    case Mode::ReplaceText:
    case Mode::InsertAtStart:
    case Mode::InsertAtEnd:
    case Mode::DeleteText:
    case Mode::LowercaseLinks:
    // These text modes leave the switch and get the changed-files summary.
    case Mode::ChangeCase: break;
    }
    return countedSummary(false, n, s, c, reportHint, icon).join(lineEnd);
}

QString failuresText(const QList<FileFailure>& failures, bool find) {
    QStringList lines;
    // Two passes: first the failures that left the file unchanged, then files written with loss.
    // Each group gets its own header with a blank line after it, and a blank line separates the
    // groups. For example, two unchanged and one lossy give: header, blank, two names, blank,
    // header, blank, one name.
    for (const bool written : {false, true}) {
        QStringList names;
        for (const FileFailure& f : failures)
            if (f.written == written)
                names << u'"' + filename::shown(f.fileName) + QStringLiteral("\" - ") + f.reason;
        if (names.isEmpty())
            continue;
        if (!lines.isEmpty())
            lines << QString();
        // find changes only the header of the unchanged group, since a find writes nothing.
        if (!written && find)
            lines << QStringLiteral("Не удалось просмотреть файлов -") + num(int(names.size())) + u':';
        else if (!written)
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

// Starts with two line ends so it can be appended straight onto a summary.
QString stoppedText(int notLookedAt) {
    return QStringLiteral("\r\n\r\nОбработка остановлена, не просмотрено файлов - ") + num(notLookedAt);
}

QString mapStoppedText() { return QStringLiteral("Обработка остановлена: карта сайта не создана."); }

QString notStartedText(const QString& reason) {
    return QStringLiteral("Обработка не начата, ни один файл не изменён:\r\n") + reason;
}

QString listOutOfDateText() {
    return QStringLiteral(
        "Список файлов не соответствует исходной папке.\r\n"
        "Обновите список и выберите файлы снова.");
}

QString mapNotWrittenText(const QString& path, const QString& reason) {
    return QStringLiteral("Карта сайта не создана: не удалось записать файл \"") + filename::shown(path) +
           QStringLiteral("\"\r\n") + reason;
}

// The encoding name is read as Latin-1 bytes.
QString lossText(const QByteArray& encodingName) {
    return QStringLiteral("знаки, которых нет в кодировке ") + QString::fromLatin1(encodingName) +
           QStringLiteral(", записаны как \"?\"");
}

}  // namespace verdaks::messages
