#!/usr/bin/env bash
# Builds the release build with the benchmarks and runs them (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVAR_BUILD_TESTS=OFF -DTOLVAR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 3 # the machine may be shared
for script in bench/*.sh; do
    [ -e "$script" ] || continue
    BUILD_DIR="$build" bash "$script"
done
