#!/usr/bin/env bash
# run.sh FUZZER [SECONDS] [libFuzzer options...]: fuzzes the script engine
# for SECONDS (600 unless given) from the seed scripts. The corpus it grows
# and anything it finds stay in a fresh temporary folder, never in the
# repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$(realpath "$1")
shift
seconds=${1:-600}
[ $# -gt 0 ] && shift
work=$(mktemp -d "${TMPDIR:-/tmp}/qavs-fuzz-run-XXXXXX")
mkdir "$work/corpus" "$work/artifacts"
echo "run.sh: corpus and findings in $work" >&2
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -dict="$here/scripts.dict" -artifact_prefix="$work/artifacts/" \
  "$@" "$work/corpus" "$here/seeds"
