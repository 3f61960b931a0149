#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ (or
# $VERDAKS_FUZZ_DIR) and runs each one for SECONDS (default 30), one after
# the other. The seed corpora in fuzz/corpus/ are only read; what a run
# learns goes to build-fuzz/corpus/. A crash leaves its input in
# build-fuzz/findings/ and makes the script fail.
#
#   scripts/fuzz.sh                  short run of every target
#   scripts/fuzz.sh 1800             half an hour per target
#   scripts/fuzz.sh 600 links title  only these targets
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(settings textops links title caseconvert encoding linediff pattern linkcheck)

scripts/deps.sh clang libclang-rt-14-dev
dir="${VERDAKS_FUZZ_DIR:-build-fuzz}"
cmake -S fuzz -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"${VERDAKS_JOBS:-2}" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  extra=()
  [ -f "fuzz/$t.dict" ] && extra+=(-dict="fuzz/$t.dict")
  echo "fuzz_$t: $seconds s"
  if ! "$dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" "${extra[@]}" \
      "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t FAILED; see $dir/fuzz_$t.log and $dir/findings/$t/"
    tail -n 40 "$dir/fuzz_$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$dir/fuzz_$t.log" | tr '\n' ' '
    echo
  fi
done
exit "$status"
