#!/usr/bin/env bash
# A folder of many 4 KiB files downloaded through the transfer managers against one curl
# process fetching the same files from the same fake server, in the same run; prints both
# times, the cost per file, the ratio (engine / curl; aim under 10) and the engine's peak
# memory. File counts as arguments (default: 1000 10000), a fresh process per side and count.
# Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
bench_setup folder folder-bench
bench_require_program curl
export TOLVAR_BENCH_FOLDER_DIR="$dir"
export TOLVAR_RESOURCES="$PWD/resources"

for files in "${@:-1000 10000}"; do
    for count in $files; do
        # Two copies of the files plus the databases, with room to spare.
        bench_require_space $((count * 12 / 1024 + 64))
        export TOLVAR_BENCH_FOLDER_FILES=$count
        bench_per_file_pair FolderEngine FolderCurl "$count" "folder of $count files of 4 KiB" "$dir/home" "$dir/curl-many"
    done
done
