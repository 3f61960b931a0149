#pragma once
// The result views' headings and the report file's content.

#include "engine/files/filelist.h"
#include "engine/state/mode.h"

#include <QByteArray>
#include <QString>

namespace verdaks {

// The heading of a mode's result view: the main view (changed files, files
// with the text, pages without a title) or the other one.
QString resultHeading(Mode mode, bool mainView);

// A report: the heading, then every selected entry of the list in its order;
// Windows-1251 with CR LF after every line.
QByteArray reportBytes(const QString& heading, const FileList& list);

}  // namespace verdaks
