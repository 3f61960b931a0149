#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
# xmllint (libxml2-utils, 0.1 MB) and the PostgreSQL manual (postgresql-doc-15,
# 2 MB download) let the sitemap.xml schema tests run; UnicodeData.txt
# (unicode-data, 2 MB) the test of the case mappings; exfat-fuse and exfatprogs
# (0.3 MB) the fault tests' exFAT image through FUSE; without them they skip.
scripts/deps.sh libxml2-utils postgresql-doc-15 unicode-data exfat-fuse exfatprogs
scripts/build.sh -DVERDAKS_WERROR=ON
ctest --test-dir "${VERDAKS_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 300
