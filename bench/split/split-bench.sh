#!/usr/bin/env bash
# split-bench.sh CLI SOURCE: video size, PSNR and time of a whole encode and
# of --split 4 and 8, at one CRF.
set -euo pipefail
cli=$1; src=$2
for n in 1 4 8; do
  out=bench-$n.mkv; rm -f "$out"
  start=$(date +%s.%N)
  if [ "$n" = 1 ]; then "$cli" -q --preset veryfast --crf 21 "$src" -o "$out"
  else "$cli" -q --preset veryfast --crf 21 --split "$n" --jobs 2 "$src" -o "$out"; fi
  end=$(date +%s.%N)
  size=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$out" | awk '{s+=$1} END {print s}')
  psnr=$(ffmpeg -hide_banner -i "$out" -i "$src" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 | grep -o 'average:[0-9.]*' | tail -1)
  echo "N=$n video_bytes=$size $psnr seconds=$(echo "$end - $start" | bc)"
done
