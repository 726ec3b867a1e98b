#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer (GCC, its own build folder build/tsan) and runs
# them: kit's dispatch, run loop and network (the fake server included), the request layer,
# the thread-safe array, and every test of the store, the engine, the tasks, the app layer and the
# program's start-up. The soak tests stay out: they run for minutes by design. Any race report
# fails the run.
# Extra arguments go to ctest (for example: -R RunLoop). JOBS sets the parallelism (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/tsan
jobs=${JOBS:-3}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Not the test build: its AddressSanitizer cannot share a process with ThreadSanitizer. Warnings
# are judged by the test build; GCC warns falsely at this optimisation with -fsanitize=thread.
# The sanitizer slows the code several times over, the long transfer tests past the usual 60 s
# per test under load: each test gets three times that.
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
cmake -S . -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE= -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread -fuse-ld=lld" \
    -DTOLVAR_TEST_BUILD=OFF -DTOLVAR_WERROR=OFF -DTOLVAR_BUILD_TESTS=ON -DTOLVAR_TEST_TIMEOUT=180 >/dev/null
cmake --build "$build" -j "$jobs" --target kit_tests core_tests store_tests engine_tests tasks_tests app_tests \
    program_tests bundle_link

suites() { "$build/tests/$1" --gtest_list_tests | grep -v '^ ' | tr -d '.' | paste -sd'|' -; }
groups="Dispatch|RunLoop|Net[A-Za-z]*|CookieStoreTest|CookieParsing|RequestLayer|HVThreadSafeArray"
for t in store_tests engine_tests tasks_tests app_tests program_tests; do groups="$groups|$(suites $t)"; done

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
cd "$build"
# Older ThreadSanitizer runtimes cannot map their shadow memory under the newest kernels'
# address randomisation; running without it changes nothing the tests look at.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
"${run[@]}" ctest -j"$jobs" --timeout 300 --output-on-failure -LE soak -R "^($groups)\\." "$@"
