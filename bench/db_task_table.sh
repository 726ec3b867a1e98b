#!/usr/bin/env bash
# Single-row updates of a transfer-task record and the All query of 10,000 rows (the figures
# behind the table in bench/README.md). Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
bench_setup "task table" task-table-bench
TMPDIR="$dir" "$bench" --benchmark_filter='^BM_Task' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
