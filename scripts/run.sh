#!/usr/bin/env bash
# Installs what is missing, builds the two programs (not the tests and
# benchmarks, which build their own), and starts the window. Without a
# display it says so at once and shows verdaks-batch's help instead.
set -euo pipefail
cd "$(dirname "$0")/.."
display=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  display=0
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset), so no window; building verdaks-batch and showing its help"
fi
scripts/deps.sh
dir="${VERDAKS_BUILD_DIR:-build}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${VERDAKS_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
if [ "$display" -eq 1 ] && grep -q '^VERDAKS_GUI:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake --build "$dir" -j"$(nproc)" --target verdaks verdaks-batch >/dev/null
  exec "$dir/app/verdaks" "$@"
fi
cmake --build "$dir" -j"$(nproc)" --target verdaks-batch >/dev/null
exec "$dir/cli/verdaks-batch" --help
