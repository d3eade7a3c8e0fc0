#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/install-deps.sh [run|test]: installs the Debian packages that a set
# needs, if missing. run: building the library and zrmp4-inspect (the run
# command); test, the default: building and passing every test in every
# configuration (the test command), run's set included, with Debian's arm64
# libavformat and libpng for the AArch64 cross builds (the arm64 architecture
# is added to dpkg for them; the host's packages stay as they are, the arm64
# ones beside them).
set -euo pipefail
run=(cmake make gcc g++ pkg-config libavformat-dev)
case "${1:-test}" in
  run)  packages=("${run[@]}") ;;
  test) packages=("${run[@]}" clang lld libclang-rt-14-dev libgtest-dev libbenchmark-dev
                  g++-aarch64-linux-gnu qemu-user python3 libpng-dev ffmpeg clang-format
                  libavformat-dev:arm64 libpng-dev:arm64) ;;
  *) echo "usage: scripts/install-deps.sh [run|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo_cmd dpkg --add-architecture arm64
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
