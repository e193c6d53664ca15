#!/usr/bin/env bash
# The mux step (qmux) against ffmpeg's stream copy of the same streams, and
# its share of a whole ultrafast encode; with "mp4", what writing MP4 from
# x264's separate video costs over x264 writing Matroska with qmux after it.
# Usage: bench/qmux/run.sh [BUILD_DIR] [RUNS] [mp4]
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-3}
PART=${3:-}
MINUTES=${MINUTES:-10}
CLIP_SECONDS=${CLIP_SECONDS:-30}
QMUX="$BUILD/bin/qmux"
X264="$BUILD/bin/x264"
WORK="${TMPDIR:-/tmp}/qmux-bench"
SOURCE="$WORK/source-1080p-${MINUTES}min.mkv"
VIDEO="$WORK/video.mkv"

[ -x "$QMUX" ] || { echo "no $QMUX: build first" >&2; exit 1; }
mkdir -p "$WORK"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
smaller() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# FFmpeg's testsrc2 at 1920x1080, 25 fps, with a 128 kbit/s AAC sine.
make_source() {
  echo "Making $1 ($2 s)..."
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$2" \
    -f lavfi -i "sine=frequency=440:duration=$2" \
    -c:v libx264 -preset ultrafast -crf 40 -c:a aac -b:a 128k -ac 2 "$1"
}

# x264 PRESET SOURCE OUTPUT, as the program runs it; prints the seconds.
encode() {
  local start
  start=$(now)
  "$X264" --preset "$1" --crf 23 --demuxer ffms --index "$WORK/index" -o "$3" "$2" 2> /dev/null
  elapsed "$start" "$(now)"
}

# Prints the seconds the command took.
timed() {
  local start
  start=$(now)
  "$@" 2> /dev/null
  elapsed "$start" "$(now)"
}

# Each round times (a) x264 writing out.mkv, then "qmux out.mkv CLIP", and
# (b) x264 writing video.mkv, then "qmux --video video.mkv out.mp4 CLIP".
# The x264 runs are the same work: the mux steps tell the difference, the
# whole runs' difference carries the encodes' noise as well.
mp4_part() {
  local clip="$WORK/clip-1080p-${CLIP_SECONDS}s.mkv"
  [ -f "$clip" ] || make_source "$clip" "$CLIP_SECONDS"
  local encodes=() mkv_mux=() mp4_mux=() extra=() a_enc a_mux b_enc b_mux medium
  for _ in $(seq "$RUNS"); do
    rm -f "$WORK/out.mkv" "$WORK/out.mp4"
    a_enc=$(encode ultrafast "$clip" "$WORK/out.mkv")
    a_mux=$(timed "$QMUX" "$WORK/out.mkv" "$clip")
    b_enc=$(encode ultrafast "$clip" "$VIDEO")
    b_mux=$(timed "$QMUX" --video "$VIDEO" "$WORK/out.mp4" "$clip")
    encodes+=("$a_enc" "$b_enc")
    mkv_mux+=("$a_mux")
    mp4_mux+=("$b_mux")
    extra+=("$(awk -v a="$a_enc" -v b="$b_enc" -v m="$a_mux" -v n="$b_mux" \
      'BEGIN { print (b + n) - (a + m) }')")
  done
  medium=$(encode medium "$clip" "$WORK/medium.mkv")
  echo "clip: $(du -h "$clip" | cut -f1), x264 output: $(du -h "$VIDEO" | cut -f1)," \
    "out.mp4: $(du -h "$WORK/out.mp4" | cut -f1), $RUNS rounds"
  awk -v e="$(median "${encodes[@]}")" -v md="$medium" -v a="$(median "${mkv_mux[@]}")" \
    -v b="$(median "${mp4_mux[@]}")" -v x="$(median "${extra[@]}")" 'BEGIN {
    printf "x264 ultrafast encode:      %.2f s (median)\n", e
    printf "x264 medium encode:         %.2f s (once)\n", md
    printf "qmux out.mkv CLIP:          %.3f s (median)\n", a
    printf "qmux --video, out.mp4 CLIP: %.3f s (median)\n", b
    printf "extra of the MP4 step:      %.3f s, %.2f%% of ultrafast, %.2f%% of medium\n",
      b - a, 100 * (b - a) / e, 100 * (b - a) / md
    printf "(b) over (a), whole runs:   %.3f s (median), %.2f%% of ultrafast\n", x, 100 * x / e
  }'
}

case "$PART" in
  mp4) mp4_part; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [BUILD_DIR] [RUNS] [mp4]" >&2; exit 2 ;;
esac

if [ ! -f "$SOURCE" ]; then
  make_source "$SOURCE" $((MINUTES * 60))
fi

# The encode the mux step follows, as the program runs it.
encode=$(encode ultrafast "$SOURCE" "$VIDEO")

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
