/*
 * Rewrites each new plain text found on the clipboard with the chosen case conversion and writes
 * it back as plain text only. MainState carries the last text seen and the converter's own last
 * result, so the converter's own write is recognised on the next tick and left alone.
 * chooseConversion empties that result so the next look converts again, and it persists the
 * choice.
 */
#include "casing/clipboardwatcher.h"

#include "engine/state/settingsfile.h"
#include "engine/text/caseconvert.h"

namespace verdaks {

// The lookDue gate comes first, so an unchanged clipboard or a silent owner is never asked;
// takeLook then decides when the next look is due.
TickOutcome clipboardTick(MainState& state, Clipboard& clipboard, int checkedConversion) {
    if (!clipboard.lookDue())
        return TickOutcome::Unchanged;
    // Every kind but Text returns at once and leaves MainState untouched.
    ClipboardLook found = clipboard.takeLook();
    switch (found.kind) {
    case ClipboardLook::Kind::NoText: return TickOutcome::NoText;
    case ClipboardLook::Kind::FileCopy: return TickOutcome::FileCopy;
    case ClipboardLook::Kind::Busy: return TickOutcome::Unreadable;
    case ClipboardLook::Kind::NoAnswer: return TickOutcome::NoAnswer;
    case ClipboardLook::Kind::Text: break;
    }
    // The text is stored before the comparison, so clipboardText holds the last text seen even
    // when the outcome is OwnResult.
    state.clipboardText = std::move(found.text);
    // The converter's own result stays untouched until something else is
    // copied; an empty text never matches until the first conversion.
    if (state.clipboardText == state.lastConvertedText)
        return TickOutcome::OwnResult;
    // An index outside 0 to kCaseConversionCount - 1 keeps caseMode as it is. For example, -1 (no
    // button on) keeps the saved conversion.
    if (checkedConversion >= 0 && checkedConversion < kCaseConversionCount)
        state.caseMode = int16_t(checkedConversion);
    // The result is stored before it is written. Writing marks the clipboard changed, and the next
    // look then finds this same text and returns OwnResult.
    state.lastConvertedText = convertCase(state.clipboardText, CaseConversion(state.caseMode),
                                          state.letterAlphabet, state.upperAlphabet);
    // Clearing first drops every other format (rich text, HTML, pictures).
    clipboard.clear();
    clipboard.setPlainText(state.lastConvertedText);
    return TickOutcome::Converted;
}

fileio::Error chooseConversion(MainState& state, int index) {
    // With lastConvertedText empty, any non-empty clipboard text differs from it, so even the
    // previous result is converted again. The state changes before the write, so it holds if
    // writing fails.
    state.caseMode = int16_t(index);
    state.lastConvertedText.clear();
    return writeSettings(state);
}

QString caseModeHelpText() {
    return QStringLiteral(
        "Данный режим работает с текстом через Буфер обмена. Выделяете текст, копируете в Буфер обмена. "
        "Программа автоматически \"налету\" обработает текст и сохранит результат в Буфере обмена. \r\n"
        "\r\n"
        "\"Удалить форматирование\" - удаляет из текста стили написания, размеры шрифта и т.д., оставляя "
        "только \"чистый\" текст. Данная функция очень пригодится, если вам необходимо перенести часть "
        "текста одного документа в другой. Например, в первом документе текст напечатан шрифтом Arial и "
        "размером 14 пунктов. Вы выделяете текст, копируете его в Буфер обмена. После чего вставляете из "
        "Буфера обмена во второй документ. При этом вставленный текст примет стиль и шрифт написания второго "
        "документа, например, Times New Roman 12 pt. Также эта функция удобна при написании реферата, когда "
        "\"выдёргиваете\" отрывки текстов с разных сайтов, создавая документ с однообразным стилем "
        "написания.\r\n"
        "\r\n"
        "\"все строчные\" - преобразовывает все буквы в маленькие.\r\n"
        "\r\n"
        "\"ВСЕ ПРОПИСНЫЕ\" - преобразовывает все буквы в заглавные.\r\n"
        "\r\n"
        "\"Как в предложении\" - делает заглавными только первые буквы, следующие за знаками препинания "
        "конца предложения. Остальные буквы преобразовывает в маленькие. Например, исходный текст \"жили у "
        "Бабуси два веСЁлых ГУСЯ, Но Она их съела! тут и сказке конец. ктО не слушал - МОЛОДЕЦ.\" "
        "превратится в \"Жили у бабуси два весёлых гуся, но она их съела! Тут и сказке конец. Кто не слушал "
        "- молодец.\"\r\n"
        "\r\n"
        "\"иЗМЕНИТЬ РЕГИСТР\" - заменяет маленькие на заглавные, а заглавные на маленькие. Например, "
        "исходный текст \"Олег Попов - Солнечный клоун\" превратится в \"оЛЕГ пОПОВ - сОЛНЕЧНЫЙ "
        "КЛОУН\".\r\n");
}

}  // namespace verdaks
