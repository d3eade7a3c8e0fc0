#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/bench.sh [benchmark flags]: builds the library and the benchmarks in
# release (build/bench, GCC) and runs the suite, in well under a minute. It
# prints Google Benchmark's table, then the cost of each operation beside its
# baselines and the targets, as ratios within the one run.
# ZR_BENCH_CPU=N pins the run to CPU N.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_COMPILER=g++ -DZR_BUILD_BENCH=ON -DZR_BUILD_TESTS=OFF -DZR_BUILD_TOOLS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target zr_bench >/dev/null
pin=()
if [ -n "${ZR_BENCH_CPU:-}" ]; then
  pin=(taskset -c "$ZR_BENCH_CPU")
fi
exec "${pin[@]}" build/bench/bench/zr_bench --benchmark_color=false "$@"
