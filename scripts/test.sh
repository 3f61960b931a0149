#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
# xmllint (libxml2-utils, 0.1 MB) and the PostgreSQL manual (postgresql-doc-15,
# 2 MB download) let the sitemap.xml schema tests run; UnicodeData.txt
# (unicode-data, 2 MB) the test of the case mappings; exfat-fuse and exfatprogs
# (0.3 MB) the fault tests' exFAT image through FUSE; the Russian GIMP help
# (gimp-help-ru, 50 MB: 3 s to fetch, 5 s to unpack) and LinkChecker
# (linkchecker and its Python modules, 1.1 MB) the test of a whole real site
# (10 to 25 s); w3m (1.1 MB) is the browser the help asks for, which apt would
# otherwise take from XEmacs. Without them they skip.
scripts/deps.sh libxml2-utils postgresql-doc-15 unicode-data exfat-fuse exfatprogs gimp-help-ru w3m linkchecker
scripts/build.sh -DVERDAKS_WERROR=ON
ctest --test-dir "${VERDAKS_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 300
