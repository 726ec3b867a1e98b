#!/usr/bin/env bash
# Builds the release build, starts the bundled fake server on loopback with its sample data and
# runs the client's main job against it: start-up, sign-in, a listing, an upload and a download
# through the transfer engine, each screen printed as text. Extra arguments go to the client
# (see `build/release/bin/tolvar --help`). JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tolvar fake-server

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The client's default server address is http://127.0.0.1:8080; take another port when that
# one is busy.
port=8080
while (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
"$build/bin/fake-server" --port "$port" --data "$work/server" &
server_pid=$!
for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

"$build/bin/tolvar" --home "$work/home" --server "http://127.0.0.1:$port" "$@"
