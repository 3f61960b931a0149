/*
 * Keeps every mode's captions and tooltips as constant tables of UTF-16 literals, and modeTexts
 * picks the table for a mode. The helper changing builds each mode whose main list holds the files
 * it changed. All of these share the output folder caption, the process button caption and the
 * changed and unchanged list texts. The search, the site map and the case converter are written
 * out by hand, because their lists or controls differ.
 */
#include "engine/state/modetexts.h"

namespace verdaks {

namespace {

// Captions that several modes share; each table holds these same pointers.
constexpr ModeText kOutput = u"Выходная папка";
constexpr ModeText kProcess = u"Обработать";
constexpr ModeText kInsert = u"Введите вставляемый текст";
constexpr ModeText kExplain = u"Пояснение операции";
constexpr ModeText kInsertTip = u" Введите текст, который надо вставить в текст файла ";
// An empty tip, unlike nullptr, really sets the tooltip, so choosing a mode with it blanks the tip
// that the previous mode left.
constexpr ModeText kNoTip = u"";

// Each ResultCaptions entry holds the heading, the toggle tip and the save tip. The toggle tip
// names the opposite list, because a press of the toggle shows that list.
constexpr ResultCaptions kChanged = {
    u"Список изменённых файлов", u" Показать список неизменённых файлов ",
    u" Сохранить результат (список имён изменённых файлов) в текстовый файл на Рабочий стол "};
constexpr ResultCaptions kUnchanged = {
    u"Список неизменённых файлов", u" Показать список изменённых файлов ",
    u" Сохранить результат (список имён неизменённых файлов) в текстовый файл на Рабочий стол "};
constexpr ResultCaptions kFound = {
    u"Текст найден в следующих файлах", u" Показать список файлов, в которых не был найден текст ",
    u" Сохранить список имён файлов, в которых был найден искомый текст, в текстовый файл на Рабочий стол "};
constexpr ResultCaptions kNotFound = {u"Текст не найден в следующих файлах",
                                      u" Показать список файлов, в которых был найден текст ",
                                      u" Сохранить список имён файлов, в которых не был найден искомый "
                                      u"текст, в текстовый файл на Рабочий стол "};
constexpr ResultCaptions kUntitled = {
    u"Файлы, не содержащие <title>", u" Показать список файлов, содержащих <title> ",
    u" Сохранить список имён файлов, не содержащих <title>, в текстовый файл на Рабочий стол "};
constexpr ResultCaptions kTitled = {
    u"Файлы, содержащие <title>", u" Показать список файлов, не содержащих <title> ",
    u" Сохранить список имён файлов, содержащих <title>, в текстовый файл на Рабочий стол "};
// All null: the case converter has no result lists, so none of their controls is touched.
constexpr ResultCaptions kNoLists = {nullptr, nullptr, nullptr};

// A mode whose main list holds the files it changed.
constexpr ModeTexts changing(ModeText button, ModeText firstCaption, ModeText secondCaption,
                             ModeText firstTip, ModeText secondTip) {
    // Fields in ModeTexts order. The chosen toggle tip is the changed view's own tip, so choosing
    // the mode shows the same tip as switching back to the main view.
    return {button,   kOutput,   firstCaption,       secondCaption, kProcess,
            firstTip, secondTip, kChanged.toggleTip, kChanged,      kUnchanged};
}

// Replacement is the only changing mode that sets both captions and both tips.
constexpr ModeTexts kReplace = changing(u"Замена текста", u"Какой текст заменить ?",
                                        u"Каким текстом заменить ?",
                                        u" Введите текст, который надо найти для замены в тексте файла ",
                                        u" Введите текст, которым заменяется найденный в файле текст ");
// The insert modes leave the second caption and the first tip as they were. They put the insert
// tip on the second box instead.
constexpr ModeTexts kInsertAtStart = changing(u"Вставка в начало", kInsert, nullptr, nullptr, kInsertTip);
constexpr ModeTexts kInsertAtEnd = changing(u"Вставка в конец", kInsert, nullptr, nullptr, kInsertTip);
// Deletion sets only the first caption and the second tip. It leaves the other two as the previous
// mode left them.
constexpr ModeTexts kDelete = changing(u"Удаление текста", u"Введите удаляемый текст", nullptr, nullptr,
                                       u" Введите текст, который надо удалить в тексте файла ");
// Built by hand because its main list holds the files where the text was found, not changed ones.
// Its output caption and second caption are left unchanged.
constexpr ModeTexts kFind = {u"Поиск текста",
                             u"Введите искомый текст",
                             nullptr,
                             nullptr,
                             u"Поиск",
                             nullptr,
                             u" Введите текст, который надо найти в тексте файла ",
                             u" Показать список файлов, в которых  не был найден текст ",
                             kFound,
                             kNotFound};
// Both lowercasing modes use kExplain as the caption above the first box. Their second box gets
// its explanation from the built-in help texts, and both tips are blanked.
constexpr ModeTexts kLowerNames = changing(u" Файлы ", kExplain, nullptr, nullptr, kNoTip);
constexpr ModeTexts kLowerLinks = changing(u" Теги ", kExplain, nullptr, nullptr, kNoTip);
// The main list holds the pages without a title, the ones the site map could not use. The two
// boxes hold the header and footer that applyDefaults fills in.
constexpr ModeTexts kSiteMap = {u"Карта сайта",
                                kOutput,
                                u"Текст до списка файлов",
                                u"Текст после списка файлов",
                                u"Создать карту сайта",
                                kNoTip,
                                kNoTip,
                                kUntitled.toggleTip,
                                kUntitled,
                                kTitled};
// The case converter covers the left half and has no result lists.
constexpr ModeTexts kChangeCase = {u"Регистр", nullptr, nullptr, nullptr,  nullptr,
                                   nullptr,    nullptr, nullptr, kNoLists, kNoLists};

}  // namespace

// Returns a reference to a constant table, so it stays valid for the whole run. Every enumerator
// has its own case.
const ModeTexts& modeTexts(Mode mode) {
    switch (mode) {
    case Mode::ReplaceText: return kReplace;
    case Mode::InsertAtStart: return kInsertAtStart;
    case Mode::InsertAtEnd: return kInsertAtEnd;
    case Mode::DeleteText: return kDelete;
    case Mode::FindText: return kFind;
    case Mode::LowercaseFileNames: return kLowerNames;
    case Mode::LowercaseLinks: return kLowerLinks;
    case Mode::SiteMap: return kSiteMap;
    case Mode::ChangeCase: return kChangeCase;
    }
    // An out-of-range number gets the case converter's table. Its nulls leave every control as it
    // was.
    return kChangeCase;  // a number that names no mode: no texts
}

}  // namespace verdaks
