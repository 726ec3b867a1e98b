#!/usr/bin/env bash
# Single-row updates of a transfer-task record through the table operation (tolvar_bench) and
# through a plain C program on the SQLite C API doing the same statements with the same
# settings (task_table_c), in the same run, with 1 and 10,000 rows; then the All query of
# 10,000 rows. Rounds alternate between the two so that both see the same machine load; the
# best round of each counts. Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
rounds=3
seconds=1

bench_setup "task table" task-table-bench
yardstick="$build/bin/task_table_c"
if [ ! -x "$yardstick" ]; then
    echo "task table: $yardstick is missing" >&2
    exit 1
fi

# Microseconds (wall) per update of one round of ours.
ours_us() {
    TMPDIR="$dir" "$bench" --benchmark_filter="^BM_TaskUpdate/$1/" --benchmark_min_time="${seconds}" \
        --benchmark_format=csv 2>/dev/null | awk -F, '
        /^name,/ { for (i = 1; i <= NF; i++) { if ($i == "real_time") col = i; if ($i == "time_unit") unit = i }; next }
        col && $1 ~ /^"BM_TaskUpdate/ { t = $col; if ($unit == "ns") t /= 1000; if ($unit == "ms") t *= 1000; printf "%.2f\n", t }'
}

# The same for the C program, on a database file of its own.
theirs_us() {
    rm -f "$dir/c.db" "$dir/c.db-wal" "$dir/c.db-shm"
    "$yardstick" "$dir/c.db" "$1" "$seconds" | awk '{ print $1 }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

for rows in 1 10000; do
    best_ours= best_theirs=
    for ((round = 0; round < rounds; round++)); do
        best_ours=$(min "$best_ours" "$(ours_us "$rows")")
        best_theirs=$(min "$best_theirs" "$(theirs_us "$rows")")
    done
    if [ -z "$best_ours" ] || [ -z "$best_theirs" ]; then
        echo "task table: no figure for $rows rows" >&2
        exit 1
    fi
    ratio=$(awk -v o="$best_ours" -v t="$best_theirs" 'BEGIN { printf "%.2f", t / o }')
    echo "task update, ${rows} rows: table operation ${best_ours} us, SQLite C API ${best_theirs} us, ratio ${ratio} (aim >= 0.90)"
done

TMPDIR="$dir" "$bench" --benchmark_filter='^BM_TaskQueryAll' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
