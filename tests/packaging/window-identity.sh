#!/usr/bin/env bash
# Usage: window-identity.sh PROGRAM DESKTOP_ENTRY (on a display, e.g. under xvfb-run)
# Starts the program in a throw-away home and checks what an X11 desktop sees of its window: an icon
# in _NET_WM_ICON with visible pixels, and the window class the desktop entry's StartupWMClass
# names, by which the launcher groups the window under its entry.
set -euo pipefail
program=$1
entry=$2

home=$(mktemp -d)
pid=
# The program's exit status is not judged here (.ci/window-check does): a sanitizer build reports
# what the system's D-Bus library leaks when there is no session bus.
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" || true
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
       XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=xcb

expected_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$expected_class" ] || { echo "no StartupWMClass in $entry"; exit 1; }

"$program" &
pid=$!

# The program's own top-level window: the one that carries a class and the program's pid.
window=
deadline=$((SECONDS + 60))
while [ -z "$window" ]; do
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window came up"; exit 1; }
  [ $SECONDS -lt $deadline ] || { echo "no window after 60 s"; exit 1; }
  for id in $(xwininfo -root -tree | awk '/\("/ {print $1}'); do
    if xprop -id "$id" _NET_WM_PID | grep -q "= $pid\$"; then
      window=$id
      break
    fi
  done
  [ -n "$window" ] || sleep 0.2
done

# Prints the window's property NAME (xprop's further options before it) once the window carries
# it: Qt sets the properties one at a time as it makes the window, the icon only once its pixels
# are drawn, so a window just found may not carry them all yet.
property_once_set() {
  local value
  while :; do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window had ${*: -1}" >&2; return 1; }
    value=$(xprop -id "$window" "$@") || { echo "the window went before it had ${*: -1}" >&2; return 1; }
    case $value in
      *": "*"not found."*) ;;
      *) printf '%s\n' "$value"; return 0 ;;
    esac
    [ $SECONDS -lt $deadline ] || { echo "the window had no ${*: -1} within 60 s" >&2; return 1; }
    sleep 0.2
  done
}

wm_class=$(property_once_set WM_CLASS)
echo "$wm_class"
# WM_CLASS(STRING) = "instance", "class"
class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p' <<<"$wm_class")
if [ "$class" != "$expected_class" ]; then
  echo "window class \"$class\" differs from StartupWMClass \"$expected_class\" in $entry"
  exit 1
fi

# Width, height, then that many ARGB pixels, for each size; one fully opaque pixel is enough to
# tell an icon from an empty one.
icon=$(property_once_set -notype 32c _NET_WM_ICON)
echo "$icon" | cut -c1-80
echo "$icon" | tr -d ' ' | cut -d= -f2 | tr ',' '\n' | awk '
  NR == 1 { width = $1 } NR == 2 { height = $1 }
  NR > 2 && $1 >= 4278190080 { opaque = 1 }
  END {
    if (width == "" || height == "" || width * height == 0) { print "no window icon"; exit 1 }
    if (!opaque) { print "the window icon is empty"; exit 1 }
    print "window icon starts with " width " x " height
  }'
