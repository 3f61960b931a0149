#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $VERDAKS_ASAN_DIR) and runs the whole test suite there. Any
# report of either sanitizer fails the test that caused it.
#   scripts/sanitize.sh               the whole suite, windows included
#   VERDAKS_GUI=OFF scripts/sanitize.sh   the engine, verdaks-batch and their tests
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir="${VERDAKS_ASAN_DIR:-build-asan}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDAKS_SANITIZE=ON \
  -DVERDAKS_GUI="${VERDAKS_GUI:-ON}" >/dev/null
cmake --build "$dir" -j"${VERDAKS_JOBS:-$(nproc)}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600
