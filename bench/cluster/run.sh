#!/usr/bin/env bash
# What handing the queue to Slurm costs, on the 3-node test cluster
# (bench_cluster_up keeps it up meanwhile). Needs root, as the cluster does.
#  1. JOBS small encodes run with --run-queue against --run-queue --slurm,
#     alternating per round: wall times, (slurm - local) / jobs, the time
#     from the command's start to the first task's start, the watcher's
#     processor time.
#  2. --run-queue --slurm --detach with SUBMIT waiting jobs, held so that
#     only the submission is timed; sbatch alone and squeue over as many
#     held tasks beside it.
#  3. squeue -r --me and --list-queue over BIG held tasks and jobs; with
#     HUGE set, --detach of HUGE jobs (10,000 meets MaxJobCount).
# Usage: bench/cluster/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

BUILD=$(realpath "${1:-build}")
ROUNDS=${2:-3}
JOBS=${JOBS:-"12 24"}
SUBMIT=${SUBMIT:-"200 1000"}
BIG=${BIG:-9000}
CLI="$BUILD/bin/quellmark-cli"
UP="$BUILD/benchbin/bench_cluster_up"
WORK="${TMPDIR:-/tmp}/qm-cluster-bench"

for f in "$CLI" "$UP"; do
  [ -x "$f" ] || { echo "no $f: build quellmark-cli and bench_cluster_up first" >&2; exit 1; }
done
rm -rf "$WORK"
mkdir -p "$WORK"
ffmpeg -v error -f lavfi -i "testsrc2=size=160x90:rate=25" -frames:v 50 -c:v ffv1 "$WORK/clip.mkv"
# The tasks inherit this environment, as on nodes sharing the home folders.
export XDG_STATE_HOME="$WORK/state" XDG_CACHE_HOME="$WORK/cache"

# Hard links of the one clip, so that --enqueue-folder makes N jobs at once.
sources() {
  local dir="$WORK/src-$1"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    for i in $(seq "$1"); do ln "$WORK/clip.mkv" "$dir/c$i.mkv"; done
  fi
  echo "$dir"
}

# A fresh queue of N waiting jobs in $WORK/$2.
enqueue() {
  rm -rf "${WORK:?}/$2" "$WORK/out-$2"
  "$CLI" --queue-dir "$WORK/$2" --enqueue-folder "$(sources "$1")" \
    --output-folder "$WORK/out-$2" --preset ultrafast > /dev/null
}

now() { date +%s.%N; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }

UP_PID=
# A fresh cluster each time: Slurm keeps every task, ended ones too for
# MinJobAge (300 s), against MaxJobCount (10,000).
start_cluster() {
  rm -f "$WORK/cluster.in"
  mkfifo "$WORK/cluster.in"
  "$UP" < "$WORK/cluster.in" > "$WORK/cluster.env" 2> "$WORK/cluster.err" &
  UP_PID=$!
  exec 9> "$WORK/cluster.in"
  for _ in $(seq 120); do
    grep -q '^ready$' "$WORK/cluster.env" && break
    kill -0 "$UP_PID" 2> /dev/null || { cat "$WORK/cluster.err" >&2; exit 1; }
    sleep 0.5
  done
  # shellcheck disable=SC1090
  . <(grep '^export ' "$WORK/cluster.env")
}
stop_cluster() {
  [ -n "$UP_PID" ] || return 0
  # Closing its input stops every daemon; it kills whatever still carries
  # the cluster's SLURM_CONF, so nothing else may run meanwhile.
  exec 9>&-
  wait "$UP_PID" || true
  UP_PID=
}
trap stop_cluster EXIT
start_cluster
ME=$(id -un)

# A first job fills the encoder's help cache, which both sides share.
enqueue 1 warm && "$CLI" --queue-dir "$WORK/warm" --run-queue > /dev/null 2>&1

local_run() {
  enqueue "$1" local
  local start end
  start=$(now)
  "$CLI" --queue-dir "$WORK/local" --run-queue > /dev/null 2>&1
  end=$(now)
  LOCAL=$(sub "$end" "$start")
}

# Sets SLURM (wall), FIRST (start to the first task's output file) and
# CPU (the watcher's user + system seconds).
slurm_run() {
  enqueue "$1" slurm
  local start end first
  start=$(now)
  /usr/bin/time -f '%U %S' -o "$WORK/time.txt" \
    "$CLI" --queue-dir "$WORK/slurm" --run-queue --slurm > /dev/null 2> "$WORK/slurm.err"
  end=$(now)
  SLURM=$(sub "$end" "$start")
  # slurmstepd makes the task's output file as the task starts.
  first=$(for f in "$WORK"/slurm/logs/slurm-*.out; do date -d "$(stat -c %w "$f")" +%s.%N; done |
    sort -n | head -1)
  FIRST=$(sub "$first" "$start")
  CPU=$(awk '{ printf "%.2f", $1 + $2 }' "$WORK/time.txt")
  local completed
  completed=$(grep -c '"completed"' "$WORK/slurm/history.jsonl" || true)
  [ "$completed" -eq "$1" ] || echo "warning: $completed of $1 jobs completed on the cluster" >&2
}

echo "== local --run-queue against --run-queue --slurm"
echo "jobs round local_s slurm_s per_job_ms first_task_s watcher_cpu_s load"
for n in $JOBS; do
  for round in $(seq "$ROUNDS"); do
    if [ $((round % 2)) -eq 1 ]; then
      local_run "$n"; slurm_run "$n"
    else
      slurm_run "$n"; local_run "$n"
    fi
    printf '%d %d %s %s %.1f %s %s %s\n' "$n" "$round" "$LOCAL" "$SLURM" \
      "$(awk -v s="$SLURM" -v l="$LOCAL" -v n="$n" 'BEGIN { print (s - l) * 1000 / n }')" \
      "$FIRST" "$CPU" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done

cancel_all() {
  scancel -u "$ME"
  for _ in $(seq 120); do
    [ -z "$(squeue -h -u "$ME" -o %i)" ] && return
    sleep 0.5
  done
  echo "warning: tasks left after scancel" >&2
}

# One held array of N tasks that do nothing.
held_array() {
  printf '#!/bin/sh\ntrue\n' > "$WORK/true.sh"
  sbatch --parsable --hold --array=0-$(($1 - 1)) --output=/dev/null \
    --chdir="$WORK" "$WORK/true.sh" > /dev/null
}

echo "== --run-queue --slurm --detach, tasks held"
echo "jobs round enqueue_s submit_s jobs_per_s sbatch_alone_s squeue_s squeue_bytes load"
for n in $SUBMIT; do
  stop_cluster; start_cluster
  for round in $(seq "$ROUNDS"); do
    start=$(now)
    enqueue "$n" detach
    mid=$(now)
    "$CLI" --queue-dir "$WORK/detach" --run-queue --slurm --detach \
      --slurm-args --hold > "$WORK/detach.out"
    end=$(now)
    lines=$(wc -l < "$WORK/detach.out")
    [ "$lines" -eq "$n" ] || echo "warning: $lines of $n jobs submitted" >&2
    s=$(now); squeue -h -r --me -o %i > "$WORK/squeue.out"; e=$(now)
    squeue_s=$(sub "$e" "$s")
    cancel_all
    # sbatch alone takes as many tasks in one array, without the queue.
    s=$(now); held_array "$n"; e=$(now)
    printf '%d %d %s %s %.0f %s %s %d %s\n' "$n" "$round" "$(sub "$mid" "$start")" \
      "$(sub "$end" "$mid")" "$(awk -v n="$n" -v t="$(sub "$end" "$mid")" 'BEGIN { print n / t }')" \
      "$(sub "$e" "$s")" "$squeue_s" "$(wc -c < "$WORK/squeue.out")" "$(cut -d' ' -f1 /proc/loadavg)"
    cancel_all
  done
done

echo "== the watcher's two reads per second at $BIG jobs"
stop_cluster; start_cluster
for _ in $(seq $((BIG / 1000))); do held_array 1000; done
for i in 1 2 3; do
  s=$(now); squeue -h -r --me -o %i > "$WORK/squeue.out"; e=$(now)
  echo "squeue -h -r --me -o %i over $(wc -l < "$WORK/squeue.out") held tasks:" \
    "$(sub "$e" "$s") s, $(wc -c < "$WORK/squeue.out") bytes"
done
enqueue "$BIG" big
for i in 1 2 3; do
  s=$(now); "$CLI" --queue-dir "$WORK/big" --list-queue > /dev/null; e=$(now)
  echo "--list-queue over $BIG waiting jobs (process, Load and listing): $(sub "$e" "$s") s"
done

if [ -n "${HUGE:-}" ]; then
  echo "== --run-queue --slurm --detach with $HUGE waiting jobs, tasks held"
  stop_cluster; start_cluster
  enqueue "$HUGE" huge
  s=$(now)
  rc=0
  "$CLI" --queue-dir "$WORK/huge" --run-queue --slurm --detach --slurm-args --hold \
    > "$WORK/huge.out" 2> "$WORK/huge.err" || rc=$?
  e=$(now)
  echo "exit $rc after $(sub "$e" "$s") s, $(wc -l < "$WORK/huge.out") jobs submitted;" \
    "$(squeue -h -r --me -o %i | wc -l) tasks listed"
  tail -2 "$WORK/huge.err"
fi
