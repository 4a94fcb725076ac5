#!/usr/bin/env bash
# The disk-map scan (until the map can be shown from an on-disk database) side by side with
# `du -s --block-size=1` and `gdu -npc` on a generated home-like tree of 200,000 entries, a generated
# tree of about 1,000,000 entries and /usr, in turn within each round, warm cache; prints the median
# times, the ratios, the byte totals and where the scan's time went. Opt-in: never part of ctest.
#
# As root, /usr is scanned through a read-only bind mount in a private mount namespace: the
# protected-path rules would otherwise leave /usr/bin, /usr/lib and /usr/share out of the map, and
# du would measure a different tree. Extra arguments go to the benchmark (--rounds N, --memory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build/RelWithDebInfo}
tree=${KESTROVA_BENCH_TREE:-${TMPDIR:-/tmp}/kestrova-bench-tree}
home=${KESTROVA_BENCH_HOME:-${TMPDIR:-/tmp}/kestrova-bench-home}
bin=$build/bin/OrbiscopeScanBench

[ -x "$bin" ] || "$root/scripts/build" RelWithDebInfo
if ! command -v gdu >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y -qq gdu >/dev/null || echo "gdu could not be installed; comparing with du only" >&2
  else
    echo "gdu is not installed; comparing with du only" >&2
  fi
fi

if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  mnt=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-usr-XXXXXX")
  trap 'rmdir "$mnt"' EXIT
  unshare --mount --propagation private -- \
    sh -c 'mount --bind -o ro /usr "$1" && shift && exec "$@"' sh "$mnt" "$bin" "$@" --generate-home "$home" --generate "$tree" "$mnt"
else
  echo "not root: scanning /usr itself, whose protected folders the map leaves out (totals differ from du)" >&2
  "$bin" "$@" --generate-home "$home" --generate "$tree" /usr
fi
