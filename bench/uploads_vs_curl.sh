#!/usr/bin/env bash
# Many 4 KiB files uploaded through the transfer managers against one curl process sending
# the same requests per file (hash query, block, commit) to the same fake server, in the same
# run; prints both times, the cost per file, the ratio (engine / curl) and the engine's peak
# memory. File counts as arguments (default: 300 1000), a fresh process per side and count.
# Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
bench_setup uploads uploads-bench
if ! command -v curl >/dev/null; then
    echo "uploads: skipped, no curl program"
    exit 0
fi
export TOLVAR_BENCH_UPLOAD_DIR="$dir"
export TOLVAR_RESOURCES="$PWD/resources"

for files in "${@:-300 1000}"; do
    for count in $files; do
        # The local files, the server's blocks and the databases, with room to spare.
        bench_require_space $((count * 12 / 1024 + 64))
        export TOLVAR_BENCH_UPLOAD_FILES=$count
        csv=$(for name in UploadsEngine UploadsCurl; do
            rm -rf "$dir/home" "$dir/upload-source"
            "$bench" --benchmark_filter="^BM_$name/" --benchmark_format=csv 2>/dev/null
        done)
        column() {
            printf '%s\n' "$csv" | awk -F, -v name="\"BM_$1/" -v want="$2" '
                /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == want) col = i }; next }
                col && index($1, name) == 1 { printf "%.3f\n", $col }'
        }
        engine=$(column UploadsEngine ms_per_file)
        curl=$(column UploadsCurl ms_per_file)
        peak=$(column UploadsEngine peak_rss_mib)
        if [ -z "$engine" ] || [ -z "$curl" ]; then
            echo "uploads of $count files: no figure" >&2
            printf '%s\n' "$csv" >&2
            continue
        fi
        echo "$count uploads of 4 KiB: engine $engine ms a file" \
            "($(awk -v e="$engine" -v n="$count" 'BEGIN { printf "%.2f", e * n / 1000 }') s)," \
            "curl $curl ms a file, ratio $(awk -v e="$engine" -v c="$curl" 'BEGIN { printf "%.2f", e / c }')," \
            "engine peak memory $peak MiB (load $(cut -d' ' -f1-3 /proc/loadavg))"
    done
done
