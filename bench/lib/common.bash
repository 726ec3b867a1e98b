# Shared set-up of the benchmark scripts (sourced, never run by itself).
# After `bench_setup LABEL PREFIX`: $bench is the benchmark program, $dir a scratch folder
# removed at exit.

bench_setup() {
    local label=$1 prefix=$2
    bench_label=$label
    build=${BUILD_DIR:-build/bench}
    bench="$build/bin/tolvar_bench"
    if [ ! -x "$bench" ]; then
        echo "$label: $bench is missing (build with -DTOLVAR_BUILD_BENCH=ON)" >&2
        exit 1
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/$prefix.XXXXXX")
    trap 'rm -rf "$dir"' EXIT
}

# MiB free where the scratch folder is.
bench_free_mib() {
    df -Pk "$dir" | awk 'NR == 2 { print int($4 / 1024) }'
}

# Exits (successfully) with a note when fewer than NEEDED MiB are free.
bench_require_space() {
    local needed=$1 free
    free=$(bench_free_mib)
    if ((free < needed)); then
        echo "$bench_label: skipped, $free MiB free in $dir, $needed MiB needed"
        exit 0
    fi
}

# Writes SIZE MiB of random bytes to FILE.
bench_random_file() {
    head -c $(($2 << 20)) /dev/urandom >"$1"
}

# Best wall time in nanoseconds of RUNS runs of a command (its output discarded).
bench_best_ns() {
    local runs=$1 best= start elapsed i
    shift
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null
        elapsed=$(($(date +%s%N) - start))
        if [ -z "$best" ] || ((elapsed < best)); then best=$elapsed; fi
    done
    echo "$best"
}

# Throughput in MiB/s of BYTES in NANOSECONDS.
bench_mibs() {
    awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", b / 1048576 / (ns / 1e9) }'
}

# The SHA-256 rate of kit::crypto on 1 MiB in memory (BM_MemorySha256, best of 3), in MiB/s:
# what any file digest can reach at best on this machine.
bench_memory_sha256_mibs() {
    "$bench" --benchmark_filter='^BM_MemorySha256' --benchmark_repetitions=3 --benchmark_format=csv 2>/dev/null |
        awk -F, '
        /^name,/ { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") col = i; next }
        col && $1 ~ /^"BM_MemorySha256/ && $1 !~ /_(mean|median|stddev|cv)"$/ && $col > best { best = $col }
        END { if (best > 0) printf "%.1f\n", best / 1048576 }'
}

# `openssl dgst -sha256` of FILE when the openssl program is there (it uses the processor's
# SHA instructions, as kit::crypto does; sha256sum does not). Prints the best wall time in
# nanoseconds of RUNS runs after a check that its digest is EXPECTED, or nothing.
bench_openssl_best_ns() {
    local runs=$1 file=$2 expected=$3 digest
    command -v openssl >/dev/null || return 0
    digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
    if [ "$digest" != "$expected" ]; then
        echo "openssl dgst gave $digest, sha256sum $expected" >&2
        return 1
    fi
    bench_best_ns "$runs" openssl dgst -sha256 "$file"
}
