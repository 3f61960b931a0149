#include "engine/run/report.h"

#include "engine/files/filename.h"
#include "engine/state/modetexts.h"
#include "engine/text/cp1251.h"
#include "engine/text/linediff.h"

namespace verdaks {

QString resultHeading(Mode mode, bool mainView) {
    const ModeTexts& texts = modeTexts(mode);
    return toQString((mainView ? texts.main : texts.other).heading);
}

QByteArray reportBytes(const QString& heading, const FileList& list) {
    QByteArray out = cp1251::encode(heading) + "\r\n";
    for (int i = 0; i < list.count(); ++i) {
        if (list.isSelected(i)) {
            // A line end in a name would break the report's lines, and a
            // control character drive the terminal it is printed on: both
            // are shown as --diff shows them, which the code page writes "?".
            out += cp1251::encode(linediff::printable(filename::shown(list.entry(i))));
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace verdaks
