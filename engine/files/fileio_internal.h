#pragma once
// Shared by the two paths of the file operations (fileio_posix_*.cpp and
// fileio_qt.cpp); not for their callers.

#include "engine/files/fileio.h"

namespace verdaks::fileio {

// The code the tests' fault hook gives for this operation, or 0.
int injected(const char* operation, const QString& path);

// An error with its Russian reason.
Error fail(int code);

}  // namespace verdaks::fileio
