/*
 * Turns folder-entry names from their bytes on disk into text and back. Pure ASCII comes in as
 * Latin-1 and valid UTF-8 as itself; any other name becomes kForeign followed by its Windows-1251
 * reading. toDisk reverses this one path part at a time, so each part goes back in the encoding it
 * came from.
 */
#include "engine/files/filename.h"

#include "engine/text/caseconvert.h"
#include "engine/text/cp1251.h"

#include <QFile>
#include <QStringDecoder>

namespace verdaks::filename {

namespace {

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isForeign(QStringView part) { return !part.isEmpty() && part.front() == QChar(kForeign); }

}  // namespace

QString fromDisk(QByteArrayView bytes) {
    // ASCII bytes read the same in Latin-1 and UTF-8, so the decoder is skipped for the common
    // case.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless makes each call stand alone, so hasError tells about these bytes only.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(bytes);
    if (!utf8.hasError())
        return name;
    return QChar(kForeign) + cp1251::decode(bytes);
}

QString pathFromDisk(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString path;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = bytes.indexOf('/', start);
        // With no slash left, the part runs to the end: "ru/a.htm" gives "ru", then "a.htm", each
        // decoded on its own.
        path += fromDisk(bytes.sliced(start, (slash < 0 ? bytes.size() : slash) - start));
        if (slash < 0)
            return path;
        path += u'/';
        start = slash + 1;
    }
}

QByteArray toDisk(const QString& path) {
    if (!path.contains(QChar(kForeign)))
        return QFile::encodeName(path);
    QByteArray out;
    out.reserve(path.size());
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(u'/', start);
        const QStringView part = QStringView(path).sliced(start, (slash < 0 ? path.size() : slash) - start);
        // sliced(1) drops the mark, so only the Windows-1251 text is encoded back to its bytes.
        out += isForeign(part) ? cp1251::encode(part.sliced(1)) : part.toUtf8();
        if (slash < 0)
            return out;
        out += '/';
        start = slash + 1;
    }
}

QString shown(QStringView path) {
    QString out = path.toString();
    out.remove(QChar(kForeign));
    return out;
}

QString lowered(const QString& name) {
    if (!isForeign(name))
        return toLowerSimple(name);
    // Lowering the Windows-1251 bytes through the byte table keeps the name in that code page, so
    // the result still carries its mark.
    QByteArray bytes = cp1251::encode(QStringView(name).sliced(1));
    const auto& table = cp1251::lowerTable();
    for (char& c : bytes)
        c = char(table[static_cast<unsigned char>(c)]);
    return QChar(kForeign) + cp1251::decode(bytes);
}

}  // namespace verdaks::filename
