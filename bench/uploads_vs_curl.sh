#!/usr/bin/env bash
# Many 4 KiB files uploaded through the transfer managers against one curl process sending
# the same requests per file (hash query, block, commit) to the same fake server, in the same
# run; prints both times, the cost per file, the ratio (engine / curl) and the engine's peak
# memory. File counts as arguments (default: 300 1000), a fresh process per side and count.
# Needs BUILD_DIR (scripts/bench.sh sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/lib/common.bash
bench_setup uploads uploads-bench
bench_require_program curl
export TOLVAR_BENCH_UPLOAD_DIR="$dir"
export TOLVAR_RESOURCES="$PWD/resources"

for files in "${@:-300 1000}"; do
    for count in $files; do
        # The local files, the server's blocks and the databases, with room to spare.
        bench_require_space $((count * 12 / 1024 + 64))
        export TOLVAR_BENCH_UPLOAD_FILES=$count
        bench_per_file_pair UploadsEngine UploadsCurl "$count" "$count uploads of 4 KiB" "$dir/home" "$dir/upload-source"
    done
done
