/*
 * Builds the program's built-in texts and fills a MainState with its starting values.
 * applyDefaults is the only caller of the text functions shown here. It stores the root, derives
 * the settings path from it and resets the mode, each mode's two texts, the site address, the
 * mask, the alphabets and the run's changed counter. The built-in texts are written after the
 * per-mode clearing, so they are the only non-empty mode texts afterwards.
 */
#include "engine/state/mainstate.h"

#include "engine/files/platform.h"
#include "engine/text/caseconvert.h"

namespace verdaks {

QString helpTextLowercaseNames() {
    return QStringLiteral(
        u"Функция преобразовывает заглавные буквы в имени и \r\n"
        u"расширении файла в маленькие. То есть, функция \r\n"
        u"заменяет заглавные буквы в именах и расширениях \r\n"
        u"выбранных файлов на маленькие. \r\n"
        u"\r\n"
        u"Некоторые модели фотоаппаратов используют при \r\n"
        u"задании имён файлов заглавные буквы. Используя данную \r\n"
        u"функцию я не трачу время на ручную переименовку. \r\n"
        u"Особенно, если предстоит выставить на сайт много \r\n"
        u"фотографий. \r\n"
        u"\r\n"
        u"Например: \r\n"
        u"исходное имя файла \"P102034.JPG\"\r\n"
        u"после обработки получится \"p102034.jpg\"\r\n");
}

// Many letters below are Latin twins of Cyrillic ones: the text is kept
// character for character as it has always been shown.
QString helpTextLowercaseLinks() {
    return QStringLiteral(
        u"Функция нaxoдит в тeкcтoвoм coдepжимoм фaйлoв ccылки\r\n"
        u" нa фaйлы и зaмeняeт зaглaвныe бyквы в этиx ccылкax нa \r\n"
        u"мaлeнькиe. \r\n"
        u"\r\n"
        u"Haпpимep, paбoтaя вo FrontPage, нeдocмoтpeли\r\n"
        u" и дaли ccылкy нa фaйл c имeнeм, имeющим зaглaвныe \r\n"
        u"бyквы: \r\n"
        u"<td background=\"form/P102034.JPG\">&nbsp;</td>\r\n"
        u"\r\n"
        u"Bocпoльзoвaвшиcь дaннoй фyнкциeй Bы пoлyчитe \r\n"
        u"cлeдyющий peзyльтaт: \r\n"
        u"<td background=\"form/p102034.jpg\">&nbsp;</td>\r\n");
}

QString defaultSiteMapHeader() {
    return QStringLiteral(
        u"<html>\r\n<head>\r\n<title>Карта сайта Зервиля</title>\r\n"
        u"</head>\r\n<body>\r\n<h1>Карта сайта Зервиля</h1>\r\n");
}

QString defaultSiteMapFooter() { return QStringLiteral(u"</body>\r\n</html>\r\n"); }

QString defaultSiteAddress() { return QStringLiteral(u"http://www.example.com/"); }

QString defaultFileMask() { return QStringLiteral(u"*.htm, *.html"); }

void applyDefaults(MainState& state, const QString& systemRoot) {
    state.systemRoot = systemRoot;
    // The settings file lies directly in the system root: the root, the platform's separator and
    // the settings file name, joined with nothing else between them.
    state.settingsPath = systemRoot + platform::separator() + platform::settingsFileName();
    state.currentMode = Mode::ReplaceText;
    state.previousMode = Mode::ReplaceText;
    // Every mode's two boxes are emptied first, so no text left from an earlier state survives in
    // a mode without a built-in one. Doing this after the next four lines would wipe out the
    // built-in texts again.
    for (int m = 0; m < kModeCount; ++m) {
        state.firstTextByMode[m].clear();
        state.secondTextByMode[m].clear();
    }
    // Only four slots get a text: the site map's header and footer, and the explanations in the
    // second box of the two lowercasing modes.
    state.firstTextByMode[Mode::SiteMap] = defaultSiteMapHeader();
    state.secondTextByMode[Mode::LowercaseFileNames] = helpTextLowercaseNames();
    state.secondTextByMode[Mode::LowercaseLinks] = helpTextLowercaseLinks();
    state.secondTextByMode[Mode::SiteMap] = defaultSiteMapFooter();
    state.siteAddress = defaultSiteAddress();
    // Both numbers are 0, the same values the defaults settings record writes for these two
    // fields.
    state.caseMode = 0;
    state.siteMapFormat = 0;
    state.fileMask = defaultFileMask();
    state.letterAlphabet = defaultLetterAlphabet();
    state.upperAlphabet = defaultUpperAlphabet();
    state.clipboardText.clear();
    state.lastConvertedText.clear();
    state.changedCount = 0;
}

}  // namespace verdaks
