#!/usr/bin/env bash
# Builds the Debian package build/verdaks_<version>_<arch>.deb (or in
# $VERDAKS_BUILD_DIR; built in its folder package/) with CPack and checks
# what it installs: the desktop
# entry (desktop-file-validate), the AppStream record (appstreamcli), the
# package (lintian, no error) and both manual pages (man, no warning).
#   scripts/package.sh                  build and check
#   scripts/package.sh --check-install  also install it, run verdaks-batch from
#                                       /usr/bin, remove it and look that
#                                       nothing is left (CI; needs root)
#   scripts/package.sh --install        build, check and install it
set -euo pipefail
cd "$(dirname "$0")/.."
action="${1:-}"
case "$action" in
  "" | --check-install | --install) ;;
  *) echo "usage: scripts/package.sh [--check-install | --install]" >&2; exit 2 ;;
esac

scripts/deps.sh dpkg-dev file desktop-file-utils appstream lintian man-db
dir="${VERDAKS_BUILD_DIR:-build}"
# The package's programs are built with Debian's hardening flags (stack
# protector, fortified functions, read-only relocations bound at start), in
# a folder of their own so that the working build keeps its flags. Only
# what the package holds is built for it, not the tests.
pkgdir="$dir/package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$pkgdir" -DCMAKE_BUILD_TYPE="${VERDAKS_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$pkgdir" -j"$(nproc)" --target verdaks verdaks-batch verdaks_data >/dev/null
rm -f "$dir"/verdaks_*.deb "$pkgdir"/verdaks_*.deb
(cd "$pkgdir" && cpack -G DEB >/dev/null)
mv "$pkgdir"/verdaks_*.deb "$dir"/
deb=$(realpath "$dir"/verdaks_*.deb)
echo "package: $deb"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
failed=0
fail() { echo "FAILED: $*"; failed=1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop || fail desktop-file-validate
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
# lintian fails on errors only; warnings and notes are printed.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail lintian
for page in "$tree"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || fail "man $(basename "$page"): $warnings"
done
[ "$(ls "$tree"/usr/share/man/man1 | wc -l)" -eq 2 ] || fail "expected two manual pages"

if [ -n "$action" ]; then
  was_installed=$(dpkg-query -W -f='${Status}' verdaks 2>/dev/null | grep -c "install ok installed" || true)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
  /usr/bin/verdaks-batch --help >/dev/null || fail "verdaks-batch --help from /usr/bin"
  if ldd /usr/bin/verdaks /usr/bin/verdaks-batch | grep -q "not found"; then
    fail "a library of the installed programs is missing"
  fi
  if [ "$action" = --check-install ]; then
    files=$(dpkg-query -L verdaks)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq verdaks >/dev/null
    dpkg-query -W -f='${Status}' verdaks 2>/dev/null | grep -q "install ok installed" && fail "still installed"
    while read -r f; do
      [ -f "$f" ] && fail "left after removal: $f"
    done <<<"$files"
    # A machine that had the package installed keeps it (in the new build).
    if [ "$was_installed" -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
    fi
    echo "installed, ran verdaks-batch --help from /usr/bin, removed"
  else
    echo "installed: verdaks (menu entry \"Verdaks\"), verdaks-batch"
  fi
fi
if [ "$failed" -ne 0 ]; then
  echo "package checks FAILED"
  exit 1
fi
echo "package checks passed"
