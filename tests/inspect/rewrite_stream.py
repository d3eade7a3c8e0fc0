#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Rewrites a few header fields of an elementary stream at the bit level, for
coding modes no encoder at hand writes. The fields are found in the
inspector's trace (zrmp4-inspect --trace: bit position, name, bits, value);
every other bit is copied.

  rewrite_stream.py gmc-points --inspect TOOL [--points N] [--accuracy A] IN OUT
      MPEG-4 Visual with GMC: the layer's no_of_sprite_warping_points becomes
      N (1 or 2, no more than the stream has) and each S-VOP keeps the first
      N points of its sprite trajectory; sprite_warping_accuracy becomes A
      (0..3). The macroblock layer does not depend on either, so
      the stream stays decodable; its pictures warp otherwise than the
      encoder meant. The stuffing before each start code (or resync marker)
      is made again to realign it.
  h263-umv --inspect TOOL [--random SEED] IN OUT
      H.263 without PLUSPTYPE: the PTYPE bit of unrestricted motion vectors
      (Annex D) is set in every picture. The motion vector differences keep
      their codes, which then decode with the extended range's rule; an
      encoder that keeps its differences small gives the same vectors as
      before. --random codes the differences again for vectors drawn at
      random (seeded) from the extended range, as near as a prediction lets
      them come (beyond a prediction of 16 samples only vectors of its sign
      are reached, some through the second value of a code), and makes the
      stuffing before each start code again. The blocks keep their
      residuals, so the pictures are noise over moving pieces of the
      pictures before. (Pictures with GOB headers or four-vector
      macroblocks are refused: the prediction here knows neither.)
"""
import argparse
import random
import re
import subprocess
import sys

TRACE_LINE = re.compile(r"^(\d+) +(.+?) +([01]*) = (\d+)$")


def trace(tool, path, how):
    # (the tool's command may carry an emulator before it, its items
    # joined with '|')
    p = subprocess.run(tool.split("|") + [how, path], capture_output=True, check=False)
    if p.returncode != 0:
        sys.exit("%s --trace %s failed: %s" % (tool, path, p.stderr.decode(errors="replace")))
    out = []
    for line in p.stdout.decode().splitlines():
        m = TRACE_LINE.match(line)
        if m:
            out.append((int(m.group(1)), m.group(2), m.group(3)))
    return out


def bits_of(data):
    return "".join(format(b, "08b") for b in data)


def apply(data, edits, realign=(), zeros=False):
    """The stream with each edit (bit, length, new bits) made, in order of
    position; each (bit, length) of realign, a stuffing field, becomes what
    brings the output to a byte boundary: a 0 and 1s (MPEG-4 Visual), or
    zeros only (H.263)."""
    src = bits_of(data)
    ops = sorted([(b, n, v) for b, n, v in edits] + [(b, n, None) for b, n in realign])
    out, at = [], 0
    size = 0
    for bit, length, new in ops:
        if bit < at:
            sys.exit("overlapping edits at bit %d" % bit)
        out.append(src[at:bit])
        size += bit - at
        if new is None:
            new = "0" * ((-size) % 8) if zeros else "0" + "1" * ((-(size + 1)) % 8)
        out.append(new)
        size += len(new)
        at = bit + length
    out.append(src[at:])
    bits = "".join(out)
    if len(bits) % 8:
        sys.exit("the rewritten stream ends within a byte")
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def gmc_points(a, data, lines):
    edits, realign = [], []
    found = False
    for i, (bit, name, bits) in enumerate(lines):
        if name == "no_of_sprite_warping_points":
            if a.points is None:
                a.points = int(bits, 2)
            if not 0 < a.points <= int(bits, 2):
                sys.exit("the stream has %d warping points, not %d or more" % (int(bits, 2), a.points))
            edits.append((bit, len(bits), format(a.points, "06b")))
            found = True
        elif name == "sprite_warping_accuracy" and a.accuracy is not None:
            edits.append((bit, len(bits), format(a.accuracy, "02b")))
        elif name == "stuffing":
            realign.append((bit, len(bits)))
        elif name == "vop_coding_type" and bits == "11":
            # The trajectory: per point dmv_length, warping_mv_code_du,
            # marker_bit, then the same for dv.
            j = i + 1
            while j < len(lines) and lines[j][1] not in ("dmv_length", "vop_coded"):
                j += 1
            if lines[j][1] == "vop_coded" and lines[j][2] == "0":
                continue  # a VOP not coded carries no trajectory
            while lines[j][1] != "dmv_length":
                j += 1
            fields = []
            while j < len(lines) and lines[j][1] in ("dmv_length", "warping_mv_code_du",
                                                     "warping_mv_code_dv", "marker_bit"):
                fields.append(lines[j])
                j += 1
            if len(fields) % 6 or len(fields) // 6 < a.points:
                sys.exit("S-VOP at bit %d: a trajectory of %d fields" % (bit, len(fields)))
            if len(fields) // 6 > a.points:
                first, last = fields[6 * a.points], fields[-1]
                edits.append((first[0], last[0] + len(last[2]) - first[0], ""))
    if not found:
        sys.exit("no sprite warping points in the stream")
    return apply(data, edits, realign)


# The motion vector difference codes (after their leading 0) by magnitude
# in half samples, 1 to 32, before the sign bit: (value, length).






MVD_CODES = [(1, 1), (1, 2), (1, 3), (3, 5), (5, 6), (4, 6), (3, 6), (11, 8), (10, 8), (9, 8),
             (17, 9), (16, 9), (15, 9), (14, 9), (13, 9), (12, 9), (11, 9), (10, 9), (9, 9), (8, 9),
             (7, 9), (6, 9), (5, 9), (4, 9), (7, 10), (6, 10), (5, 10), (4, 10), (3, 10), (2, 10),
             (3, 11), (2, 11)]


def mvd_code(v):
    """The bits after the leading 0 for a nonzero difference v."""
    code, length = MVD_CODES[abs(v) - 1]
    return format(code, "0%db" % length) + ("1" if v < 0 else "0")


def random_vectors(lines, seed):
    """Edits that code each vector of each P picture as one drawn at random
    from -31.5..31.5 samples, brought into the extended range's reach from
    its prediction."""
    rng = random.Random(seed)
    width = next(int(bits, 2) for _, name, bits in lines if name == "PTYPE.source_format")
    mb_w = {1: 8, 2: 11, 3: 22}.get(width)
    if mb_w is None:
        sys.exit("--random takes sub-QCIF, QCIF or CIF pictures")
    # Per picture, per macroblock: None (intra or not coded) or the motion
    # code elements of its two differences, (bit, rest) or (bit, None) for 0.
    pictures, mbs, codes = [], None, None
    for i, (bit, name, bits) in enumerate(lines):
        if name == "PSC":
            mbs = []
            pictures.append(mbs)
        elif name == "GBSC":
            sys.exit("--random: a GOB header at bit %d" % bit)
        elif name == "COD":
            codes = []
            mbs.append(codes if bits == "0" else None)
        elif name == "motion code" and (i == 0 or lines[i - 1][1] != "motion code" or
                                        lines[i - 1][2] != "0"):
            codes.append((bit, lines[i + 1][2] if bits == "0" else None))
    edits = []
    stats = {"vectors": 0, "beyond 16 samples": 0, "predictions beyond": 0, "second values": 0}
    for mbs in pictures:
        new = [None] * len(mbs)
        for i, codes in enumerate(mbs):
            if codes is None:
                continue
            if not codes:
                continue  # intra
            if len(codes) != 2:
                sys.exit("--random: a macroblock with four vectors")
            new[i] = [0, 0]
            for c, (bit, rest) in enumerate(codes):
                # The median of left, above and above right, with the rules
                # at the picture's edges.
                x, y = i % mb_w, i // mb_w
                get = lambda n: new[n][c] if new[n] else 0
                left = get(i - 1) if x > 0 else 0
                above = get(i - mb_w) if y > 0 else left
                right = (get(i - mb_w + 1) if x < mb_w - 1 else 0) if y > 0 else \
                    (0 if x == mb_w - 1 else left)
                p = sorted([left, above, right])[1]
                want = rng.choice((-1, 1)) * rng.randint(24, 63)
                if -31 <= p <= 32:
                    v = max(p - 32, min(p + 31, want))
                    nd = v - p
                elif p > 32:
                    v = max(0, want)
                    nd = v - p if v >= p - 32 else v + 64 - p
                else:
                    v = min(0, want)
                    nd = v - p if v <= p + 31 else v - 64 - p
                new[i][c] = v
                stats["vectors"] += 1
                stats["beyond 16 samples"] += not -32 <= v <= 31
                stats["predictions beyond"] += not -31 <= p <= 32
                stats["second values"] += not -63 <= p + nd <= 63
                edits.append((bit, 1 + len(rest or ""), "1" if nd == 0 else "0" + mvd_code(nd)))
    print("vector components: " + ", ".join("%s %d" % kv for kv in stats.items()))
    return edits


def h263_umv(a, data, lines):
    if any(name.startswith("PLUSPTYPE") for _, name, _ in lines):
        sys.exit("an H.263+ stream: its unrestricted vectors are coded otherwise")
    edits = [(bit, 1, "1") for bit, name, _ in lines if name == "PTYPE.UMV"]
    if not edits:
        sys.exit("no H.263 picture headers in the stream")
    if a.random is not None:
        edits += random_vectors(lines, a.random)
    # The stuffing before each start code and at the end, traced only
    # where it has bits.
    stuffing = {bit + len(bits): (bit, len(bits)) for bit, name, bits in lines
                if name in ("PSTUF", "GSTUF")}
    ends = [bit for bit, name, _ in lines if name in ("PSC", "GBSC") and bit > 0] + [8 * len(data)]
    return apply(data, edits, [stuffing.get(end, (end, 0)) for end in ends], zeros=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mode", choices=["gmc-points", "h263-umv"])
    p.add_argument("--inspect", required=True,
                   help="the zrmp4-inspect to trace the stream with (an emulator and the tool joined with '|')")
    p.add_argument("--points", type=int, choices=[1, 2])
    p.add_argument("--accuracy", type=int, choices=[0, 1, 2, 3])
    p.add_argument("--random", type=int, metavar="SEED")
    p.add_argument("input")
    p.add_argument("output")
    a = p.parse_args()
    data = open(a.input, "rb").read()
    lines = trace(a.inspect, a.input, "--trace=mb" if a.mode == "h263-umv" else "--trace")
    if a.mode == "gmc-points":
        if a.points is None and a.accuracy is None:
            p.error("gmc-points wants --points, --accuracy or both")
        out = gmc_points(a, data, lines)
    else:
        out = h263_umv(a, data, lines)
    open(a.output, "wb").write(out)


if __name__ == "__main__":
    main()
