#!/usr/bin/env bash
# Installs what the benchmark needs and does not find: the documentation
# packages the corpora are made from, the peer tools, and the build tools.
set -euo pipefail
# w3m: the browser gimp-help-ru asks for (else apt takes XEmacs for one).
exec "$(dirname "$0")/../scripts/deps.sh" postgresql-doc-15 gimp-help-ru w3m ripgrep rename time perl python3 sed grep "$@"
