#!/usr/bin/env bash
# The whole benchmark in one command: installs what is missing, builds
# verdaks-batch (optimised, in its own build folder) and the floors, builds
# the corpora, times everything and writes bench/out/results.md.
#
#   bench/run.sh            the full run (corpus b of 20,000 pages, 380 MB)
#   bench/run.sh --quick    a tenth of the large corpora, a few minutes
#   any further arguments go to runner.py (for example --only b --modes find,
#   or --baseline PATH to time an earlier verdaks-batch beside this one)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=()
if [ "${1:-}" = "--quick" ]; then
  quick=(--quick)
  shift
fi
build="${VERDAKS_BENCH_BUILD:-build-bench}"
bench/setup.sh
# The window's part (its lists, timed on corpus t) is built only for that.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDAKS_GUI=ON >/dev/null
cmake --build "$build" -j2 --target verdaks-batch verdaks-bench-listing verdaks-bench-lists >/dev/null
cc -O2 -o "$build/bench-floors" bench/floors.c
python3 bench/make_corpus.py "${quick[@]}"
corpus=bench/corpus/full
[ ${#quick[@]} -eq 0 ] || corpus=bench/corpus/quick
exec python3 bench/runner.py --corpus "$corpus" --verdaks "$build/cli/verdaks-batch" \
  --floors "$build/bench-floors" --listing "$build/bench/listing/verdaks-bench-listing" \
  --lists "$build/bench/lists/verdaks-bench-lists" --out bench/out "$@"
