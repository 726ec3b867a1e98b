#!/usr/bin/env bash
# SHA-256 of one 256 MiB file, through kit::crypto (tolvar_bench), through `openssl dgst -sha256`
# and through sha256sum, in the same run; prints the throughputs and the ratios of kit to each,
# with kit's in-memory digest rate as the limit a file digest can reach. Best of 5 runs each
# (wall time), the file warm in the page cache for all. Needs BUILD_DIR (scripts/bench.sh sets it).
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
# Start-up subtracted (sha256sum of an empty file), as ours is timed inside its process.
: >"$dir/empty"
read -r best_ns tool_startup_ns < <(bench_best_net_ns "$runs" "$dir/empty" sha256sum "$file")
tool_mibs=$(bench_mibs "$bytes" "$best_ns")
openssl_out=$(bench_openssl_best_ns "$runs" "$file" "$expected")
openssl_ns= openssl_startup_ns=
[ -z "$openssl_out" ] || read -r openssl_ns openssl_startup_ns <<<"$openssl_out"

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

echo "start-up subtracted: sha256sum $((tool_startup_ns / 1000000)) ms${openssl_startup_ns:+, openssl $((openssl_startup_ns / 1000000)) ms}"
ratio=$(awk -v k="$kit_mibs" -v t="$tool_mibs" 'BEGIN { printf "%.2f", k / t }')
echo "sha256 of ${size_mib} MiB: kit::crypto ${kit_mibs} MiB/s, sha256sum ${tool_mibs} MiB/s, ratio ${ratio} (aim >= 0.95)"
if [ -n "$openssl_ns" ]; then
    openssl_mibs=$(bench_mibs "$bytes" "$openssl_ns")
    ratio=$(awk -v k="$kit_mibs" -v t="$openssl_mibs" 'BEGIN { printf "%.2f", k / t }')
    echo "sha256 of ${size_mib} MiB: kit::crypto ${kit_mibs} MiB/s, openssl dgst ${openssl_mibs} MiB/s, ratio ${ratio} (aim >= 0.95)"
else
    echo "sha256: no openssl program, its comparison left out"
fi
memory_mibs=$(bench_memory_sha256_mibs)
echo "sha256 in memory (the limit): ${memory_mibs} MiB/s; the file digest reaches" \
    "$(awk -v k="$kit_mibs" -v m="$memory_mibs" 'BEGIN { printf "%.0f", 100 * k / m }') % of it"
