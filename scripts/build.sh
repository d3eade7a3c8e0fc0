#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/build.sh CONFIG [cmake args...]: configure and build one configuration
# in build/CONFIG. CONFIG is gcc (a release build, as packagers make), clang,
# sanitize (GCC with ASan and UBSan; -O1 with line tables, a third less to
# build than -O2 -g, and the reports still name file and line),
# clang-sanitize, tsan (GCC with
# ThreadSanitizer: only what the decoder's tests need, which check.sh runs
# there, the frame threads'), aarch64 (cross-built
# with GCC, tests run under qemu-user),
# clang-aarch64 (cross-built with Clang and lld, as the Android NDK builds) or
# fuzz (Clang, ASan + UBSan and libFuzzer's coverage: the fuzz targets alone,
# each of which fuzzes for a few seconds under ctest; the suite runs under the
# sanitizers in sanitize).
# clang, sanitize and aarch64 leave out the waits' full-length runs
# (ZR_FULL_WAITS=OFF: about 25 s each); gcc runs every wait's, clang-aarch64
# one wait's time-out and the finish flag's last read (ZR_FULL_WAITS=ONE).
# aarch64 leaves out the tools' end-to-end suites (ZR_TOOL_SUITES=OFF: most
# of the time under qemu); clang-aarch64 runs them on the same target, and
# both run every GoogleTest suite.
# clang, tsan and the two aarch64 configurations keep line tables only (-g1):
# a failure's backtrace still names file and line, and the build is a fifth
# shorter than with full debug information.
# ZR_JOBS=N sets the build's job count (default: the CPUs this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:?config}
shift
lines=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
case "$config" in
  gcc)            args=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DZR_BUILD_BENCH=ON
                        -DCMAKE_BUILD_TYPE=Release) ;;
  clang)          args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZR_FULL_WAITS=OFF
                        "${lines[@]}") ;;
  sanitize)       args=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DZR_SANITIZE=ON
                        -DZR_FULL_WAITS=OFF "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  clang-sanitize) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZR_SANITIZE=ON) ;;
  tsan)           args=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DZR_TSAN=ON
                        -DZR_FULL_WAITS=OFF "${lines[@]}") ;;
  aarch64)        args=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DZR_FULL_WAITS=OFF
                        -DZR_TOOL_SUITES=OFF "${lines[@]}") ;;
  clang-aarch64)  args=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu-clang.cmake -DZR_FULL_WAITS=ONE
                        "${lines[@]}") ;;
  fuzz)           args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZR_SANITIZE=ON
                        -DZR_BUILD_FUZZ=ON -DZR_BUILD_TESTS=OFF -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link
                        -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link) ;;
  *) echo "unknown config: $config" >&2; exit 2 ;;
esac
args+=(-DZR_WERROR=ON)
mkdir -p build
if ! cmake -S . -B "build/$config" "${args[@]}" "$@" >"build/$config.configure.log" 2>&1; then
  cat "build/$config.configure.log" >&2
  exit 1
fi
targets=()
if [ "$config" = tsan ]; then
  targets=(--target zrmp4-decode zrmp4-inspect decode_front_door decode_frame_threads
           mpeg4_decode_conceal mpeg4_decode_packed)
fi
cmake --build "build/$config" -j "${ZR_JOBS:-$(nproc)}" "${targets[@]}"
