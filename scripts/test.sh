#!/usr/bin/env bash
# Installs what is missing, builds the test build (sanitizers, GCC, warnings as errors) and runs
# every test but the soak tests; then builds the fuzz harnesses with clang and runs each on its
# seeds for a few seconds (scripts/fuzz.sh), so that neither the clang build nor a harness rots
# unseen. Extra arguments go to ctest (for example: -R RunLoop; -L soak runs the soak tests) and
# leave the fuzz harnesses out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

build=build/test
jobs=$(nproc)
start=$(date +%s)
# A rebuild on the same machine (CI included) compiles only what changed when ccache is there.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Test -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DTOLVAR_TEST_BUILD=ON -DTOLVAR_WERROR=ON -DTOLVAR_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "build took $((built - start)) s"

cd "$build"
status=0
# The soak tests (label "soak") run for minutes: only when the caller picks labels with -L.
exclude=(-LE soak)
for argument in "$@"; do
    case "$argument" in
    -LE* | --label-exclude*) ;;
    -L* | --label-regex*) exclude=() ;;
    esac
done
ctest -j"$jobs" --timeout 300 --output-on-failure "${exclude[@]}" "$@" || status=$?
echo "tests took $(($(date +%s) - built)) s"

if [ $# -eq 0 ]; then
    cd "$root"
    fuzz_start=$(date +%s)
    # Only the harnesses' targets, through ccache; a harness that fails to build or crashes on
    # its seeds (or within the few seconds after them) fails the run.
    JOBS=$jobs FORKS=$jobs SECONDS_EACH=${FUZZ_SECONDS_EACH:-5} scripts/fuzz.sh || status=$?
    echo "fuzz harnesses took $(($(date +%s) - fuzz_start)) s"
fi
exit $status
