#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/bench-decode.sh: frames per second of zrmp4-decode beside FFmpeg's
# single-threaded decoder on the same streams, made here with FFmpeg (in
# build/bench-decode, not kept in the tree): 720p MPEG-4 ASP (B-frames,
# quarter-sample motion), CIF H.263 and CIF Microsoft MPEG-4 v3, long enough
# that starting either program is a small part of the run. Each decoder runs
# three times per stream with no output; the least CPU time (user + system)
# counts, which a shared machine disturbs less than wall time.
# ZR_BENCH_CPU=N pins both to CPU N.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench-decode
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DZR_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target zrmp4-decode >/dev/null
tool=$out/tools/zrmp4-decode/zrmp4-decode
pin=()
if [ -n "${ZR_BENCH_CPU:-}" ]; then
  pin=(taskset -c "$ZR_BENCH_CPU")
fi

make_stream() {  # name size frames encoder options...
  local name=$1 size=$2 frames=$3
  shift 3
  [ -s "$out/$name" ] && return
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" "$@" \
    -y "$out/$name"
}
make_stream asp720p.m4v 1280x720 300 -c:v mpeg4 -vtag XVID -bf 2 -flags +qpel -q:v 4 -f m4v
make_stream cif.263 352x288 1500 -c:v h263 -q:v 4 -f h263
make_stream cif-msmpeg4v3.avi 352x288 1500 -c:v msmpeg4 -q:v 4

fastest() {  # the least CPU time of three runs, in seconds
  local best=1e9 t
  for _ in 1 2 3; do
    /usr/bin/time -o "$out/time" -f "%U %S" "$@" >/dev/null 2>&1 || true
    t=$(awk '{print $1 + $2}' "$out/time")
    best=$(echo "$t $best" | awk '{print ($1 < $2 ? $1 : $2)}')
  done
  echo "$best"
}

printf "%-22s %7s %12s %12s %7s\n" stream frames "zrmp4 fps" "ffmpeg fps" ratio
for s in asp720p.m4v cif.263 cif-msmpeg4v3.avi; do
  f=$out/$s
  frames=$("$tool" -q --md5 "$f" 2>/dev/null | grep -c ' frame ' || true)
  ref=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$f")
  ours=$(fastest "${pin[@]}" "$tool" -q "$f")
  theirs=$(fastest "${pin[@]}" ffmpeg -nostdin -threads 1 -i "$f" -f null -)
  echo "$s $frames $ref $ours $theirs" | awk '{
    o = $2 / $4; t = $3 / $5;
    printf "%-22s %7d %12.1f %12.1f %7.2f\n", $1, $2, o, t, (t > 0 ? o / t : 0) }'
done
