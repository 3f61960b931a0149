#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh >/dev/null
if [ -x build/app/verdaks ]; then
  exec build/app/verdaks "$@"
fi
exec build/cli/verdaks-batch --help
