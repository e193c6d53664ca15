#!/usr/bin/env bash
# The mux step (qmux) against ffmpeg's stream copy of the same streams, and
# its share of a whole ultrafast encode.
# Usage: bench/qmux/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
MINUTES=${MINUTES:-10}
QMUX="$BUILD/bin/qmux"
X264="$BUILD/bin/x264"
WORK="${TMPDIR:-/tmp}/qmux-bench"
SOURCE="$WORK/source-1080p-${MINUTES}min.mkv"
VIDEO="$WORK/video.mkv"

[ -x "$QMUX" ] || { echo "no $QMUX: build first" >&2; exit 1; }
mkdir -p "$WORK"
if [ ! -f "$SOURCE" ]; then
  echo "Making $SOURCE ($MINUTES minutes)..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$((MINUTES * 60))" \
    -f lavfi -i "sine=frequency=440:duration=$((MINUTES * 60))" \
    -c:v libx264 -preset ultrafast -crf 40 -c:a aac -b:a 128k -ac 2 "$SOURCE"
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
smaller() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

# The encode the mux step follows, as the program runs it.
start=$(now)
"$X264" --preset ultrafast --crf 23 --demuxer ffms --index "$WORK/index" -o "$VIDEO" "$SOURCE" \
  2> /dev/null
encode=$(elapsed "$start" "$(now)")

# Best of RUNS, each on a fresh copy of the video-only output.
qmux_best=""
ffmpeg_best=""
for _ in $(seq "$RUNS"); do
  cp "$VIDEO" "$WORK/out.mkv"
  start=$(now)
  "$QMUX" "$WORK/out.mkv" "$SOURCE" 2> /dev/null
  qmux_best=$(smaller "$(elapsed "$start" "$(now)")" "$qmux_best")
  start=$(now)
  ffmpeg -v error -y -i "$VIDEO" -i "$SOURCE" -map 0:v -map 1:a -c copy "$WORK/ffmpeg.mkv"
  ffmpeg_best=$(smaller "$(elapsed "$start" "$(now)")" "$ffmpeg_best")
done

echo "source: $(du -h "$SOURCE" | cut -f1), video-only output: $(du -h "$VIDEO" | cut -f1)"
awk -v e="$encode" -v q="$qmux_best" -v f="$ffmpeg_best" 'BEGIN {
  printf "x264 ultrafast encode: %.2f s\n", e
  printf "qmux:                  %.2f s (best of runs)\n", q
  printf "ffmpeg -c copy:        %.2f s (best of runs)\n", f
  printf "qmux / ffmpeg:         %.2f\n", q / f
  printf "mux share of encode + mux: %.1f%%\n", 100 * q / (e + q)
}'
