#pragma once
// Link lowercasing: inside tags, the run that starts at a link keyword
// (src, href, background, tppabs, action="http, value="http) is lowered up
// to the next blank or ">", so links match files named in lower case.

#include <QByteArray>
#include <QByteArrayView>

namespace verdaks {

// Rebuilds a whole file: every line (split by the line rule: CR LF or a lone
// CR) rebuilt and followed by CR LF. out is replaced. Returns whether any
// character was lowered.
bool lowercaseLinksInFile(QByteArrayView raw, QByteArray& out);

}  // namespace verdaks
