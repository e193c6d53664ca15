#!/usr/bin/env bash
# avs2yuv rendering FFVideoSource of a 1080p H.264 file to /dev/null,
# against ffmpeg writing the same file as YUV4MPEG2 to /dev/null.
# Usage: bench/avs2yuv/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
FRAMES=${FRAMES:-480}
AVS2YUV="$BUILD/bin/avs2yuv"
WORK="${TMPDIR:-/tmp}/qavs-bench"
CLIP="$WORK/clip-1080p.mp4"

[ -x "$AVS2YUV" ] || { echo "no $AVS2YUV: build first" >&2; exit 1; }
mkdir -p "$WORK"
if [ ! -f "$CLIP" ]; then
  echo "Making $CLIP ($FRAMES frames)..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=24000/1001" -frames:v "$FRAMES" \
    -c:v libx264 -preset veryfast -g 48 -bf 3 -pix_fmt yuv420p "$CLIP"
fi
echo 'FFVideoSource("clip-1080p.mp4")' > "$WORK/clip.avs"

# Best wall time of RUNS runs of the command, in seconds.
best_time() {
  local best=""
  for _ in $(seq "$RUNS"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

ffmpeg_time=$(best_time ffmpeg -v error -i "$CLIP" -f yuv4mpegpipe -)
avs_time=$(best_time "$AVS2YUV" "$WORK/clip.avs" -)

awk -v n="$FRAMES" -v f="$ffmpeg_time" -v a="$avs_time" 'BEGIN {
  printf "frames          %d (1920x1080, H.264)\n", n
  printf "ffmpeg          %.2f s  %.1f fps\n", f, n / f
  printf "avs2yuv         %.2f s  %.1f fps\n", a, n / a
  printf "avs2yuv/ffmpeg  %.2f (rate ratio; 1.00 is as fast)\n", f / a
}'
