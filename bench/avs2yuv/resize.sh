#!/usr/bin/env bash
# avs2yuv rendering FFVideoSource("clip").Spline36Resize(1280, 720) of a
# 1080p H.264 file against ffmpeg -vf scale=1280:720:flags=lanczos, both as
# YUV4MPEG2 to /dev/null, in alternating rounds; prints each round and the
# median of the rate ratios.
# Usage: bench/avs2yuv/resize.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

BUILD=${1:-build}
ROUNDS=${2:-7}
FRAMES=${FRAMES:-240}
AVS2YUV="$BUILD/bin/avs2yuv"
WORK="${TMPDIR:-/tmp}/qavs-bench"
CLIP="$WORK/clip-1080p-$FRAMES.mp4"

[ -x "$AVS2YUV" ] || { echo "no $AVS2YUV: build first" >&2; exit 1; }
mkdir -p "$WORK"
if [ ! -f "$CLIP" ]; then
  echo "Making $CLIP ($FRAMES frames)..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=24000/1001" -frames:v "$FRAMES" \
    -c:v libx264 -preset veryfast -g 48 -bf 3 -pix_fmt yuv420p "$CLIP"
fi
echo "FFVideoSource(\"$(basename "$CLIP")\").Spline36Resize(1280, 720)" > "$WORK/resize.avs"
# The first run writes the source's index; the rounds time decoding and resizing.
XDG_CACHE_HOME="$WORK/cache" "$AVS2YUV" "$WORK/resize.avs" -frames 1 /dev/null 2> /dev/null

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

ratios=()
for round in $(seq "$ROUNDS"); do
  # Alternate which program runs first, so that neither always meets a
  # warmer or a busier machine.
  if (( round % 2 )); then
    f=$(seconds ffmpeg -v error -i "$CLIP" -vf scale=1280:720:flags=lanczos -f yuv4mpegpipe -)
    a=$(XDG_CACHE_HOME="$WORK/cache" seconds "$AVS2YUV" "$WORK/resize.avs" -)
  else
    a=$(XDG_CACHE_HOME="$WORK/cache" seconds "$AVS2YUV" "$WORK/resize.avs" -)
    f=$(seconds ffmpeg -v error -i "$CLIP" -vf scale=1280:720:flags=lanczos -f yuv4mpegpipe -)
  fi
  r=$(awk -v f="$f" -v a="$a" 'BEGIN { printf "%.3f", f / a }')
  ratios+=("$r")
  awk -v n="$FRAMES" -v i="$round" -v f="$f" -v a="$a" -v r="$r" 'BEGIN {
    printf "round %d: ffmpeg %.2f s %.1f fps, avs2yuv %.2f s %.1f fps, ratio %s\n",
      i, f, n / f, a, n / a, r }'
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { printf "median avs2yuv/ffmpeg rate ratio over %d rounds: %s\n", NR,
        (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
