#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test
# with GCC, with Clang, with GCC under ASan + UBSan, and cross-built for
# aarch64 (with GCC, and with Clang and lld as the NDK builds) under qemu-user,
# and with Clang under libFuzzer, each fuzz target for a few seconds.
# ZR_CONFIGS="gcc clang" limits the configurations. At the end (or at the
# first failure) a summary lists, for each configuration run, what passed,
# failed and was skipped (and why), and the hashes of the register access
# logs, which are the same under every configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
results=()
summary() { [ ${#results[@]} -eq 0 ] || python3 scripts/ctest_summary.py "${results[@]}"; }
trap summary EXIT
for config in ${ZR_CONFIGS:-gcc clang sanitize aarch64 clang-aarch64 fuzz}; do
  echo "=== $config"
  scripts/build.sh "$config"
  junit="$PWD/build/$config/ctest-results.xml"
  rm -f "$junit"
  results+=("$config=$junit")
  ctest --test-dir "build/$config" --output-on-failure -j "$(nproc)" --output-junit "$junit"
done
