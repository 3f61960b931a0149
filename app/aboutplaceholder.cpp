/*
 * A dialog-flagged window titled with the program's name, showing its version and a short
 * description in a word-wrapped label laid out vertically.
 */
#include "aboutplaceholder.h"

#include "twips.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace verdaks {

AboutPlaceholder::AboutPlaceholder()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(u"about"_s);
    setWindowTitle(u"  Verdaks"_s);
    auto* text = new QLabel(u"Verdaks v.4.2\n\nПакетная обработка HTML-страниц папки: замена, вставка, "
                            u"удаление и поиск текста, строчные имена файлов и ссылки, карта сайта, "
                            u"смена регистра текста в буфере обмена."_s,
                            this);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    // The size matches the About window's short state: 11235 by 2940 twips.
    resize(px(11235), px(2940));
}

}  // namespace verdaks
