#!/usr/bin/env bash
# Usage: second-start.sh PROGRAM (on a display and a session bus of the test's own, e.g. under
# xvfb-run and dbus-run-session)
# Starts the program in a throw-away home, then again over the same home as the launcher would: the
# second start hands over to the first (which keeps the program's name on the bus and its window
# shown) and ends. A start over another home, as the end-to-end and screenshot runs make, is not
# turned away.
set -euo pipefail
program=$1

homes=$(mktemp -d)
pids=()
# The programs' exit statuses are not judged here (.ci/window-check does).
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" || true
  done
  rm -rf "$homes"
}
trap cleanup EXIT

# Starts the program over the home NAME in the background; its pid goes to $started.
start() {
  local home=$homes/$1
  mkdir -p "$home"
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=xcb "$program" &
  started=$!
  pids+=("$started")
}

# The top-level window carrying PID, if there is one.
window_of() {
  for id in $(xwininfo -root -tree | awk '/\("/ {print $1}'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $1\$"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

wait_for_window() {
  local deadline=$((SECONDS + 60))
  until window_of "$1" >/dev/null; do
    kill -0 "$1" 2>/dev/null || { echo "the program ($1) ended before its window came up"; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "no window of $1 after 60 s"; exit 1; }
    sleep 0.2
  done
}

# The pid of the process holding the program's name on the bus.
name_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID com.vellorquadin.quorvanel 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

start user
first=$started
wait_for_window "$first"
[ "$(name_owner)" = "$first" ] || { echo "the first start does not hold the program's name on the bus"; exit 1; }

start user
second=$started
deadline=$((SECONDS + 30))
while kill -0 "$second" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || { echo "the second start over the same home did not end within 30 s"; exit 1; }
  sleep 0.2
done
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || { echo "the second start ended with status $status"; exit 1; }
kill -0 "$first" 2>/dev/null || { echo "the first program ended with the second start"; exit 1; }
xwininfo -id "$(window_of "$first")" | grep -q 'Map State: IsViewable' ||
  { echo "the first program's window is not shown"; exit 1; }
[ "$(name_owner)" = "$first" ] || { echo "the name on the bus left the first program"; exit 1; }
echo "the second start handed over to the first and ended"

start other
wait_for_window "$started"
[ "$(name_owner)" = "$first" ] || { echo "the start over another home took the name"; exit 1; }
echo "a start over another home runs beside it"
