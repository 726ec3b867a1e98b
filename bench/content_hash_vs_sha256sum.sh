#!/usr/bin/env bash
# The content hash (HVUtil::createFileHash) of one 1 GiB file against `openssl dgst -sha256` and
# sha256sum of the same file, in the same run: best wall time of each, the file warm in the page
# cache for all, with kit's in-memory SHA-256 rate as the limit.
# Checks the hash against one computed by coreutils block by block, and reports the peak
# memory of the hashing process. Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
size_mib=1024
runs=3

bench_setup "content hash" content-hash-bench

bench_require_space $((size_mib + 128))

file="$dir/data"
bench_random_file "$file" "$size_mib"
bytes=$((size_mib << 20))

# The expected hash, from coreutils alone: SHA-256 of each 4 MiB block, joined with ",", MD5.
blocks=$(((bytes + 4194303) / 4194304))
expected=$(for ((i = 0; i < blocks; i++)); do
    dd if="$file" bs=4M skip=$i count=1 status=none | sha256sum | cut -c1-64
done | paste -sd, | tr -d '\n' | md5sum | cut -c1-32)

whole=$(sha256sum "$file" | cut -d' ' -f1) # also the warm-up
# Start-up subtracted (sha256sum of an empty file), as ours is timed inside its process.
: >"$dir/empty"
read -r best_ns tool_startup_ns < <(bench_best_net_ns "$runs" "$dir/empty" sha256sum "$file")
tool_mibs=$(bench_mibs "$bytes" "$best_ns")
openssl_out=$(bench_openssl_best_ns "$runs" "$file" "$whole")
openssl_ns= openssl_startup_ns=
[ -z "$openssl_out" ] || read -r openssl_ns openssl_startup_ns <<<"$openssl_out"

csv=$(TOLVAR_BENCH_CONTENT_HASH_FILE="$file" "$bench" --benchmark_filter='^BM_ContentHash/' \
    --benchmark_repetitions=$runs --benchmark_format=csv 2>/dev/null)
read -r hash_mibs hash peak < <(printf '%s\n' "$csv" | awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) { if ($i == "bytes_per_second") col = i; if ($i == "label") lab = i;
               if ($i == "\"peak_rss_mib\"" || $i == "peak_rss_mib") rss = i }; next }
    col && $1 ~ /^"BM_ContentHash/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
        if ($col > best) { best = $col; label = $lab }
        if (rss && $rss > peak) peak = $rss }
    END { gsub(/"/, "", label); if (best > 0) printf "%.1f %s %.1f\n", best / 1048576, label, peak }') || true
if [ -z "${hash_mibs:-}" ]; then
    echo "content hash: the benchmark gave no figure" >&2
    printf '%s\n' "$csv" >&2
    exit 1
fi
if [ "$hash" != "$expected" ]; then
    echo "content hash: HVUtil gave $hash, coreutils $expected" >&2
    exit 1
fi

echo "start-up subtracted: sha256sum $((tool_startup_ns / 1000000)) ms${openssl_startup_ns:+, openssl $((openssl_startup_ns / 1000000)) ms}"
ratio=$(awk -v k="$hash_mibs" -v t="$tool_mibs" 'BEGIN { printf "%.2f", k / t }')
echo "content hash of ${size_mib} MiB: HVUtil ${hash_mibs} MiB/s, sha256sum ${tool_mibs} MiB/s, ratio ${ratio} (aim >= 0.90), peak memory ${peak} MiB"
if [ -n "$openssl_ns" ]; then
    openssl_mibs=$(bench_mibs "$bytes" "$openssl_ns")
    ratio=$(awk -v k="$hash_mibs" -v t="$openssl_mibs" 'BEGIN { printf "%.2f", k / t }')
    echo "content hash of ${size_mib} MiB: HVUtil ${hash_mibs} MiB/s, openssl dgst ${openssl_mibs} MiB/s, ratio ${ratio} (aim >= 0.90)"
else
    echo "content hash: no openssl program, its comparison left out"
fi
memory_mibs=$(bench_memory_sha256_mibs)
echo "sha256 in memory (the limit): ${memory_mibs} MiB/s; the content hash reaches" \
    "$(awk -v k="$hash_mibs" -v m="$memory_mibs" 'BEGIN { printf "%.0f", 100 * k / m }') % of it"
