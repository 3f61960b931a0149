#include "engine/report.h"

#include "engine/cp1251.h"

namespace verdaks {

QString resultHeading(Mode mode, bool mainView) {
    switch (mode) {
    case Mode::FindText:
        return mainView ? QStringLiteral("Текст найден в следующих файлах")
                        : QStringLiteral("Текст не найден в следующих файлах");
    case Mode::SiteMap:
        return mainView ? QStringLiteral("Файлы, не содержащие <title>")
                        : QStringLiteral("Файлы, содержащие <title>");
    case Mode::ReplaceText:
    case Mode::InsertAtStart:
    case Mode::InsertAtEnd:
    case Mode::DeleteText:
    case Mode::LowercaseFileNames:
    case Mode::LowercaseLinks:
    case Mode::ChangeCase:
        break;
    }
    return mainView ? QStringLiteral("Список изменённых файлов")
                    : QStringLiteral("Список неизменённых файлов");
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
