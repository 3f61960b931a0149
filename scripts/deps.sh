#!/usr/bin/env bash
# Installs the Debian packages that building and testing Verdaks needs,
# only those that are missing: Qt 6 and its Russian texts (Qt's own dialogs),
# Xvfb for the window tests that need an X server, libdtl-dev (headers) for
# the line diff of a preview, libxxhash-dev for the undo journal,
# libpcre2-dev for patterns and the search without regard to case,
# scdoc for the manual pages, rsvg-convert for the icon sizes, and Liberation
# Sans (Arial's widths), the window's font where Tahoma and Arial are not:
# with DejaVu alone its captions are wider than their places.
set -euo pipefail
packages=(cmake g++ make qt6-base-dev libdtl-dev libgl-dev libxxhash-dev libpcre2-dev xvfb qt6-translations-l10n scdoc librsvg2-bin fonts-liberation2 "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
