#!/usr/bin/env bash
# quellmark-cli against x264 alone (see README.md).
# Usage: bench/encode/run_cli.sh [BUILD_DIR] [ROUNDS] [FRAMES]
# Builds bench_cli and quellmark-cli if needed, writes the 1080p clip once
# (the same clip as run.sh) and runs both sides alternating after a warm-up.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-7}
frames=${3:-300}
data_dir=${ENCODE_BENCH_DIR:-/dev/shm/qm-encode-bench}
clip=$data_dir/clip-1080p-$frames.mkv

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target bench_cli quellmark-cli pipebuf avs2yuv >&2
[ -x "$build/bin/x264" ] || { echo "no $build/bin/x264: install x264 and configure again" >&2; exit 1; }

mkdir -p "$data_dir"
if [ ! -s "$clip" ]; then
    echo "writing $clip ($frames frames)" >&2
    ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$frames" \
        -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -y "$clip"
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/benchbin/bench_cli" --clip "$clip" --rounds "$rounds" --work "$data_dir"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
