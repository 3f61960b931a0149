#!/usr/bin/env bash
# The engine and fault tests once more with the portable Qt file operations
# (the code Windows builds use), built on this machine without the window.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VERDAKS_BUILD_DIR:-build-fileio-qt}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDAKS_GUI=OFF -DVERDAKS_FILEIO_QT=ON \
  -DVERDAKS_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300 -L engine
