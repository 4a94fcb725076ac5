#!/usr/bin/env bash
# Times the clutter scan's duplicate stage against jdupes and rdfind, and its walk against find,
# side by side on one generated tree with a warm cache, and prints the ratios (ours / theirs:
# below 1.0 means faster). Opt-in, never part of ctest: bench/clutter-stages.sh [TREE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-${TMPDIR:-/tmp}/kestrova-clutter-tree}

missing=()
for tool in jdupes rdfind hyperfine; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y "${missing[@]}" >/dev/null
fi

"$root/scripts/build" RelWithDebInfo >/dev/null
bin="$root/build/RelWithDebInfo/bin/ClutterStagesBench"

if [ ! -f "$tree/.complete" ]; then
  echo "Generating $tree ..."
  rm -rf "$tree"
  python3 "$root/bench/make-clutter-tree.py" "$tree"
  touch "$tree/.complete"
fi
echo "Tree: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # rdfind writes nothing here with -makeresultsfile false, but stays out of the repo

hyperfine --warmup 1 --runs 5 --export-json "$work/dupes.json" \
  -n ours "$bin duplicates $tree" \
  -n jdupes "jdupes -r -q $tree" \
  -n rdfind "rdfind -dryrun true -makeresultsfile false $tree"
hyperfine --warmup 2 --runs 10 --export-json "$work/walk.json" \
  -n ours "$bin walk $tree" \
  -n find "find $tree -type f -printf '%s\n'"

python3 - "$work/dupes.json" "$work/walk.json" <<'PY'
import json, sys
def means(path):
    return {r["command"]: r["mean"] for r in json.load(open(path))["results"]}
d, w = means(sys.argv[1]), means(sys.argv[2])
print("duplicate stage / jdupes: %.2f (goal below 1.0)" % (d["ours"] / d["jdupes"]))
print("duplicate stage / rdfind: %.2f" % (d["ours"] / d["rdfind"]))
print("walk / find:              %.2f (goal at most 1.5)" % (w["ours"] / w["find"]))
PY
