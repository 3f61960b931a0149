/*
 * Implements the case conversions as one-to-one maps over UTF-16 units. mapAt converts the
 * character at one position into the same slots of a preallocated output, so every result keeps
 * its input's length. mapAll, titleCase and toggleCase walk the text through mapAt and choose the
 * direction for each character. sentenceCase instead lowers everything first and then raises
 * chosen letters in place. lowerSimple and upperSimple add a few mappings to Qt's tables, and
 * every conversion maps through them; convertCase picks the conversion.
 */
#include "engine/text/caseconvert.h"

#include <QChar>

namespace verdaks {
namespace {

enum class Direction { Lower, Upper };

char32_t mapOne(char32_t c, Direction d) { return d == Direction::Lower ? lowerSimple(c) : upperSimple(c); }

// Maps the character that starts at text[i] into out[i..], keeping the number
// of UTF-16 units; returns how many units it covered.
qsizetype mapAt(QStringView text, qsizetype i, QChar* out, Direction d) {
    const QChar c = text[i];
    // Only a high surrogate followed by a low one is taken as a pair; a lone surrogate falls
    // through to the one-unit path below.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        const char32_t mapped = mapOne(QChar::surrogateToUcs4(c, text[i + 1]), d);
        // A mapped code point that would fit in one unit would shorten the text, so the pair is
        // then copied unchanged.
        if (QChar::requiresSurrogates(mapped)) {
            out[i] = QChar(QChar::highSurrogate(mapped));
            out[i + 1] = QChar(QChar::lowSurrogate(mapped));
        } else {
            out[i] = c;
            out[i + 1] = text[i + 1];
        }
        return 2;
    }
    const char32_t mapped = mapOne(c.unicode(), d);
    // A BMP character whose mapping leaves the BMP would need two units, so it stays as it is.
    out[i] = QChar::requiresSurrogates(mapped) ? c : QChar(char16_t(mapped));
    return 1;
}

QString mapAll(QStringView text, Direction d) {
    // Left uninitialized because the loop fills every unit: each mapAt call writes exactly as many
    // units as it returns, and those counts add up to the length.
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < text.size();)
        i += mapAt(text, i, dst, d);
    return out;
}

// Only NUL, tab, LF, VT, FF, CR and space end a word; punctuation does not, so "a-b" becomes
// "A-b".
bool isWordSeparator(QChar c) {
    switch (c.unicode()) {
    case 0:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 32: return true;
    default: return false;
    }
}

QString titleCase(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = mapAt(text, i, dst, wordStart ? Direction::Upper : Direction::Lower);
        // A surrogate pair never separates words. "hello  world" gives "Hello  World": both spaces
        // keep wordStart true.
        wordStart = n == 1 && isWordSeparator(text[i]);
        i += n;
    }
    return out;
}

QString toggleCase(QStringView text, QStringView upperAlphabet) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < text.size();) {
        // Only units listed in upperAlphabet are lowered. Everything else is upper-mapped, so a
        // capital missing from the list stays capital. A surrogate never counts as listed, so a
        // pair is always upper-mapped.
        const bool listedCapital = upperAlphabet.contains(text[i]) && !text[i].isSurrogate();
        i += mapAt(text, i, dst, listedCapital ? Direction::Lower : Direction::Upper);
    }
    return out;
}

QString sentenceCase(QStringView text, QStringView letters) {
    // Lowering everything first means only the capitals chosen below survive: "HELLO. WORLD"
    // becomes "Hello. World".
    QString out = mapAll(text, Direction::Lower);
    // A character outside the alphabet, such as a digit, neither takes a capital nor cancels a
    // pending one.
    auto isLetter = [&](QChar c) { return !c.isSurrogate() && letters.contains(c); };
    auto upper = [&](qsizetype i) {
        const char32_t u = upperSimple(out[i].unicode());
        if (!QChar::requiresSurrogates(u))
            out[i] = QChar(char16_t(u));
    };
    qsizetype firstLetterPos = 0;
    while (firstLetterPos < out.size() && !isLetter(out[firstLetterPos]))
        ++firstLetterPos;
    // A text with no listed letter comes back fully lowered.
    if (firstLetterPos == out.size())
        return out;
    upper(firstLetterPos);
    bool pendingCapital = false;
    for (qsizetype i = firstLetterPos + 1; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == u'!' || c == u'?' || c == u'.') {
            pendingCapital = true;
        } else if (c == u',') {
            pendingCapital = false;
        } else if (pendingCapital && isLetter(c)) {
            upper(i);
            pendingCapital = false;
        }
    }
    return out;
}

}  // namespace

// Qt's tables leave out the simple mappings of the few characters whose full
// mapping takes more than one character; UnicodeData.txt has them.
char32_t lowerSimple(char32_t c) {
    switch (c) {
    case 0x0130: return 0x0069;  // İ
    default: return QChar::toLower(c);
    }
}

char32_t upperSimple(char32_t c) {
    // The Greek letters with ypogegrammeni map to those with prosgegrammeni.
    if ((c >= 0x1F80 && c <= 0x1F87) || (c >= 0x1F90 && c <= 0x1F97) || (c >= 0x1FA0 && c <= 0x1FA7))
        return c + 8;
    // The three lone letters with ypogegrammeni likewise map to their prosgegrammeni forms.
    switch (c) {
    case 0x1FB3: return 0x1FBC;
    case 0x1FC3: return 0x1FCC;
    case 0x1FF3: return 0x1FFC;
    default: return QChar::toUpper(c);
    }
}

QString defaultLetterAlphabet() {
    return QStringLiteral(
        "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM"
        "ёйцукенгшщзхъфывапролджэячсмитьбюЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ");
}

QString defaultUpperAlphabet() {
    return QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNMЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ");
}

QString toLowerSimple(QStringView text) { return mapAll(text, Direction::Lower); }
QString toUpperSimple(QStringView text) { return mapAll(text, Direction::Upper); }

QString convertCase(QStringView text, CaseConversion conversion, QStringView letterAlphabet,
                    QStringView upperAlphabet) {
    switch (conversion) {
    case CaseConversion::RemoveFormatting: return text.toString();
    case CaseConversion::AllLower: return mapAll(text, Direction::Lower);
    case CaseConversion::AllUpper: return mapAll(text, Direction::Upper);
    case CaseConversion::SentenceCase: return sentenceCase(text, letterAlphabet);
    case CaseConversion::TitleCase: return titleCase(text);
    case CaseConversion::ToggleCase: return toggleCase(text, upperAlphabet);
    }
    // Reached only for a value outside the enumeration; the text then comes back unchanged.
    return text.toString();
}

}  // namespace verdaks
