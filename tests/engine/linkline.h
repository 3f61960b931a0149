#pragma once
// One line through the link rule: the file rebuilt from the line alone,
// without the CR LF that the rule ends it with.

#include "engine/text/links.h"

namespace verdaks::test {

inline bool lowercaseLinksInLine(QByteArrayView line, QByteArray& out) {
    QByteArray file;
    const bool changed = lowercaseLinksInFile(line, file);
    if (file.endsWith("\r\n") && !line.isEmpty())
        file.chop(2);
    out += file;
    return changed;
}

}  // namespace verdaks::test
