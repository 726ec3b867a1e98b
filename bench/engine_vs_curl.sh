#!/usr/bin/env bash
# A download and an upload over loopback through the transfer engine, against the curl program
# fetching and posting the same bytes from the same fake server in the same run (curl writing
# to a file); prints both throughputs, their ratio (engine / curl) and the engine's peak
# memory. Sizes in MiB as arguments (default: 256 1024). Best of 3 runs each.
# Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
runs=3
bench_setup engine engine-bench
bench_require_program curl
export TOLVAR_BENCH_ENGINE_DIR="$dir"
export TOLVAR_RESOURCES="$PWD/resources"

for size_mib in "${@:-256 1024}"; do
    for mib in $size_mib; do
        # The served copy, the engine's copy and curl's, plus a margin.
        bench_require_space $((3 * mib + 64))
        export TOLVAR_BENCH_ENGINE_MIB=$mib
        # A fresh process per side, so that peak memory is the engine's own.
        csv=$(for name in EngineDownload EngineCurlDownload EngineUpload EngineCurlUpload; do
            "$bench" --benchmark_filter="^BM_$name/" --benchmark_repetitions=$runs --benchmark_format=csv 2>/dev/null
        done)
        column() {
            printf '%s\n' "$csv" | awk -F, -v name="\"BM_$1/" -v want="$2" '
                /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == want) col = i }; next }
                col && index($1, name) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ && $col > best { best = $col }
                END { if (best > 0) printf "%.1f\n", want == "bytes_per_second" ? best / 1048576 : best }'
        }
        for what in Download Upload; do
            engine=$(column "Engine$what" bytes_per_second)
            curl=$(column "EngineCurl$what" bytes_per_second)
            peak=$(column "Engine$what" peak_rss_mib)
            if [ -z "$engine" ] || [ -z "$curl" ]; then
                echo "engine ${what,,} of $mib MiB: no figure" >&2
                printf '%s\n' "$csv" >&2
                continue
            fi
            ratio=$(awk -v e="$engine" -v c="$curl" 'BEGIN { printf "%.2f", e / c }')
            echo "engine ${what,,} of $mib MiB: engine $engine MiB/s, curl $curl MiB/s, ratio $ratio, engine peak memory $peak MiB"
        done
    done
done
