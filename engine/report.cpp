#include "engine/report.h"

#include "engine/cp1251.h"
#include "engine/modetexts.h"

namespace verdaks {

QString resultHeading(Mode mode, bool mainView) {
    const ModeTexts& texts = modeTexts(mode);
    return toQString((mainView ? texts.main : texts.other).heading);
}

QByteArray reportBytes(const QString& heading, const FileList& list) {
    QByteArray out = cp1251::encode(heading) + "\r\n";
    for (int i = 0; i < list.count(); ++i) {
        if (list.isSelected(i)) {
            out += cp1251::encode(list.entry(i));
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace verdaks
