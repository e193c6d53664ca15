#!/usr/bin/env bash
# run.sh BUILD [RUNS]: times qprobe with a picture on a 1080p H.264 file of
# a few seconds and on a script over it, RUNS times each (default 7), and
# prints the median and best wall times in milliseconds.
set -euo pipefail
build=${1:?build folder}
runs=${2:-7}
qprobe="$build/bin/qprobe"
work="${TMPDIR:-/tmp}/qprobe-bench"
mkdir -p "$work"
clip="$work/clip-1080p-5s.mkv"
[ -f "$clip" ] || ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=5 \
  -c:v libx264 -preset ultrafast -crf 23 "$clip"
printf 'BlankClip(length=125, width=1920, height=1080, fps=25, pixel_type="YV12")\n' \
  > "$work/blank.avs"
printf 'FFVideoSource("%s")\n' "$clip" > "$work/source.avs"
# The script's index is made once, as the first run of a session would.
"$qprobe" "$work/source.avs" > /dev/null

time_ms() {
  local start end
  start=$(date +%s%N)
  "$qprobe" --picture "$work/still.png" "$1" > /dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

for source in "$clip" "$work/blank.avs" "$work/source.avs"; do
  times=$(for _ in $(seq "$runs"); do time_ms "$source"; done | sort -n)
  median=$(echo "$times" | sed -n "$(((runs + 1) / 2))p")
  best=$(echo "$times" | head -1)
  echo "$(basename "$source"): median ${median} ms, best ${best} ms ($runs runs)"
done
