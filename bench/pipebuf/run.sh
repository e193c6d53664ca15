#!/usr/bin/env bash
# Pipe joiner benchmark (see README.md).
# Usage: bench/pipebuf/run.sh [BUILD_DIR] [ROUNDS]
# Every round runs every row once, rows alternating, so that a change in the
# machine's load hits all rows alike; the table shows medians.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
rounds=${2:-5}
pipebuf=$build/bin/pipebuf
source_bin=$build/bench/pipebuf/pipebuf_bench_source
sink_bin=$build/bench/pipebuf/pipebuf_bench_sink
data_dir=${PIPEBUF_BENCH_DIR:-/dev/shm}
clip=$data_dir/pipebuf-bench-1080p.y4m
synthetic_mib=2048
sizes=(0 1 4 8)

for tool in "$pipebuf" "$source_bin" "$sink_bin"; do
    [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 1; }
done
if [ ! -s "$clip" ]; then
    echo "writing $clip" >&2
    ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 300 \
        -pix_fmt yuv420p -f yuv4mpegpipe -y "$clip"
fi

encode="x264 --preset ultrafast --demuxer y4m -o /dev/null -"
synth_src="$source_bin $synthetic_mib"

# Row name, then the command (run by sh -c).
encode_rows=("direct|cat $clip | $encode")
synth_rows=("direct|$synth_src | $sink_bin")
for size in "${sizes[@]}"; do
    encode_rows+=("pipebuf $size|$pipebuf cat $clip : $encode : $size")
    synth_rows+=("pipebuf $size|$pipebuf $synth_src : $sink_bin : $size")
done
encode_rows+=("mbuffer -m 4M|cat $clip | mbuffer -q -m 4M | $encode")
# No pipe at all: the bound that no joiner can beat.
encode_rows+=("x264 reads the file|${encode% -} $clip")
synth_rows+=("mbuffer -m 4M|$synth_src | mbuffer -q -m 4M | $sink_bin")

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Appends "TABLE ROUND ROW SECONDS" to the results file.
run_row() {
    local table=$1 round=$2 name=${3%%|*} command=${3#*|} start end
    start=$(date +%s%N)
    if ! sh -c "$command" >/dev/null 2>&1; then
        echo "failed: $command" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$table|$round|$name|$(((end - start) / 1000000))" >>"$results"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    for row in "${encode_rows[@]}"; do run_row encode "$round" "$row"; done
    for row in "${synth_rows[@]}"; do run_row synthetic "$round" "$row"; done
done

# Medians of the wall times, and the median over rounds of each row's time
# divided by the direct pipe's time in the same round.
summarise() {
    local table=$1
    awk -F'|' -v table="$table" -v mib="$synthetic_mib" '
        function median(list,   n, i, j, t, v) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] + 0 > v[j] + 0; j--) {
                t = v[j]; v[j] = v[j-1]; v[j-1] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        $1 == table { ms[$3] = ms[$3] " " $4; key[$2 "|" $3] = $4
                      if (!($3 in seen)) { seen[$3] = 1; order[++rows] = $3 }
                      rounds[$2] = 1 }
        END {
            if (table == "encode")
                print "| chain | median wall s | ratio to direct (median) |\n|---|---|---|"
            else
                print "| chain | median wall s | GB/s | ratio to direct (median) |\n|---|---|---|---|"
            for (r = 1; r <= rows; r++) {
                name = order[r]; ratios = ""
                for (k in rounds) ratios = ratios " " key[k "|" name] / key[k "|direct"]
                s = median(ms[name]) / 1000
                if (table == "encode")
                    printf "| %s | %.2f | %.2f |\n", name, s, median(ratios)
                else
                    printf "| %s | %.2f | %.2f | %.2f |\n", name, s,
                           mib * 1048576 / 1e9 / s, median(ratios)
            }
        }' "$results"
}

echo "Load average before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Encode: 300 frames 1080p YUV4MPEG2 into x264 --preset ultrafast ($rounds rounds)"
summarise encode
echo
echo "Synthetic: $synthetic_mib MiB into a discarding reader ($rounds rounds)"
summarise synthetic
