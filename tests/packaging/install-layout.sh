#!/usr/bin/env bash
# Usage: install-layout.sh BUILD_DIR STAGE_DIR FILE...
# Installs BUILD_DIR into STAGE_DIR (DESTDIR, so not one file lands on this machine, not even the
# ones with absolute destinations) and checks that every FILE (an absolute installed path) is there,
# that each PNG icon has the size its folder names, and that the desktop entry starts a program that
# was installed.
set -euo pipefail
build=$1
stage=$2
shift 2

rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null

failed=0
fail() { echo "$1"; failed=1; }

for file in "$@"; do
  [ -f "$stage$file" ] || { fail "missing: $file"; continue; }
  # hicolor/WxH/apps/NAME.png: the PNG header's width and height (big-endian, bytes 16 to 23).
  if [[ $file =~ /hicolor/([0-9]+)x([0-9]+)/apps/[^/]+\.png$ ]]; then
    read -r -a b < <(od -An -tu1 -j16 -N8 "$stage$file")
    width=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
    height=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
    [ "$width"x"$height" = "${BASH_REMATCH[1]}x${BASH_REMATCH[2]}" ] ||
      fail "$file is ${width}x$height"
  fi
  if [[ $file == */applications/*.desktop ]]; then
    exec_path=$(sed -n 's/^Exec=//p' "$stage$file")
    [ -x "$stage$exec_path" ] || fail "$file starts $exec_path, which was not installed"
  fi
done

[ $failed -eq 0 ] && echo "installed $# files at their places"
exit $failed
