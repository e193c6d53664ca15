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
cmake -S . -B "$dir" "${generator[@]}" "${configure[@]}" >/dev/null
cmake --build "$dir" "$@"
