#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh -DVERDAKS_WERROR=ON
ctest --test-dir "${VERDAKS_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 300
