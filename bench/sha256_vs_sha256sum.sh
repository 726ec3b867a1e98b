#!/usr/bin/env bash
# SHA-256 of one 256 MiB file, through kit::crypto (tolvar_bench) and through sha256sum, in the
# same run; prints both throughputs and their ratio (kit / sha256sum). Best of 5 runs each, the
# file warm in the page cache for both. Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
size_mib=256
runs=5

bench_setup sha256 sha256-bench

# The file plus a margin.
bench_require_space $((size_mib + 64))

file="$dir/data"
bench_random_file "$file" "$size_mib"
bytes=$((size_mib << 20))

# sha256sum: best wall time of the runs, after one warm-up run.
expected=$(sha256sum "$file" | cut -d' ' -f1)
best_ns=$(bench_best_ns "$runs" sha256sum "$file")
tool_mibs=$(bench_mibs "$bytes" "$best_ns")

# kit::crypto: the best of the repetitions (each one whole pass over the file).
csv=$(TOLVAR_BENCH_SHA256_FILE="$file" "$bench" --benchmark_filter='^BM_FileSha256/' \
    --benchmark_repetitions=$((runs + 1)) --benchmark_format=csv 2>/dev/null)
kit_mibs= digest=
read -r kit_mibs digest < <(printf '%s\n' "$csv" | awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) { if ($i == "bytes_per_second") col = i; if ($i == "label") lab = i }; next }
    col && $1 ~ /^"BM_FileSha256/ && $1 !~ /_(mean|median|stddev|cv)"$/ && $col > best { best = $col; label = $lab }
    END { gsub(/"/, "", label); if (best > 0) printf "%.1f %s\n", best / 1048576, label }')  || true
if [ -z "${kit_mibs:-}" ]; then
    echo "sha256: the benchmark gave no figure" >&2
    printf '%s\n' "$csv" >&2
    exit 1
fi
# A figure only counts for the right digest.
if [ "$digest" != "$expected" ]; then
    echo "sha256: kit::crypto gave $digest, sha256sum $expected" >&2
    exit 1
fi

ratio=$(awk -v k="$kit_mibs" -v t="$tool_mibs" 'BEGIN { printf "%.2f", k / t }')
echo "sha256 of ${size_mib} MiB: kit::crypto ${kit_mibs} MiB/s, sha256sum ${tool_mibs} MiB/s, ratio ${ratio} (aim >= 0.95)"
