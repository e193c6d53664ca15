#!/usr/bin/env bash
# The queue's overhead per job: JOBS small encodes run one by one with
# quellmark-cli, against the same jobs queued and run with --run-queue.
# Each round does both, in alternating order; the difference of the two
# totals divided by JOBS is the queue's cost per job.
# Usage: bench/queue/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

BUILD=${1:-build}
ROUNDS=${2:-5}
JOBS=${JOBS:-10}
CLI="$BUILD/bin/quellmark-cli"
WORK="${TMPDIR:-/tmp}/qm-queue-bench"
CLIP="$WORK/clip.mkv"

[ -x "$CLI" ] || { echo "no $CLI: build first" >&2; exit 1; }
mkdir -p "$WORK"
if [ ! -f "$CLIP" ]; then
  ffmpeg -v error -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 50 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$CLIP"
fi
# The queue and history of the bench's own, never the user's.
export XDG_STATE_HOME="$WORK/state"

now() { date +%s.%N; }

one_by_one() {
  for i in $(seq "$JOBS"); do
    "$CLI" -y --crf 30 --preset ultrafast "$CLIP" -o "$WORK/single-$i.mkv" > /dev/null 2>&1
  done
}

queued() {
  rm -rf "$XDG_STATE_HOME"
  for i in $(seq "$JOBS"); do
    "$CLI" -y --enqueue --crf 30 --preset ultrafast "$CLIP" -o "$WORK/queued-$i.mkv" > /dev/null
  done
  "$CLI" --run-queue > /dev/null 2>&1
}

# Prints the seconds the named function took.
timed() {
  local start end
  start=$(now)
  "$1"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

echo "round single_total queued_total per_job_overhead_ms"
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) -eq 1 ]; then
    s=$(timed one_by_one); q=$(timed queued)
  else
    q=$(timed queued); s=$(timed one_by_one)
  fi
  printf '%d %.3f %.3f %.1f\n' "$round" "$s" "$q" "$(awk -v q="$q" -v s="$s" -v n="$JOBS" 'BEGIN { print (q - s) * 1000 / n }')"
done
