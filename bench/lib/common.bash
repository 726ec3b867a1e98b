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
