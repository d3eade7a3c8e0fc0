#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Both tools on fixtures/msmpeg4v3_damaged.avi (made by make_damaged.py).

  run_damaged.py --inspect PATH --decode PATH [--emulator CMD] --fixtures DIR

zrmp4-decode writes every picture, lists each concealed run on standard
error after the faults and exits with 1; zrmp4-inspect reports the file as
msmpeg4v3_damaged.inspect.txt holds (its output and messages, exit status
1), which the decoder's concealment does not change. Exit status 0 when all
holds, 1 otherwise, 77 (skipped) when the tools read no containers.
"""

import argparse
import subprocess
import sys

NAME = "msmpeg4v3_damaged.avi"
PICTURE_BYTES = 128 * 96 * 3 // 2
PICTURES = 5
CONCEALED = [
    "zrmp4-decode: msmpeg4v3_damaged.avi: frame 1: macroblocks 0-37 concealed"
    " (decoded just before a fault)",
    "zrmp4-decode: msmpeg4v3_damaged.avi: frame 1: macroblocks 38-47 concealed"
    " (lost after a fault)",
    "zrmp4-decode: msmpeg4v3_damaged.avi: frame 4: macroblocks 0-12 concealed"
    " (decoded just before a fault)",
    "zrmp4-decode: msmpeg4v3_damaged.avi: frame 4: macroblocks 13-47 concealed"
    " (lost after a fault)",
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--inspect", required=True)
    ap.add_argument("--decode", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--fixtures", required=True)
    a = ap.parse_args()
    emulator = [x for x in a.emulator.split("|") if x]
    version = subprocess.run(emulator + [a.inspect, "--version"], capture_output=True)
    if b"none (elementary streams only)" in version.stdout:
        print("skipped: this build reads no containers")
        return 77
    failures = []

    decode = subprocess.run(emulator + [a.decode, "-q", NAME, "-o", "-", "--muxer", "yuv"],
                            cwd=a.fixtures, capture_output=True)
    if decode.returncode != 1:
        failures.append(f"zrmp4-decode exit status {decode.returncode}, expected 1")
    pictures = len(decode.stdout) / PICTURE_BYTES
    if pictures != PICTURES:
        failures.append(f"zrmp4-decode wrote {pictures} pictures, expected {PICTURES}")
    lines = decode.stderr.decode(errors="replace").splitlines()
    concealed = [line for line in lines if " concealed " in line]
    if concealed != CONCEALED:
        failures.append("zrmp4-decode's concealed runs:\n  " + "\n  ".join(concealed) +
                        "\nexpected:\n  " + "\n  ".join(CONCEALED))
    faults = [line for line in lines if " concealed " not in line]
    if len(faults) != 2 or lines[:2] != faults:
        failures.append("zrmp4-decode: the two faults first, then the runs:\n  " +
                        "\n  ".join(lines))

    inspect = subprocess.run(emulator + [a.inspect, "--frames", NAME], cwd=a.fixtures,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    expected = open(f"{a.fixtures}/msmpeg4v3_damaged.inspect.txt", "rb").read()
    if inspect.returncode != 1:
        failures.append(f"zrmp4-inspect exit status {inspect.returncode}, expected 1")
    if inspect.stdout != expected:
        failures.append("zrmp4-inspect --frames differs from msmpeg4v3_damaged.inspect.txt:\n" +
                        inspect.stdout.decode(errors="replace"))

    for f in failures:
        print(f"FAIL: {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
