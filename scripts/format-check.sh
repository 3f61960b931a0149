#!/usr/bin/env bash
# Fails when a C or C++ file of the project is not as .clang-format writes it.
# Format a file with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang-format
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
echo "format: every file as .clang-format writes it"
