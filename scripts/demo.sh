#!/usr/bin/env bash
# Builds the release build and runs the client's main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tolvar

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$build/bin/tolvar" --home "$home" "$@"
