/*
 * Converts file names between their bytes on disk and QString: ASCII and valid UTF-8 are decoded
 * directly, while any other bytes are decoded as cp1251, and those original bytes are remembered
 * in one process-wide table keyed by the decoded text. toDisk splits a path at each '/' and gives
 * each part its remembered bytes, or UTF-8 when it has none. lowered keeps that mapping by
 * lowering the remembered bytes and remembering the result too. An atomic flag lets every path
 * skip the mutex while nothing has been remembered.
 */
#include "engine/filename.h"

#include "engine/caseconvert.h"
#include "engine/cp1251.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <atomic>

namespace verdaks::filename {

namespace {

// The names read from bytes other than UTF-8, by the text they are shown as.
// Mostly empty: then a path is plain UTF-8 without a look here.
struct Known {
    // Guards bytes; toDisk holds it for the whole walk over a path, not once per part.
    QMutex mutex;
    QHash<QString, QByteArray> bytes;
    // Set after the first insert and never reset, so toDisk and lowered take their lock-free fast
    // path until a non-UTF-8 name has been read.
    std::atomic<bool> any{false};
};

Known& known() {
    // A function-local static is made on the first call, thread-safely, and is shared by all
    // callers.
    static Known k;
    return k;
}

// A second name with the same text replaces the bytes stored before.
void remember(const QString& name, QByteArrayView bytes) {
    Known& k = known();
    const QMutexLocker lock(&k.mutex);
    k.bytes.insert(name, bytes.toByteArray());
    k.any.store(true, std::memory_order_release);
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

QString fromDisk(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless makes each call start fresh, so an earlier name's incomplete sequence cannot
    // affect this one.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(bytes);
    if (!utf8.hasError())
        return name;
    name = cp1251::decode(bytes);
    remember(name, bytes);
    return name;
}

// Decoding part by part means one cp1251 folder name does not push the rest of the path off UTF-8.
QString pathFromDisk(QByteArrayView bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString path;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = bytes.indexOf('/', start);
        // For "ru/x": slash is 2, so "ru" is decoded; start becomes 3, slash is -1, and the last
        // slice is bytes 3 to the end.
        path += fromDisk(bytes.sliced(start, (slash < 0 ? bytes.size() : slash) - start));
        if (slash < 0)
            return path;
        path += u'/';
        start = slash + 1;
    }
}

QByteArray toDisk(const QString& path) {
    Known& k = known();
    if (!k.any.load(std::memory_order_acquire))
        return QFile::encodeName(path);
    const QMutexLocker lock(&k.mutex);
    QByteArray out;
    out.reserve(path.size());
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(u'/', start);
        const QString part = path.sliced(start, (slash < 0 ? path.size() : slash) - start);
        const auto it = k.bytes.constFind(part);
        // A part that was never remembered goes to disk as UTF-8.
        out += it != k.bytes.cend() ? *it : part.toUtf8();
        if (slash < 0)
            return out;
        out += '/';
        start = slash + 1;
    }
}

QString lowered(const QString& name) {
    QByteArray bytes;
    {
        Known& k = known();
        if (k.any.load(std::memory_order_acquire)) {
            const QMutexLocker lock(&k.mutex);
            bytes = k.bytes.value(name);
        }
    }
    // value() gives an empty array for a name that is not in the table, which means it is lowered
    // as plain text.
    if (bytes.isEmpty())
        return toLowerSimple(name);
    // The bytes are lowered, and the result is remembered, so that toDisk of the lowered name
    // yields cp1251 bytes and not UTF-8.
    const auto& table = cp1251::lowerTable();
    for (char& c : bytes)
        c = char(table[static_cast<unsigned char>(c)]);
    const QString lower = cp1251::decode(bytes);
    remember(lower, bytes);
    return lower;
}

}  // namespace verdaks::filename
