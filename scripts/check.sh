#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test
# with GCC, with Clang, with GCC under ASan + UBSan, and cross-built for
# aarch64 (with GCC, and with Clang and lld as the NDK builds) under qemu-user.
# ZR_CONFIGS="gcc clang" limits the configurations.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for config in ${ZR_CONFIGS:-gcc clang sanitize aarch64 clang-aarch64}; do
  echo "=== $config"
  scripts/build.sh "$config"
  ctest --test-dir "build/$config" --output-on-failure -j "$(nproc)"
done
