#!/usr/bin/env bash
# Builds and takes screenshots of the windows under Xvfb: the main window,
# the queue and history windows during and after a queue run,
# the progress window during a real encode and after it, the reports; at
# the default font, at 14 points and at QT_SCALE_FACTOR=2.
# Usage: scripts/screenshots.sh [FOLDER]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/screenshots}
scripts/deps.sh
scripts/build.sh build -- --target qm_screenshots quellmark pipebuf avs2yuv avisynth qmux qprobe
# The default font, a 14-point font, and twice the scale on a larger screen.
shoot() {
  local screen=$1 out=$2; shift 2
  xvfb-run -a -s "-screen 0 ${screen}x24" env QT_QPA_PLATFORM=xcb "$@" \
    build/testbin/qm_screenshots "$out" ${FONT_POINTS:-}
}
shoot 1280x1024 "$folder"
FONT_POINTS=14 shoot 1920x1200 "$folder/14pt"
shoot 2560x1600 "$folder/scale2" QT_SCALE_FACTOR=2
