#!/usr/bin/env bash
# Installs what is missing, builds the two programs (not the tests and
# benchmarks, which build their own), and starts the window. Without a
# display it says so at once and shows verdaks-batch's help instead. Each
# step says what it does first, so that a first build of a few minutes is
# not taken for a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "run.sh: $*"; }
display=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  display=0
  say "no display (DISPLAY and WAYLAND_DISPLAY are unset), so no window; building verdaks-batch and showing its help"
fi
say "checking the Debian packages it needs (installing the missing ones needs root or sudo)"
scripts/deps.sh
dir="${VERDAKS_BUILD_DIR:-build}"
say "configuring the build in $dir/"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${VERDAKS_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
if [ "$display" -eq 1 ] && grep -q '^VERDAKS_GUI:BOOL=ON' "$dir/CMakeCache.txt"; then
  say "building verdaks and verdaks-batch on $(nproc) cores (the first time: about 3 minutes on 2 cores)"
  cmake --build "$dir" -j"$(nproc)" --target verdaks verdaks-batch >/dev/null
  say "starting $dir/app/verdaks"
  exec "$dir/app/verdaks" "$@"
fi
say "building verdaks-batch on $(nproc) cores"
cmake --build "$dir" -j"$(nproc)" --target verdaks-batch >/dev/null
exec "$dir/cli/verdaks-batch" --help
