#!/usr/bin/env bash
# The filter that fails a scripted run on QML trouble in the program's standard error: each line
# below that tells of trouble is caught on its own, and the ordinary chatter of a good run is not.
set -euo pipefail
source "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

caught=(
  'qrc:/Kestrova/Screens/manager/ManagerItemPane.qml:175:9: QML Connections: Detected function "onRestarted" in Connections element. This is probably intended to be a signal handler but no signal of the target matches the name.'
  'qrc:/Kestrova/Screens/window/Main.qml:60:5: QML Connections: Implicitly defined onFoo properties in Connections are deprecated. Use this syntax instead: function onFoo(<arguments>) { ... }'
  'qrc:/Kestrova/Design/FigureText.qml:20:9: QML Component: Cannot create delegate'
  'qrc:/Kestrova/Design/FigureText.qml:20:9: Object or context destroyed during incubation'
  'qrc:/Kestrova/Screens/window/RootView.qml:12: TypeError: Cannot read property '"'"'phase'"'"' of null'
  'qrc:/Kestrova/Design/GlassCard.qml:40:5: QML GlassCard: Binding loop detected for property "width"'
  'QQmlApplicationEngine failed to load component'
)
passed=(
  'screenshot run: 29 images written'
  'qt.qpa.xcb: QXcbConnection: XCB error: 3 (BadWindow)'
  'e2e: F07-H1 ok samples 3'
)

for line in "${caught[@]}"; do
  printf '%s\n' "$line" >"$scratch/stderr"
  if ! qml_error_lines "$scratch/stderr" >/dev/null; then
    echo "not caught: $line"
    failed=1
  fi
done
for line in "${passed[@]}"; do
  printf '%s\n' "$line" >"$scratch/stderr"
  if qml_error_lines "$scratch/stderr" >/dev/null; then
    echo "caught but harmless: $line"
    failed=1
  fi
done
exit $failed
