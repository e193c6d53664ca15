#!/usr/bin/env bash
# Builds and takes screenshots of the windows under Xvfb: the main window,
# the progress window during a real encode and after it.
# Usage: scripts/screenshots.sh [FOLDER]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build/screenshots}
scripts/deps.sh
scripts/build.sh build -- --target qm_screenshots quellmark pipebuf avs2yuv avisynth
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  build/testbin/qm_screenshots "$folder"
