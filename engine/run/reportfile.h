#pragma once
// The report file of the save button: the shown result list, saved on the
// Desktop under a name made from the date and time, and the message that
// tells the user where it went (or why it did not).

#include "engine/files/filelist.h"
#include "engine/run/batchrun.h"

#include <QDateTime>
#include <QString>

namespace verdaks {

// DD_MM_20YY_hhmmss.txt from one reading of the clock.
QString reportFileName(const QDateTime& when);

// The Desktop folder joined with the name; empty when the folder is unknown.
QString reportFilePath(const QString& desktopFolder, const QDateTime& when);

// The list a save writes: File2(mode) while it is visible, else File3(mode).
const FileList& shownResultList(const FileListSet& lists, Mode mode, bool file2Visible);

struct ReportOutcome {
    bool saved = false;
    MessageIcon icon = MessageIcon::Information;
    QString title;
    QString text;
};

// Writes heading and the selected entries of the shown list to the report
// file (replacing one of the same name). The outcome is the message to show: the file's name when it was
// saved, otherwise the path and the reason, so a failed save never looks done.
ReportOutcome saveReport(const QString& heading, const FileList& shownList, const QString& desktopFolder,
                         const QDateTime& now);

// The same on the user's Desktop with the local clock.
ReportOutcome saveReport(const QString& heading, const FileList& shownList);

}  // namespace verdaks
