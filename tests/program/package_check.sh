#!/bin/sh
# Packs the configured build tree into its Debian packages, checks their names and contents,
# installs the program's and the library's package with apt, runs `velmor --help` and
# `velmor --version` from the installed program without a display, removes the packages and
# checks that no file of theirs is left. The packages are removed on any failure too.
# Needs root and apt; skips (77) otherwise, and where a velmor package is installed already
# (it would replace a listener's own).
# Usage: package_check.sh BUILD_DIR VERSION PREFIX
set -u
build=$1
version=$2
prefix=$3
skip=77

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "SKIP installing packages needs root and apt"
  exit $skip
fi
# Every worktree's suite on this machine runs this test: one at a time.
exec 9>"${TMPDIR:-/tmp}/velmor-package-check.lock"
flock -w 600 9 || { echo "FAIL another package check holds the lock"; exit 1; }
if dpkg-query -W -f='${Status}' velmor 2>/dev/null | grep -q "install ok"; then
  echo "SKIP a velmor package is installed already"
  exit $skip
fi

scratch=$(mktemp -d)
installed=
apt_options="-y -q --no-install-recommends -o DPkg::Lock::Timeout=300"
cleanup() {
  if [ -n "$installed" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get purge $apt_options velmor libcvelmormusic0 >/dev/null 2>&1
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
failures=0
fail() {
  failures=$((failures + 1))
  echo "FAIL $*"
}

arch=$(dpkg --print-architecture)
major=${version%%.*}
program=$scratch/velmor_${version}_${arch}.deb
library=$scratch/libcvelmormusic${major}_${version}_${arch}.deb
development=$scratch/libcvelmormusic-dev_${version}_${arch}.deb
(cd "$build" && cpack -B "$scratch" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"
  fail "cpack failed"
  exit 1
}
for deb in "$program" "$library" "$development"; do
  [ -f "$deb" ] || fail "no $(basename "$deb") (made: $(cd "$scratch" && ls ./*.deb))"
done
[ "$failures" -eq 0 ] || exit 1

# What each package holds: path under the prefix | package.
lib=$(cd "$build" && sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' CMakeCache.txt)
for deb in "$program" "$library" "$development"; do
  dpkg-deb -c "$deb" >"$deb.contents"
done
while IFS='|' read -r path deb; do
  grep -qE " \.$prefix/$path( |\$)" "$deb.contents" || fail "$(basename "$deb") lacks $prefix/$path"
done <<EOT
bin/velmor|$program
$lib/velmor/libvelmor_mpv.so|$program
$lib/velmor/libvelmor_webengine.so|$program
share/applications/velmor.desktop|$program
share/icons/hicolor/scalable/apps/velmor.svg|$program
share/metainfo/example.velmor.velmor.metainfo.xml|$program
share/man/man1/velmor.1.gz|$program
share/doc/velmor/copyright|$program
$lib/libcvelmormusic.so.$major|$library
share/doc/libcvelmormusic$major/copyright|$library
$lib/libcvelmormusic.so|$development
$lib/libcvelmormusic.a|$development
$lib/pkgconfig/cvelmormusic.pc|$development
include/cVelmorMusic/cVelmorMusic.h|$development
EOT
# The program's dependencies come from the libraries it links, the -dev package names the
# library of its version.
dpkg-deb -f "$program" Depends | grep -q "libqt6widgets6" || fail "velmor does not depend on Qt Widgets: $(dpkg-deb -f "$program" Depends)"
dpkg-deb -f "$library" Depends | grep -q "libcurl4" || fail "the library does not depend on libcurl: $(dpkg-deb -f "$library" Depends)"
dpkg-deb -f "$development" Depends | grep -qF "libcvelmormusic$major (= $version)" ||
  fail "the -dev package does not depend on its library: $(dpkg-deb -f "$development" Depends)"
[ "$failures" -eq 0 ] || exit 1

# Everything else the packages need is installed already (the build needed it): apt must not
# go to the network for anything.
# shellcheck disable=SC2086
extra=$(apt-get install -s $apt_options "$program" "$library" 2>&1 | sed -n 's/^Inst \([^ ]*\).*/\1/p' |
  grep -vxE "velmor|libcvelmormusic$major")
[ -z "$extra" ] || { fail "the packages need what is not installed: $extra"; exit 1; }
installed=yes
# shellcheck disable=SC2086
if ! DEBIAN_FRONTEND=noninteractive apt-get install $apt_options "$program" "$library" >"$scratch/apt.log" 2>&1; then
  cat "$scratch/apt.log"
  fail "apt-get install failed"
  exit 1
fi
dpkg-query -L velmor "libcvelmormusic$major" | sort -u >"$scratch/files"

run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS HOME="$scratch" \
    "$prefix/bin/velmor" "$@"
}
run --help >"$scratch/help" 2>&1 || fail "the installed velmor --help failed: $(cat "$scratch/help")"
grep -qF -- "--profile <DIR>" "$scratch/help" || fail "the installed velmor --help lists no --profile"
got=$(run --version 2>&1)
[ "$got" = "velmor $version" ] || fail "the installed velmor --version says '$got'"

# shellcheck disable=SC2086
if ! DEBIAN_FRONTEND=noninteractive apt-get purge $apt_options velmor "libcvelmormusic$major" >"$scratch/apt.log" 2>&1; then
  cat "$scratch/apt.log"
  fail "apt-get purge failed"
fi
installed=
# Files are gone; folders only where another package or something else keeps them.
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    fail "left behind: $path"
  elif [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
    fail "left behind, empty: $path"
  fi
done <"$scratch/files"
[ "$failures" -eq 0 ] && echo "packages built, installed, run and removed cleanly"
[ "$failures" -eq 0 ]
