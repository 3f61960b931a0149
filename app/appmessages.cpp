/*
 * Builds the title and text of each message the main window shows, with CR LF line breaks in the
 * texts. Paths are shown cleaned and with native separators, and folder errors name their reason.
 * shortened cuts a long message to its first lines and hands the whole text back as details.
 */
#include "app/appmessages.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace verdaks::appmessages {

namespace {
// A text of more than 20 lines shows its first 15 plus a summary line, so a shortened message has
// 16 lines.
constexpr int kMaxShownLines = 20;
constexpr int kShownWhenLong = 15;

// The settings path carries a doubled separator; the user sees the plain one.
QString readablePath(const QString& path) { return QDir::toNativeSeparators(QDir::cleanPath(path)); }
}  // namespace

Text startupPathNotFound() {
    return {u"  Оповещение системы безопасности Windows"_s,
            u"Для работы с программой Вам \r\nнеобходимы права администратора"_s};
}

Text recentFolderVanished() {
    return {u" Ошибка выбора папки"_s, u"Выбранная папка не существует. Попробуйте выбрать её вручную"_s};
}

Text settingsNotSaved(const QString& path, const QString& reason) {
    return {u"  Ошибка сохранения настроек"_s, u"Настройки программы не удаётся сохранить в файле\r\n\""_s +
                                                   readablePath(path) + u"\"\r\n\r\nПричина: "_s + reason};
}

Text settingsDamaged(const QString& path, const QString& what) {
    return {u"  Ошибка чтения настроек"_s, u"Файл настроек \""_s + readablePath(path) + u"\" повреждён: "_s +
                                               what + u".\r\n\r\nЧасть сохранённых настроек не загружена."_s};
}

// None, Other and any value outside the enum fall through to the general reason.
QString listErrorReason(ListError error) {
    switch (error) {
    case ListError::NotFound: return u"папка не найдена"_s;
    case ListError::NotAFolder: return u"это не папка"_s;
    case ListError::AccessDenied: return u"нет доступа к папке"_s;
    case ListError::Other:
    case ListError::None: break;
    }
    return u"папка недоступна"_s;
}

Text folderUnreadable(const QString& folder, ListError error, const QString& consequence) {
    return {u" Ошибка чтения папки"_s, u"Не удаётся прочитать папку \""_s + folder + u"\": "_s +
                                           listErrorReason(error) + u".\r\n\r\n"_s + consequence};
}

QString sourceNotChanged() { return u"Исходная папка осталась прежней."_s; }

QString listsEmpty() { return u"Списки файлов пусты. Выберите другую исходную папку."_s; }

QString shortened(const QString& text, QString* details) {
    // Only CR LF counts as a line break here; a text with lone LFs counts as one line.
    const QStringList lines = text.split(u"\r\n"_s);
    if (lines.size() <= kMaxShownLines) {
        details->clear();
        return text;
    }
    *details = text;
    QStringList shown = lines.mid(0, kShownWhenLong);
    shown << u"... и ещё строк: "_s + QString::number(lines.size() - kShownWhenLong) +
                 u" (весь список - в подробностях)"_s;
    return shown.join(u"\r\n"_s);
}

}  // namespace verdaks::appmessages
