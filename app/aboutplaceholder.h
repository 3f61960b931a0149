#pragma once
// Stands in for the About window until it is built: a small window with the
// program's name, opened by the "Помощь" button.

#include <QWidget>

namespace verdaks {

class AboutPlaceholder : public QWidget {
    Q_OBJECT
public:
    AboutPlaceholder();
};

}  // namespace verdaks
