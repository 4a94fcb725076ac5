#!/usr/bin/env bash
# Start-up time of the main program: from process start to the main window's first drawn frame,
# with a database that holds 100,000 findings of earlier scans. Runs the program several times
# on a virtual X display (xcb, software OpenGL) in a scratch home and prints the median.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build/Release)
set -euo pipefail
# The whole measurement runs on one virtual display, so its start is not counted.
if [[ -z ${KESTROVA_STARTUP_DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" env KESTROVA_STARTUP_DISPLAY=1 "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/Release}
runs=${2:-7}
program="$build/bin/wox-quorvanel"
[[ -x $program ]] || { echo "no program at $program (build the wox-quorvanel target first)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed to fill the database" >&2; exit 1; }

scratch=$(mktemp -d /tmp/kestrova-startup-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share XDG_CONFIG_HOME=$scratch/home/.config \
       XDG_STATE_HOME=$scratch/home/.local/state XDG_CACHE_HOME=$scratch/home/.cache
mkdir -p "$HOME"
unset QT_QPA_PLATFORM KESTROVA_E2E KESTROVA_SCREENSHOTS
export LIBGL_ALWAYS_SOFTWARE=1 KESTROVA_STARTUP_PROBE=1

# One run: prints the milliseconds from just before the process starts to its first frame.
once() {
    local start frame
    start=$(date +%s%N)
    frame=$("$program" 2>/dev/null | awk '/^first-frame-ns/ {print $2}')
    [[ -n $frame ]] || { echo "the program drew no frame" >&2; exit 1; }
    echo $(( (frame - start) / 1000000 ))
}

# The first run creates the database; then it gets 100,000 findings in 20 earlier sessions.
once >/dev/null
db=$XDG_DATA_HOME/Kestrova/kestrova.sqlite
[[ -f $db ]] || { echo "no database at $db" >&2; exit 1; }
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19)
INSERT INTO scan_session (id, module, status, started_at, finished_at, created_at, updated_at)
SELECT 'bench-session-' || i, 'omnisweep', 'done', '2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z',
       '2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO finding (id, session_id, category, path, display_name, bytes, selected, created_at)
SELECT 'bench-finding-' || i, 'bench-session-' || (i % 20), 'system_junk',
       '/home/bench/.cache/app' || (i % 500) || '/file' || i, 'file' || i, 1000 + i, i % 2,
       '2026-01-01T00:00:00Z' FROM n;
SQL
echo "findings in the database: $(sqlite3 "$db" 'SELECT count(*) FROM finding')"

times=()
for _ in $(seq "$runs"); do times+=("$(once)"); done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}')
echo "runs (ms): ${times[*]}"
echo "start-up to first frame, median of $runs runs: $median ms (goal: under 1000 ms)"
