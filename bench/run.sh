#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them: the bridge
# over the client library, and the data components over the bridge, against
# plain SQLite, with the ratios and the peak memory of each read at the end.
#
#   bench/run.sh [sqlany_bench flags...]
#
# Default: 10,000, 100,000 and 1,000,000 rows, 5 rounds of each case (a
# round runs both sides in turn), the rounds of the cases interleaved at
# random. Examples: bench/run.sh --rows=10000,100000 --rounds=3;
# bench/run.sh --memory=0. The build folder is BENCH_BUILD_DIR (default
# build-bench). BENCH=section_bench runs the section text benchmark instead
# (section_bench --records=N; default 100,000). BENCH=websync_bench runs
# one synchronisation run against plain SQLite (websync_bench --rows=N
# --rounds=R --memory=0; default 100,000 rows, 3 rounds). BENCH=answer_bench
# measures the memory of reading one large answer (answer_bench --mb=N;
# default 50). BENCH=bookfeed_bench imports one available-jobs answer against
# plain SQLite (bookfeed_bench --jobs=N --rounds=R --memory=0; default
# 10,000 jobs, 3 rounds).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
target=${BENCH:-sqlany_bench}

bash .ci/install-deps
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGW_BENCH=ON >/dev/null
cmake --build "$build" --target "$target" -j "$(nproc)"
# A plain timing program, without the flags of Google Benchmark.
[ "$target" = websync_bench ] || [ "$target" = answer_bench ] || [ "$target" = bookfeed_bench ] && exec "$build/bin/$target" "$@"
exec "$build/bin/$target" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_color=false "$@"
