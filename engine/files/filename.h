#pragma once
// File names as the bytes on disk. A name that is valid UTF-8 is shown as it
// reads; any other name (a site unpacked from a Windows archive) is shown,
// compared, sorted and matched against masks as Windows-1251, the code page
// of the sites this program serves, and is always reached again by its own
// bytes: no name goes through a lossy step on its way to a system call.
//
// Such a name carries its bytes itself: its text starts with kForeign, a
// lone surrogate that no UTF-8 name decodes to, and the rest is its
// Windows-1251 reading, which encodes back to exactly its bytes. So a
// UTF-8 "Новости.htm" and a Windows-1251 name that reads the same are two
// entries with two texts, each reached by its own bytes; shown() is what
// the user sees of either.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace verdaks::filename {

// Starts each part of a path that was read from bytes other than UTF-8.
inline constexpr char16_t kForeign = 0xDCFF;

// The name of one folder entry (no "/"), from its bytes.
QString fromDisk(QByteArrayView bytes);

// A whole path from its bytes, each part as fromDisk gives it (a path on a
// command line).
QString pathFromDisk(QByteArrayView bytes);

// The bytes of a path: each part that was read from bytes other than UTF-8
// goes back as those bytes, the rest as UTF-8.
QByteArray toDisk(const QString& path);

// A name or path as it is shown, compared without regard to case, matched
// against a mask and written into reports and maps: without the marks.
QString shown(QStringView path);

// The lower-case form of a name, as lower-case names gives it. A name read
// as Windows-1251 is lowered in Windows-1251, and the new name's bytes are
// the lowered bytes, so the site keeps matching its Windows-1251 links.
QString lowered(const QString& name);

}  // namespace verdaks::filename
