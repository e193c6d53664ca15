#!/usr/bin/env bash
# Installs what is needed, builds, and starts Quellmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
if [ -x build/bin/quellmark ]; then
  exec build/bin/quellmark "$@"
fi
echo "Built the program folder build/bin/. The main window is not part of this build yet."
