#!/usr/bin/env bash
# scripts/compare-ffmpeg.sh FILE [BUILD]: decodes FILE with zrmp4-decode
# (build/gcc by default, built if missing) and with FFmpeg, and prints the
# PSNR of each plane of each frame and the 8x8 block that differs most.
# Exit status 0 when every frame is within the decode tests' limits (45 dB,
# a difference of 10), 1 when not, 3 when a decoder could not read FILE.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file=${1:?usage: scripts/compare-ffmpeg.sh FILE [BUILD]}
build=${2:-$root/build/gcc}
tool=$build/tools/zrmp4-decode/zrmp4-decode
if [[ ! -x $tool ]]; then
  "$root/scripts/build.sh" "$(basename "$build")" >&2
fi
exec python3 "$root/tests/decode/run_decode_tests.py" compare "$file" --tool "$tool"
