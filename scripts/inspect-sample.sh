#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The project's run command: installs what building the inspector needs
# (Debian; scripts/install-deps.sh run), builds the library and zrmp4-inspect
# alone (release, no tests or benchmarks) in build/run, and runs the
# inspector on its built-in sample stream. Arguments are passed to the
# inspector (e.g. --frames, --json, or a file, taken relative to the
# directory this is run from). Everything but the inspector's own output goes
# to standard error. ZR_JOBS sets the build's job count (default: nproc).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/run
"$root/scripts/install-deps.sh" run >&2
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ -DZR_BUILD_TOOLS=ON -DZR_BUILD_TESTS=OFF -DZR_BUILD_BENCH=OFF \
    -DZR_BUILD_FUZZ=OFF >"$build.configure.log" 2>&1; then
  cat "$build.configure.log" >&2
  exit 1
fi
cmake --build "$build" -j "${ZR_JOBS:-$(nproc)}" --target zrmp4-inspect >&2
exec "$build/tools/zrmp4-inspect/zrmp4-inspect" "$@"
