#!/usr/bin/env bash
# A download and an upload over loopback through the transfer engine, against the curl program
# fetching and posting the same bytes from the same fake server in the same run (curl writing
# to a file); prints both throughputs, their ratio (engine / curl) and the engine's peak
# memory, then how much longer the first download of the process took than the best of its
# runs (the engine's, and curl's first run against its best). Sizes in MiB as arguments
# (default: 256 1024); `--downloads` first leaves the uploads out. Best of $TOLVAR_BENCH_RUNS
# runs each (default 3), each side in a fresh process. The load average is printed with each
# line. Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
runs=${TOLVAR_BENCH_RUNS:-3}
directions=(Download Upload)
if [ "${1:-}" = --downloads ]; then
    directions=(Download)
    shift
fi
bench_setup engine engine-bench
bench_require_program curl
export TOLVAR_BENCH_ENGINE_DIR="$dir"
export TOLVAR_RESOURCES="$PWD/resources"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The runs of one benchmark in the CSV held in $csv, in the order they ran (aggregates left out).
runs_of() {
    printf '%s\n' "$csv" | awk -F, -v name="\"BM_$1/" -v want="$2" '
        /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == want) col = i }; next }
        col && index($1, name) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ { print $col }'
}
best() { awk 'NR == 1 || $1 > best { best = $1 } END { if (NR) printf "%.1f\n", best }'; }
first_per_best() { awk 'NR == 1 { first = $1 } $1 > best { best = $1 } END { if (first > 0) printf "%.2f\n", best / first }'; }
mibs() { awk '{ printf "%.1f\n", $1 / 1048576 }'; }

for size_mib in "${@:-256 1024}"; do
    for mib in $size_mib; do
        # The served copy, the engine's copy and curl's, plus a margin.
        bench_require_space $((3 * mib + 64))
        export TOLVAR_BENCH_ENGINE_MIB=$mib
        # A fresh process per side, so that peak memory is the engine's own and its first
        # download is the process's first.
        names=()
        for what in "${directions[@]}"; do names+=("Engine$what" "EngineCurl$what"); done
        before=$(load)
        csv=$(for name in "${names[@]}"; do
            "$bench" --benchmark_filter="^BM_$name/" --benchmark_repetitions=$runs --benchmark_format=csv 2>/dev/null
        done)
        for what in "${directions[@]}"; do
            engine=$(runs_of "Engine$what" bytes_per_second | best | mibs)
            curl=$(runs_of "EngineCurl$what" bytes_per_second | best | mibs)
            peak=$(runs_of "Engine$what" peak_rss_mib | best)
            if [ -z "$engine" ] || [ -z "$curl" ]; then
                echo "engine ${what,,} of $mib MiB: no figure" >&2
                printf '%s\n' "$csv" >&2
                continue
            fi
            ratio=$(awk -v e="$engine" -v c="$curl" 'BEGIN { printf "%.2f", e / c }')
            echo "engine ${what,,} of $mib MiB: engine $engine MiB/s, curl $curl MiB/s, ratio $ratio," \
                "engine peak memory $peak MiB (load $before, then $(load))"
            if [ "$what" = Download ]; then
                first=$(runs_of EngineDownload bytes_per_second | head -1 | mibs)
                curl_first=$(runs_of EngineCurlDownload bytes_per_second | head -1 | mibs)
                echo "first engine download of $mib MiB in its process: $first MiB/s, the best of $runs" \
                    "$(runs_of EngineDownload bytes_per_second | first_per_best) times as fast (aim: 1.2 or less);" \
                    "curl's first run $curl_first MiB/s, its best $(runs_of EngineCurlDownload bytes_per_second | first_per_best) times"
            fi
        done
    done
done
