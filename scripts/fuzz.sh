#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, into build/fuzz) and runs each for SECONDS_EACH seconds (default
# 60), starting from its seeds in fuzz/corpus/<harness> (inputs that once crashed the client or
# ran it out of memory). New inputs are kept in build/fuzz/corpus/<harness>, a failing input in
# build/fuzz/artifacts/, each run's output in build/fuzz/logs/<harness>.log. A single allocation
# above 512 MB counts as a failure. scripts/test.sh (and so CI) runs it with SECONDS_EACH=5 after
# the tests; a longer run is by hand.
# Usage: scripts/fuzz.sh [harness...]   (default: all). JOBS sets the build's parallelism
# (default 2); FORKS runs harnesses side by side (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."

all=(image_fuzzer plist_binary_fuzzer plist_xml_fuzzer note_sanitizer_fuzzer script_bridge_fuzzer text_decoding_fuzzer)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all[@]}")
build=build/fuzz
jobs=${JOBS:-2}
forks=${FORKS:-1}
seconds=${SECONDS_EACH:-60}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
cmake -S . -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined -fuse-ld=lld" \
    -DTOLVAR_TEST_BUILD=OFF -DTOLVAR_WERROR=OFF -DTOLVAR_BUILD_TESTS=OFF -DTOLVAR_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${harnesses[@]}"

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="allocator_may_return_null=0:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
run() {
    local name=$1
    mkdir -p "$build/corpus/$name"
    "$build/fuzz/$name" -max_total_time="$seconds" -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
        "$build/corpus/$name" "fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
}
running=0
for name in "${harnesses[@]}"; do
    rm -f "$build/logs/$name.failed"
    { run "$name" || touch "$build/logs/$name.failed"; } &
    running=$((running + 1))
    if [ "$running" -ge "$forks" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait
status=0
for name in "${harnesses[@]}"; do
    echo "== $name"
    grep -E '^(stat::|#[0-9]+ +DONE)|ERROR:|Done [0-9]+ runs' "$build/logs/$name.log" || true
    if [ -e "$build/logs/$name.failed" ]; then
        echo "$name: FAILED (see $build/logs/$name.log and $build/artifacts/)"
        status=1
    fi
done
exit $status
