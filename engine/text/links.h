#pragma once
// Link lowercasing: inside tags, the run that starts at a link keyword
// (src, href, background, tppabs, action="http, value="http) is lowered up
// to the next blank or ">", so links match files named in lower case. A
// fragment in it ("#" up to the value's closing quote, or the run's end) is
// copied as it stands: it names an id, not a file.

#include "engine/text/pageencoding.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace verdaks {

// Rebuilds a whole file: every line (split by the line rule: CR LF or a lone
// CR) rebuilt and followed by CR LF. out is replaced. Returns whether any
// character was lowered. Letters are lowered in the page's encoding (given,
// or decided from raw the first time a run holds a byte outside ASCII), and
// a percent-escaped UTF-8 character as the letter it stands for.
bool lowercaseLinksInFile(QByteArrayView raw, QByteArray& out,
                          std::optional<PageEncoding> encoding = std::nullopt);

}  // namespace verdaks
