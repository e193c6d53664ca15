#!/usr/bin/env bash
# build.sh DIR [cmake options...] [-- build options...]: configures DIR,
# then builds it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
[ $# -gt 0 ] && shift
generator=()
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the tree count relative to it, so that a clone in another
  # folder (a CI run, a second checkout) finds what this one compiled.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
fi
cmake -S . -B "$dir" "${generator[@]}" "${launcher[@]}" "${configure[@]}" >/dev/null
cmake --build "$dir" "$@"
