#!/usr/bin/env bash
# A download and an upload over loopback through the second task engine (task manager and
# tasks), against the curl program fetching and posting the same bytes from the same fake
# server in the same run (curl writing to a file); prints both throughputs, their ratio
# (engine / curl) and the engine's peak memory. Then a 256 MiB round trip (upload, download,
# bytes compared) with its peak memory. Sizes in MiB as arguments (default: 256 1024). Best of
# $TOLVAR_BENCH_RUNS runs each (default 3). Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
runs=${TOLVAR_BENCH_RUNS:-3}
bench_setup tasks tasks-bench
bench_require_program curl
export TOLVAR_BENCH_TASKS_DIR="$dir"
export TOLVAR_RESOURCES="$PWD/resources"

# Runs the named benchmarks, each in a fresh process (so that peak memory is its own), and
# prints their CSV lines.
run_csv() {
    local name
    for name in "$@"; do
        "$bench" --benchmark_filter="^BM_$name/" --benchmark_repetitions=$runs --benchmark_format=csv 2>/dev/null
    done
}
# The best value of a column of one benchmark in the CSV held in $csv.
column() {
    printf '%s\n' "$csv" | awk -F, -v name="\"BM_$1/" -v want="$2" '
        /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == want) col = i }; next }
        col && index($1, name) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ && $col > best { best = $col }
        END { if (best > 0) printf "%.1f\n", want == "bytes_per_second" ? best / 1048576 : best }'
}

for size_mib in "${@:-256 1024}"; do
    for mib in $size_mib; do
        # The served copy's source, the engine's copy and curl's, plus a margin.
        bench_require_space $((3 * mib + 64))
        export TOLVAR_BENCH_TASKS_MIB=$mib
        csv=$(run_csv TasksDownload TasksCurlDownload TasksUpload TasksCurlUpload)
        for what in Download Upload; do
            engine=$(column "Tasks$what" bytes_per_second)
            curl=$(column "TasksCurl$what" bytes_per_second)
            peak=$(column "Tasks$what" peak_rss_mib)
            if [ -z "$engine" ] || [ -z "$curl" ]; then
                echo "tasks ${what,,} of $mib MiB: no figure" >&2
                printf '%s\n' "$csv" >&2
                continue
            fi
            ratio=$(awk -v e="$engine" -v c="$curl" 'BEGIN { printf "%.2f", e / c }')
            echo "tasks ${what,,} of $mib MiB: engine $engine MiB/s, curl $curl MiB/s, ratio $ratio, engine peak memory $peak MiB"
        done
    done
done

# The round trip: the benchmark fails it unless the downloaded bytes equal the uploaded ones.
bench_require_space $((3 * 256 + 64))
export TOLVAR_BENCH_TASKS_MIB=256
runs=1
csv=$(run_csv TasksRoundTrip)
rate=$(column TasksRoundTrip bytes_per_second)
peak=$(column TasksRoundTrip peak_rss_mib)
if [ -z "$rate" ]; then
    echo "tasks round trip of 256 MiB: failed" >&2
    printf '%s\n' "$csv" >&2
    exit 1
fi
echo "tasks round trip of 256 MiB: bytes identical, $rate MiB/s moved (both ways), peak memory $peak MiB"
