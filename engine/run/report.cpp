#include "engine/run/report.h"

#include "engine/files/filename.h"
#include "engine/state/modetexts.h"
#include "engine/text/cp1251.h"

namespace verdaks {

QString resultHeading(Mode mode, bool mainView) {
    const ModeTexts& texts = modeTexts(mode);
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
