#!/usr/bin/env bash
# Single-row updates of a transfer-task record through the table operation (tolvar_bench) and
# through the plain loop of the same statements on the SQLite C API, prepared once with their
# values bound, with the same settings and transaction (task_table_c), in the same run, with 1
# and 10,000 rows; then the All query of
# 10,000 rows. Rounds alternate between the two so that both see the same machine load; the
# best round of each counts, for the wall time (what the caller waits) and for the CPU time
# of the updating thread (what a loaded machine disturbs least). Needs BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
rounds=5
seconds=1

bench_setup "task table" task-table-bench
yardstick="$build/bin/task_table_c"
if [ ! -x "$yardstick" ]; then
    echo "task table: $yardstick is missing" >&2
    exit 1
fi

# "<wall µs> <CPU µs>" per update of one round of ours (CPU: the updating thread's time).
ours_us() {
    TMPDIR="$dir" "$bench" --benchmark_filter="^BM_TaskUpdate/$1/" --benchmark_min_time="${seconds}" \
        --benchmark_format=csv 2>/dev/null | awk -F, '
        /^name,/ { for (i = 1; i <= NF; i++) { if ($i == "real_time") wall = i; if ($i == "cpu_time") cpu = i;
                   if ($i == "time_unit") unit = i }; next }
        wall && $1 ~ /^"BM_TaskUpdate/ { f = 1; if ($unit ~ /ns/) f = 0.001; if ($unit ~ /ms/) f = 1000;
                                         printf "%.2f %.2f\n", $wall * f, $cpu * f }'
}

# The same for the C program, on a database file of its own.
theirs_us() {
    rm -f "$dir/c.db" "$dir/c.db-wal" "$dir/c.db-shm"
    "$yardstick" "$dir/c.db" "$1" "$seconds" | awk '{ print $1, $2 }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

for rows in 1 10000; do
    ours_wall= ours_cpu= theirs_wall= theirs_cpu=
    for ((round = 0; round < rounds; round++)); do
        read -r wall cpu < <(ours_us "$rows") || true
        ours_wall=$(min "$ours_wall" "$wall")
        ours_cpu=$(min "$ours_cpu" "$cpu")
        read -r wall cpu < <(theirs_us "$rows") || true
        theirs_wall=$(min "$theirs_wall" "$wall")
        theirs_cpu=$(min "$theirs_cpu" "$cpu")
    done
    if [ -z "$ours_wall" ] || [ -z "$theirs_wall" ]; then
        echo "task table: no figure for $rows rows" >&2
        exit 1
    fi
    ratio() { awk -v o="$1" -v t="$2" 'BEGIN { printf "%.2f", t / o }'; }
    echo "task update, ${rows} rows, wall: table operation ${ours_wall} us, SQLite C API ${theirs_wall} us," \
        "ratio $(ratio "$ours_wall" "$theirs_wall") (aim >= 0.90; load $(cut -d' ' -f1-3 /proc/loadavg))"
    echo "task update, ${rows} rows, CPU:  table operation ${ours_cpu} us, SQLite C API ${theirs_cpu} us," \
        "ratio $(ratio "$ours_cpu" "$theirs_cpu")"
done

TMPDIR="$dir" "$bench" --benchmark_filter='^BM_TaskQueryAll' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
