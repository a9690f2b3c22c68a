#!/usr/bin/env bash
# Takes the README's picture of the installer window (gatesetup/doc/
# gatesetup.png): the window test's walk on a real X display (Xvfb), with
# every gateway but the Kesto one installed. Uses the test build
# (BUILD_DIR, default build-test/, as ./test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-test}
bash .ci/install-deps xvfb xauth
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target gw_gatesetup_tests >/dev/null
# Leaks of the X libraries at exit are not ours; the picture is the point.
ASAN_OPTIONS=detect_leaks=0 GW_SCREENSHOT=$(pwd)/gatesetup/doc/gatesetup.png QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 1024x600x24' "$build/bin/gw_gatesetup_tests" \
  --gtest_filter='MainWindowTest.EveryActionOnATemporaryInstall'
echo "written: gatesetup/doc/gatesetup.png"
