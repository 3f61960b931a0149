// What both paths of the file operations share: the Russian reasons and the
// tests' fault hook.

#include "engine/files/fileio.h"
#include "engine/files/fileio_faults.h"
#include "engine/files/fileio_internal.h"

#include <cerrno>

namespace verdaks::fileio {
namespace {

// Empty until setFaultHook is called; a single hook is shared by the whole process.
FaultHook& faultHook() {
    static FaultHook hook;
    return hook;
}

}  // namespace

// Returns the hook's code for this operation and path. With no hook it returns 0, which callers
// read as no injected error.
int injected(const char* op, const QString& path) {
    const FaultHook& hook = faultHook();
    return hook ? hook(op, path) : 0;
}

// Because the code is kept as given, fail(0) gives an Error that converts to false, with an empty
// reason.
Error fail(int code) { return Error{code, describe(code)}; }

// Passing an empty function turns injection off, since injected then tests the hook as false.
void setFaultHook(FaultHook hook) { faultHook() = std::move(hook); }

// The program's own codes are negative, so they never meet a positive errno value. Some errno
// values share one text, such as EACCES with EPERM.
QString describe(int code) {
    switch (code) {
    case 0: return {};
    case kClash: return QStringLiteral("файл с таким именем уже есть в выходной папке");
    case kNotRegular: return QStringLiteral("это не обычный файл (устройство, канал или сокет)");
    case kOutside: return QStringLiteral("это ссылка на файл вне обрабатываемой папки");
    case kOwnerNotKept:
        return QStringLiteral("не удаётся сохранить владельца и группу файла (нужны права владельца)");
    case kAttributesNotKept:
        return QStringLiteral("не удаётся сохранить права доступа (ACL) и атрибуты файла");
    case kNoReader: return QStringLiteral("из канала никто не читает");
    case kNotConfined:
        return QStringLiteral("путь ведёт за пределы папки обработки (папка на пути заменена ссылкой)");
    case kFolderLink: return QStringLiteral("папка на пути к файлу заменена ссылкой или файлом");
    case kLinkNotFollowed:
        return QStringLiteral("это ссылка, а в этой сборке программы файлы через ссылки не записываются");
    case ENOENT: return QStringLiteral("файл или папка не найдены");
    case ENOTDIR: return QStringLiteral("папка не найдена");
    case EISDIR: return QStringLiteral("это папка, а не файл");
    case EACCES:
    case EPERM: return QStringLiteral("нет доступа (недостаточно прав)");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case ENOSPC: return QStringLiteral("на диске нет места");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("превышена дисковая квота");
#endif
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят другой программой");
    case EEXIST: return QStringLiteral("файл с таким именем уже существует");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case EFBIG:
    case ENOMEM: return QStringLiteral("файл слишком велик");
    case EINVAL: return QStringLiteral("недопустимое имя файла");
    // Any other code is shown with its number, so 42 becomes "системная ошибка 42".
    default: return QStringLiteral("системная ошибка %1").arg(code);
    }
}

}  // namespace verdaks::fileio
