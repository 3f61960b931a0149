/*
 * Builds the report's file name and path from one clock reading, writes the shown list's report
 * there, and words the message for the user. saveReport joins the Desktop folder with the name,
 * encodes the list through reportBytes, writes it, and fills in a ReportOutcome. The two-argument
 * saveReport supplies the platform's Desktop folder and the current local time.
 */
#include "engine/run/reportfile.h"

#include "engine/files/fileio.h"
#include "engine/files/platform.h"
#include "engine/run/report.h"

#include <QDir>

namespace verdaks {

namespace {

// Pads with zeros to at least two digits, so 7 gives "07"; a larger value keeps all its digits.
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString reportTitle() { return QStringLiteral("  Сохранение файла"); }

}  // namespace

QString reportFileName(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    // The time part runs hour, minute and second without separators: 9:05:07 gives "090507".
    return twoDigits(d.day()) + u'_' + twoDigits(d.month()) + QStringLiteral("_20") +
           twoDigits(d.year() % 100) + u'_' + twoDigits(t.hour()) + twoDigits(t.minute()) +
           twoDigits(t.second()) + QStringLiteral(".txt");
}

// An empty folder gives an empty path, which saveReport treats as a failure before writing
// anything.
QString reportFilePath(const QString& desktopFolder, const QDateTime& when) {
    if (desktopFolder.isEmpty())
        return {};
    // The separator comes from the platform, so a folder path that ends with it gets no second
    // one.
    const QChar sep = platform::separator();
    // A root folder already ends with its separator.
    if (desktopFolder.endsWith(sep))
        return desktopFolder + reportFileName(when);
    return desktopFolder + sep + reportFileName(when);
}

const FileList& shownResultList(const FileListSet& lists, Mode mode, bool file2Visible) {
    // Both sets are indexed by mode; the visible view decides which set.
    return file2Visible ? lists.file2[mode] : lists.file3[mode];
}

ReportOutcome saveReport(const QString& heading, const FileList& shownList, const QString& desktopFolder,
                         const QDateTime& now) {
    ReportOutcome out;
    // Every outcome, whether success or failure, carries the same title.
    out.title = reportTitle();
    const QString path = reportFilePath(desktopFolder, now);
    if (path.isEmpty()) {
        // Joining the name to an empty folder would write into the root.
        out.icon = MessageIcon::Error;
        out.text = QStringLiteral("Отчёт не сохранён: не удалось найти папку Рабочего стола.");
        return out;
    }
    const QByteArray bytes = reportBytes(heading, shownList);
    // The path and the error's reason both go into the message, so the user sees where the write
    // failed and why.
    if (fileio::Error e = fileio::writeFileOrStream(path, {QByteArrayView(bytes)})) {
        out.icon = MessageIcon::Error;
        out.text = QStringLiteral("Не удалось сохранить отчёт в файл\r\n") + path +
                   QStringLiteral("\r\n\r\nПричина: ") + e.reason + u'.';
        return out;
    }
    out.saved = true;
    out.icon = MessageIcon::Information;
    // Where there is no Desktop folder the report went to the home folder:
    // the message says so rather than send the user looking for it.
    const bool home = desktopFolder == QDir::toNativeSeparators(QDir::homePath());
    out.text = (home ? QStringLiteral("Отчёт сохранён в домашней папке под именем  \r\n\r\n")
                     : QStringLiteral("Отчёт сохранён на Рабочем столе под именем  \r\n\r\n")) +
               QString(18, u' ') + reportFileName(now);
    return out;
}

ReportOutcome saveReport(const QString& heading, const FileList& shownList) {
    // The clock is read once here, so the name written and the name in the message always agree.
    return saveReport(heading, shownList, platform::specialFolderPath(0), QDateTime::currentDateTime());
}

}  // namespace verdaks
