#pragma once
// For tests only: faults injected into the file operations.

#include <QString>

#include <functional>

namespace verdaks::fileio {

// When set, every mutating operation asks it first and fails with the code
// it returns (0 lets the operation go on). Operations: "write", "rename",
// "chmod", "read", "remove".
using FaultHook = std::function<int(const char* operation, const QString& path)>;
void setFaultHook(FaultHook hook);

}  // namespace verdaks::fileio
