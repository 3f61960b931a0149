#!/usr/bin/env bash
# Installs what the benchmark needs and does not find: the documentation
# packages the corpora are made from, the peer tools, and the build tools.
set -euo pipefail
exec "$(dirname "$0")/../scripts/deps.sh" postgresql-doc-15 gimp-help-ru ripgrep rename time perl python3 sed grep "$@"
