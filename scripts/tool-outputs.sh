#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/tool-outputs.sh BUILD OUTDIR: records what both tools print for
# every stream fixture and the built-in sample (the inspector's --json
# --frames, --trace and --trace=mb; the decoder's --md5 and --coefficients;
# each with its standard error and exit status), one file each, so that two
# builds can be compared with diff -r. A change that moves code between
# files leaves OUTDIR byte-identical.
set -uo pipefail
build=${1:?build directory}
out=${2:?output directory}
root=$(cd "$(dirname "$0")/.." && pwd)
inspect="$build/tools/zrmp4-inspect/zrmp4-inspect"
decode="$build/tools/zrmp4-decode/zrmp4-decode"
mkdir -p "$out"
run() {  # name tool args...
  local name=$1; shift
  "$@" >"$out/$name.out" 2>"$out/$name.err"
  echo "$?" >"$out/$name.rc"
}
for f in "$root"/tests/inspect/fixtures/* "$root"/tests/inspect/refused/* ""; do
  if [ -n "$f" ]; then n=$(basename "$f"); set -- "$f"; else n=sample; set --; fi
  run "$n.json" "$inspect" --json --frames "$@"
  run "$n.text" "$inspect" --frames "$@"
  run "$n.trace" "$inspect" --trace "$@"
  run "$n.tracemb" "$inspect" --trace=mb "$@"
  run "$n.md5" "$decode" --md5 "$@"
  run "$n.coefs" "$decode" --coefficients "$@"
done
