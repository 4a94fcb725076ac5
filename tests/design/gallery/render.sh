#!/usr/bin/env bash
# Renders the design gallery to PNG files under a virtual X display with software OpenGL, where the
# shadows and glows are drawn (the offscreen platform drops them). Usage: render.sh BUILD_DIR [OUT] [PAGE...]
set -euo pipefail
build=${1:?build folder}
out=${2:-$build/gallery}
shift $(( $# > 1 ? 2 : 1 ))
unset QT_QPA_PLATFORM
export LIBGL_ALWAYS_SOFTWARE=1 KESTROVA_REDUCE_TRANSPARENCY=0
xvfb-run -a -s "-screen 0 1600x1100x24" "$build/bin/design_gallery" "$out" "$@"
