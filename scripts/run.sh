#!/usr/bin/env bash
# Installs what is needed, builds, and starts Quellmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
exec build/bin/quellmark "$@"
