/*
 * Builds the text report of a result list in Windows-1251: the heading, then the shown name of
 * each selected entry, each line ended with CR LF.
 */
#include "engine/report.h"

#include "engine/cp1251.h"
#include "engine/filename.h"
#include "engine/modetexts.h"

namespace verdaks {

QString resultHeading(Mode mode, bool mainView) {
    const ModeTexts& texts = modeTexts(mode);
    // mainView picks the heading of the main result list, or else the heading of the other one.
    return toQString((mainView ? texts.main : texts.other).heading);
}

QByteArray reportBytes(const QString& heading, const FileList& list) {
    QByteArray out = cp1251::encode(heading) + "\r\n";
    for (int i = 0; i < list.count(); ++i) {
        if (list.isSelected(i)) {
            // A line end in a name would break the report's lines.
            QByteArray name = cp1251::encode(filename::shown(list.entry(i)));
            name.replace('\r', '?').replace('\n', '?');
            out += name;
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace verdaks
