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

# Exits (successfully) with a note when PROGRAM is not installed.
bench_require_program() {
    if ! command -v "$1" >/dev/null; then
        echo "$bench_label: skipped, no $1 program"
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

# Best wall time in nanoseconds of RUNS runs of a command, less its start-up: the best time of
# the same command on an empty file (given as EMPTY, the command's last argument replaced).
# The other programs are timed from fork to exit while ours is timed inside its process, so
# their start-up (tens of milliseconds for openssl) would otherwise count against them.
# Prints "NET STARTUP" (both in nanoseconds).
# Usage: bench_best_net_ns RUNS EMPTY command... FILE
bench_best_net_ns() {
    local runs=$1 empty=$2 whole startup
    shift 2
    local args=("$@")
    whole=$(bench_best_ns "$runs" "${args[@]}")
    args[${#args[@]} - 1]=$empty
    startup=$(bench_best_ns "$runs" "${args[@]}")
    echo "$((whole > startup ? whole - startup : 1)) $startup"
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
# nanoseconds of RUNS runs less the program's start-up, and that start-up, after a check that
# its digest is EXPECTED; or nothing.
bench_openssl_best_ns() {
    local runs=$1 file=$2 expected=$3 digest
    command -v openssl >/dev/null || return 0
    digest=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
    if [ "$digest" != "$expected" ]; then
        echo "openssl dgst gave $digest, sha256sum $expected" >&2
        return 1
    fi
    : >"$file.empty"
    bench_best_net_ns "$runs" "$file.empty" openssl dgst -sha256 "$file"
}

# One count of a many-files pair: runs BM_ENGINE, then BM_CURL, each in a fresh process after
# removing the PATHS (what the run before left), and prints "WHAT: engine E ms a file (T s),
# curl C ms a file, ratio R, engine peak memory P MiB (load ...)"; when the engine reports what it
# held before the run (rss_before_mib), the peak is followed by that and the growth a file.
# Usage: bench_per_file_pair ENGINE CURL COUNT WHAT PATHS...
bench_per_file_pair() {
    local engine_name=$1 curl_name=$2 count=$3 what=$4 csv engine curl peak before
    shift 4
    csv=$(for name in "$engine_name" "$curl_name"; do
        rm -rf "$@"
        "$bench" --benchmark_filter="^BM_$name/" --benchmark_format=csv 2>/dev/null
    done)
    column() {
        printf '%s\n' "$csv" | awk -F, -v name="\"BM_$1/" -v want="$2" '
            /^name,/ { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == want) col = i }; next }
            col && index($1, name) == 1 { printf "%.3f\n", $col }'
    }
    engine=$(column "$engine_name" ms_per_file)
    curl=$(column "$curl_name" ms_per_file)
    peak=$(column "$engine_name" peak_rss_mib)
    # Where the engine's benchmark says what it held before the run: the growth a file.
    before=$(column "$engine_name" rss_before_mib)
    if [ -n "$before" ]; then
        peak="$peak MiB, $before MiB before the run, $(awk -v p="$peak" -v b="$before" -v n="$count" \
            'BEGIN { printf "%.2f", (p - b) * 1024 / n }') KiB a file over that"
    else
        peak="$peak MiB"
    fi
    if [ -z "$engine" ] || [ -z "$curl" ]; then
        echo "$what: no figure" >&2
        printf '%s\n' "$csv" >&2
        return 0
    fi
    echo "$what: engine $engine ms a file" \
        "($(awk -v e="$engine" -v n="$count" 'BEGIN { printf "%.2f", e * n / 1000 }') s)," \
        "curl $curl ms a file, ratio $(awk -v e="$engine" -v c="$curl" 'BEGIN { printf "%.2f", e / c }')," \
        "engine peak memory $peak (load $(cut -d' ' -f1-3 /proc/loadavg))"
}
