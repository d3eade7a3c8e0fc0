#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/compare-ffmpeg.sh FILE [BUILD] [--ffmpeg-c]: decodes FILE with
# zrmp4-decode (build/gcc by default, built if missing) and with FFmpeg, and
# prints the PSNR of each plane of each frame and the 8x8 block that differs
# most. Pictures are matched by display time where both decoders give each
# one a distinct time (so a picture one of them drops is listed, not a shift
# of all later ones), else by index. --ffmpeg-c compares with FFmpeg's plain
# C code (-cpuflags 0).
# Exit status 0 when every picture is matched and within the decode tests'
# limits (45 dB, a difference of 10), 1 when not, 3 when a decoder could not
# read FILE, 2 for a usage error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: scripts/compare-ffmpeg.sh FILE [BUILD] [--ffmpeg-c]"
args=()
extra=()
for a in "$@"; do
  case "$a" in
    --ffmpeg-c) extra+=(--ffmpeg-c) ;;
    -h|--help) echo "$usage"; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) args+=("$a") ;;
  esac
done
[ ${#args[@]} -ge 1 ] && [ ${#args[@]} -le 2 ] || { echo "$usage" >&2; exit 2; }
file=${args[0]}
build=${args[1]:-$root/build/gcc}
tool=$build/tools/zrmp4-decode/zrmp4-decode
if [[ ! -x $tool ]]; then
  "$root/scripts/build.sh" "$(basename "$build")" >&2
fi
[ -r "$file" ] || { echo "compare-ffmpeg: $file: cannot be read" >&2; exit 3; }
exec python3 "$root/tests/decode/run_decode_tests.py" compare "$file" --tool "$tool" "${extra[@]}"
