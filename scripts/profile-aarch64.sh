#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/profile-aarch64.sh [--blocks N] STREAM [DECODER-OPTION...]:
# where zrmp4-decode's instructions go on AArch64, exactly: the decoder
# cross-built as scripts/bench-aarch64-decode.sh builds it (release, GCC 12,
# build/bench-aarch64-decode) runs STREAM under qemu-aarch64 with
# bench/qemu_profile_plugin.c, which prints the instructions of each function
# of the executable, most first (shared objects by 1 MiB region: the one
# holding the dynamic linker is start-up). --blocks N also lists the N
# costliest translated blocks (address, instructions, function), for
# aarch64-linux-gnu-objdump -d --start-address (the address less 0x5500000000).
set -euo pipefail
cd "$(dirname "$0")/.."
blocks=""
if [ "${1:-}" = "--blocks" ]; then
  blocks=",blocks=${2:?usage: scripts/profile-aarch64.sh [--blocks N] STREAM [OPTION...]}"
  shift 2
fi
stream=${1:?usage: scripts/profile-aarch64.sh [--blocks N] STREAM [OPTION...]}
shift
out=build/bench-aarch64-decode
mkdir -p build/bench-insn
cc -shared -fPIC -O2 -Wall -Wextra -Werror bench/qemu_profile_plugin.c \
  -o build/bench-insn/libinsn_profile.so
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZR_BUILD_TOOLS=ON -DZR_BUILD_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$out" -j "${ZR_JOBS:-6}" --target zrmp4-decode >/dev/null
qemu-aarch64 -plugin "build/bench-insn/libinsn_profile.so$blocks" -d plugin -L / \
  "$out/tools/zrmp4-decode/zrmp4-decode" -q --threads 1 "$@" "$stream" 2>&1 | c++filt
