#!/usr/bin/env bash
# The queue store as the queue grows: bench_queue_store (one job's change,
# a run's claim and end of one job, Load, a whole-queue Update at 200, 2,000
# and 10,000 jobs), then quellmark-cli --enqueue-folder over 10,000 small
# sources into a fresh queue, ROUNDS times.
# With OLD_TREE (a worktree of a9509f8, the one-file queue.json) and its
# build folder, the same for that build: its twin of the store program is
# copied into OLD_TREE and built there, and the enqueue rounds alternate
# between the two builds.
# Usage: bench/queue/store.sh BUILD [OLD_TREE OLD_BUILD] [ROUNDS]
#        bench/queue/store.sh BUILD [ROUNDS]
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${1:-build}")
if [[ ${2:-} =~ ^[0-9]+$ ]]; then set -- "$1" "" "" "$2"; fi
OLD_TREE=${2:-}
OLD_BUILD=${3:-}
ROUNDS=${4:-3}
WORK="${TMPDIR:-/tmp}/qm-store-bench"
SOURCES=10000

for tool in "$BUILD/benchbin/bench_queue_store" "$BUILD/bin/quellmark-cli" "$BUILD/bin/pipebuf"; do
  [ -x "$tool" ] || {
    echo "no $tool: build bench_queue_store quellmark-cli pipebuf avs2yuv avisynth qprobe" >&2
    exit 1
  }
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== store, this build"
"$BUILD/benchbin/bench_queue_store"

builds=("new:$BUILD/bin/quellmark-cli")
if [ -n "$OLD_TREE" ]; then
  OLD_BUILD=$(realpath "$OLD_BUILD")
  mkdir -p "$OLD_TREE/bench/queue"
  cp "$HERE/store_bench_one_file.cpp" "$OLD_TREE/bench/queue/"
  cat > "$OLD_TREE/bench/queue/CMakeLists.txt" <<'EOF'
add_executable(bench_queue_store_one_file store_bench_one_file.cpp)
qm_target_defaults(bench_queue_store_one_file)
target_link_libraries(bench_queue_store_one_file PRIVATE qm_queue)
set_target_properties(bench_queue_store_one_file PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchbin)
EOF
  grep -q ' queue)' "$OLD_TREE/bench/CMakeLists.txt" ||
    sed -i 's/ startup)/ startup queue)/' "$OLD_TREE/bench/CMakeLists.txt"
  (cd "$OLD_TREE" && scripts/build.sh "$OLD_BUILD" -- --target bench_queue_store_one_file \
    quellmark-cli pipebuf avs2yuv avisynth qprobe > /dev/null)
  echo "== store, the one-file build"
  "$OLD_BUILD/benchbin/bench_queue_store_one_file"
  builds+=("old:$OLD_BUILD/bin/quellmark-cli")
fi

# One tiny clip, hard-linked SOURCES times.
mkdir -p "$WORK/sources"
if [ ! -f "$WORK/tiny.mkv" ]; then
  ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 2 -c:v ffv1 "$WORK/tiny.mkv"
fi
if [ "$(find "$WORK/sources" -name '*.mkv' | wc -l)" -ne "$SOURCES" ]; then
  rm -rf "$WORK/sources" && mkdir -p "$WORK/sources"
  for i in $(seq -w 1 "$SOURCES"); do ln "$WORK/tiny.mkv" "$WORK/sources/clip-$i.mkv"; done
fi

# Seconds (wall, user, system) of one enqueue into a fresh queue.
enqueue() {
  local cli=$1 state="$WORK/state" TIMEFORMAT='%R %U %S'
  rm -rf "$state" "$WORK/out"
  { time XDG_STATE_HOME="$state" QUELLMARK_QUEUE_DIR='' "$cli" --enqueue-folder "$WORK/sources" \
      --output-folder "$WORK/out" --preset ultrafast > "$WORK/enqueue.out" 2> "$WORK/enqueue.err"; } 2>&1
  [ "$(wc -l < "$WORK/enqueue.out")" -eq "$SOURCES" ] || { echo "not all enqueued" >&2; exit 1; }
}

# Seconds of one more job enqueued into the queue enqueue() left.
enqueue_one() {
  local cli=$1 TIMEFORMAT='%R'
  { time XDG_STATE_HOME="$WORK/state" QUELLMARK_QUEUE_DIR='' "$cli" --enqueue --preset ultrafast \
      "$WORK/tiny.mkv" -o "$WORK/one-more.mkv" > /dev/null 2> "$WORK/enqueue.err"; } 2>&1 ||
    echo "failed: $(cat "$WORK/enqueue.err")"
}

echo "== --enqueue-folder, $SOURCES sources: build round wall user sys (s), then one --enqueue (s)"
for round in $(seq "$ROUNDS"); do
  order=("${builds[@]}")
  if [ $((round % 2)) -eq 0 ] && [ ${#builds[@]} -eq 2 ]; then order=("${builds[1]}" "${builds[0]}"); fi
  for build in "${order[@]}"; do
    echo "${build%%:*} $round $(enqueue "${build#*:}") $(enqueue_one "${build#*:}")"
  done
done
rm -rf "$WORK/state" "$WORK/out"
