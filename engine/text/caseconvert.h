#pragma once
// The six case conversions of the clipboard converter. Pure text functions:
// each maps characters one to one, so a result always has its input's length.

#include <QString>
#include <QStringView>

namespace verdaks {

enum class CaseConversion {
    RemoveFormatting = 0,
    AllLower = 1,
    AllUpper = 2,
    SentenceCase = 3,
    TitleCase = 4,
    ToggleCase = 5,
};

inline constexpr int kCaseConversionCount = 6;

// The letters that sentence case treats as letters: Latin and Russian, both
// cases, in keyboard order (118 characters).
QString defaultLetterAlphabet();
// The capitals that toggle case lowers (59 characters).
QString defaultUpperAlphabet();

// The simple case mappings of UnicodeData.txt for one character.
char32_t lowerSimple(char32_t c);
char32_t upperSimple(char32_t c);

// Simple one-to-one case mapping of one UTF-16 unit sequence; a character
// whose mapped form would need a different number of units stays as it is.
QString toLowerSimple(QStringView text);
QString toUpperSimple(QStringView text);

QString convertCase(QStringView text, CaseConversion conversion, QStringView letterAlphabet,
                    QStringView upperAlphabet);

}  // namespace verdaks
