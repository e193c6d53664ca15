#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  googletest libgtest-dev libgmock-dev
  x264 ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libffms2-dev libfreetype-dev
  mbuffer nlohmann-json3-dev
  qt6-base-dev libqt6svg6 dbus-daemon fonts-dejavu-core
  xvfb xauth
  desktop-file-utils appstream shared-mime-info hicolor-icon-theme librsvg2-bin
  dpkg-dev file lintian man-db
  slurm-wlm munge
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
# No service may start at install (munge's would, as the system's munged):
# the tests run daemons of their own. Container images refuse already.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  trap '$SUDO rm -f "$policy"' EXIT
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
