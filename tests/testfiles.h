#pragma once
// Whole files for the tests: read back (a file that cannot be read gives
// "<missing>", which no test writes) and written (a failed write is a broken
// setup and stops the test program).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace verdaks::test {

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// text as a UTF-16 page in either byte order, with its byte order mark.
inline QByteArray utf16Page(const QString& text, bool little) {
    QByteArray out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (QChar c : text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        out += little ? low : high;
        out += little ? high : low;
    }
    return out;
}

}  // namespace verdaks::test
