# Sourced by the scripts that start the program: finds what the program's standard error says about
# QML that failed (a type or module that did not load, a script error, an assignment or binding that
# failed, a signal handler the engine will not connect, an object half made when the scene went)
# and images that came out one colour. A window whose QML failed may still come up and
# draw a blank page, so neither the exit status nor the window's presence shows it.

# The lines of FILE that tell of a QML failure; prints nothing and returns 1 when there are none.
qml_error_lines() {
  grep -E \
    -e 'module "[^"]+" (is not installed|plugin "[^"]+" not found)' \
    -e 'is not a type' \
    -e '[Ff]ailed to load' \
    -e 'is not ready|failed to load component|Cannot create' \
    -e 'ReferenceError|TypeError|SyntaxError|RangeError' \
    -e 'Unable to assign|Cannot assign' \
    -e 'Binding loop detected' \
    -e 'Detected function "[^"]+" in Connections' \
    -e 'Implicitly defined on[A-Za-z]+ properties in Connections are deprecated' \
    -e 'destroyed during incubation' \
    -e 'Type [^ ]+ unavailable' \
    -- "$1"
}

# Fails, printing the lines, when FILE holds QML errors; NAME starts each message.
check_qml_errors() {
  local name=$1 file=$2 lines
  [ -f "$file" ] || return 0
  if lines=$(qml_error_lines "$file"); then
    echo "$name: QML errors in the program's standard error:"
    printf '%s\n' "$lines" | sed 's/^/  /'
    return 1
  fi
}

# Fails when the PNG image FILE has a single colour (a window that drew nothing, or only its
# background); NAME starts the message.
check_not_one_colour() {
  local name=$1 file=$2 colours
  if ! colours=$(pngtopnm "$file" 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l); then
    echo "$name: $(basename "$file") could not be read"
    return 1
  fi
  if [ "$colours" -lt 2 ]; then
    echo "$name: $(basename "$file") is one colour"
    return 1
  fi
}
