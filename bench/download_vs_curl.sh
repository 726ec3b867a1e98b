#!/usr/bin/env bash
# A 256 MiB download over loopback from the fake server (inside tolvar_bench), through kit::net
# and through the curl program, in the same run; prints both throughputs and their ratio
# (kit / curl), into memory (curl: -o /dev/null) and into a file. Best of 5 runs each; curl is
# timed by its own transfer time (-w %{time_total}), not by its process's life.
# Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
size_mib=256
runs=5

bench_setup download download-bench
bench_require_program curl

export TOLVAR_BENCH_DOWNLOAD_FILE="$dir/download"

# The to-file runs need the file plus a margin; without the room they are left out.
filter='^BM_Download(KitNet|CurlProgram)(ToFile)?/'
if (($(bench_free_mib) < size_mib + 64)); then
    echo "download: $(bench_free_mib) MiB free in $dir, $((size_mib + 64)) MiB needed; to-file runs skipped"
    filter='^BM_Download(KitNet|CurlProgram)/'
fi

# Runs alternate between kit and curl, so that both see the same machine load.
csv=$("$bench" --benchmark_filter="$filter" --benchmark_repetitions=$runs \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
best() {
    printf '%s\n' "$csv" | awk -F, -v name="\"$1/" '
        /^name,/ { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") col = i; next }
        col && index($1, name) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ && $col > best { best = $col }
        END { if (best > 0) printf "%.1f\n", best / 1048576 }'
}
report() {
    local what=$1 kit curl
    kit=$(best "BM_DownloadKitNet$2")
    curl=$(best "BM_DownloadCurlProgram$2")
    if [ -z "$kit" ] || [ -z "$curl" ]; then
        echo "download ($what): no figure" >&2
        printf '%s\n' "$csv" >&2
        return 1
    fi
    ratio=$(awk -v k="$kit" -v c="$curl" 'BEGIN { printf "%.2f", k / c }')
    echo "download of ${size_mib} MiB ($what): kit::net ${kit} MiB/s, curl ${curl} MiB/s, ratio ${ratio} (aim >= 0.90)"
}
report "to memory / -o /dev/null" ""
if [[ $filter == *ToFile* ]]; then
    report "to a file" "ToFile"
fi
