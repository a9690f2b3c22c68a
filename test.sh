#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Only what needs reading
# is printed: compiler messages, failed build steps, each failed test with
# its whole output, and ctest's summary (.ci/brief-output.awk).
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/install-deps
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGW_SANITIZE=ON
echo "Building in $build (warnings and errors only)..."
cmake --build "$build" -j "$(nproc)" | awk -f .ci/brief-output.awk
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "Running the tests (failures in full, then the summary)..."
filter=$PWD/.ci/brief-output.awk
cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300 | awk -f "$filter"
