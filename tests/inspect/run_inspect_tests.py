#!/usr/bin/env python3
"""Drives zrmp4-inspect over the fixtures and over broken copies of them.

  run_inspect_tests.py MODE --tool PATH [--emulator CMD] --fixtures DIR --work DIR

MODE is one of:
  fixtures   every fixture parses exactly to the end of every frame, its frame
             count and picture types equal manifest.tsv, and the report is the
             same whatever the size of the ring that feeds the bit reader
  bad-input  truncated and corrupted copies, an empty file, an unknown format
             and unreadable paths give a clear error and exit status 1, never
             a crash, a sanitizer report or a hang; the summary still prints
  sample     with no file the tool inspects its built-in sample, successfully

The emulator (CMake's CMAKE_CROSSCOMPILING_EMULATOR, its items joined with
'|') runs the tool when it is cross-built.
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys

TIMEOUT = 120  # seconds; a hang fails the test
WORKERS = max(1, min(8, os.cpu_count() or 1))
RING_SIZES = [4096, 64, 67, 1031]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def run(args, tool, emulator):
    cmd = emulator + [tool] + args
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % TIMEOUT
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def sanitizer_clean(err):
    return "AddressSanitizer" not in err and "runtime error" not in err and \
        "LeakSanitizer" not in err


def read_manifest(fixtures):
    rows = []
    with open(os.path.join(fixtures, "..", "manifest.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, count, types = line.rstrip("\n").split("\t")
            rows.append((name, int(count), types))
    return rows


def parallel(fn, items):
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        for _ in pool.map(fn, items):
            pass


def test_fixtures(a):
    rows = read_manifest(a.fixtures)
    check(len(rows) >= 12, "manifest lists %d fixtures, expected at least 12" % len(rows))
    def one(row):
        name, count, types = row
        path = os.path.join(a.fixtures, name)
        reference = None
        for ring in RING_SIZES:
            code, out, err = run(["--json", "--frames", "--ring", str(ring), path], a.tool, a.emulator)
            label = "%s (ring %d)" % (name, ring)
            if not check(code == 0, "%s: exit status %s, expected 0; stderr: %s" % (label, code, err.strip())):
                continue
            check(err == "", "%s: unexpected stderr: %s" % (label, err.strip()))
            try:
                doc = json.loads(out)
            except ValueError as e:
                check(False, "%s: output is not JSON (%s)" % (label, e))
                continue
            # A VOP coded as not coded (N: the place holder after a packed
            # B-frame) carries no picture, and ffprobe does not list it.
            pictures = doc["types"].replace("N", "")
            check(doc["frames"]["total"] - doc["frames"].get("N", 0) == count,
                  "%s: frames: expected %d (ffprobe), got %d" % (label, count, len(pictures)))
            check(pictures == types,
                  "%s: picture types: expected %s (ffprobe), got %s" % (label, types, pictures))
            check(doc["all_frames_exact"] is True, "%s: not every frame ended exactly" % label)
            check(doc["errors"] == [], "%s: errors: %s" % (label, doc["errors"]))
            frames = doc["frame_list"]
            check(len(frames) == doc["frames"]["total"], "%s: frame_list has %d records" % (label, len(frames)))
            for fr in frames:
                check(fr["parsed"] and fr["exact_end"],
                      "%s: frame %d did not parse exactly to its end" % (label, fr["index"]))
                check(fr["macroblocks"]["total"] > 0 or fr["type"] == "N",
                      "%s: frame %d has no macroblocks" % (label, fr["index"]))
            check(doc["coefficients"] > 0 and doc["coded_blocks"] > 0,
                  "%s: no coefficients counted" % label)
            # The ring's size moves every seam; the report must not move.
            doc["file"] = None
            if reference is None:
                reference = doc
            else:
                check(doc == reference, "%s: report differs from the one with ring %d" % (label, RING_SIZES[0]))
        # The text summary and the per-frame lines.
        code, out, err = run(["--frames", path], a.tool, a.emulator)
        check(code == 0 and "result:        ok" in out, "%s: text summary does not say ok" % name)
        lines = [l for l in out.splitlines() if l.startswith("frame ")]
        check(len([l for l in lines if " N " not in l[:12]]) == count,
              "%s: --frames printed %d frame lines, expected %d" % (name, len(lines), count))

    parallel(one, rows)


def expect_clear_error(a, path, label, shown, may_pass=False):
    """The tool must exit 1 with a message naming the file, the frame and the bit.

    may_pass: damage that can read as valid codes; the tool may then find
    nothing wrong, but it still must not crash or hang."""
    for mode in ([], ["--json"]):
        code, out, err = run(mode + [path], a.tool, a.emulator)
        what = "%s%s" % (label, " --json" if mode else "")
        if not check(code is not None, "%s: the tool hung" % what):
            continue
        check(sanitizer_clean(err), "%s: sanitizer report:\n%s" % (what, err))
        if may_pass and code == 0:
            continue
        check(code == 1, "%s: exit status %d, expected 1; stderr: %s" % (what, code, err.strip()[:300]))
        lines = [l for l in err.splitlines() if l.startswith("zrmp4-inspect: ")]
        check(len(lines) >= 1, "%s: no error message on stderr" % what)
        for l in lines[:1]:
            check(shown in l and "frame" in l and " bit " in l,
                  "%s: message does not name the file, the frame and the bit: %s" % (what, l))
        if mode:
            try:
                doc = json.loads(out)
                check(len(doc["errors"]) >= 1 and doc["all_frames_exact"] is False,
                      "%s: JSON does not report the error" % what)
            except ValueError as e:
                check(False, "%s: output is not JSON (%s)" % (what, e))
        else:
            check("result:        FAILED" in out, "%s: the summary was not printed" % what)


def test_bad_input(a):
    os.makedirs(a.work, exist_ok=True)
    jobs = []
    for name, count, types in read_manifest(a.fixtures):
        path = os.path.join(a.fixtures, name)
        data = open(path, "rb").read()
        n = len(data)
        rng = random.Random(name)
        # Damage lands inside frame data: the middle of the largest frame,
        # of the frame that holds the file's middle byte and of the last
        # frame, as the tool reports them for the intact fixture. A cut there
        # or a run of 192 zero bits can never read as a whole frame. Random
        # bytes and flipped bits may: the variable-length codes fall back
        # into step, and a frame that still ends exactly is valid syntax;
        # those copies must only never crash or hang the tool.
        code, out, err = run(["--json", "--frames", path], a.tool, a.emulator)
        if not check(code == 0, "%s: the intact fixture does not parse" % name):
            continue
        frames = json.loads(out)["frame_list"]
        def middle(f):
            return f["start_bit"] // 8 + f["bits"] // 16
        coded = [f for f in frames if f["type"] != "N"]
        big = max(coded, key=lambda f: f["bits"])
        last = coded[-1]
        half = next((f for f in coded if f["start_bit"] // 8 + f["bits"] // 8 > n // 2), last)
        mid = middle(big)
        garbage = bytes(rng.randrange(256) for _ in range(40))
        variants = {
            "cut-half": (data[: middle(half)], False),
            "cut-last-frame": (data[: middle(last)], False),
            "cut-end": (data[: (last["start_bit"] + last["bits"]) // 8 - 2], False),
            "zeroed": (data[:mid] + bytes(24) + data[mid + 24:], False),
            "zeroed-last": (data[: middle(last)] + bytes(24) + data[middle(last) + 24:], False),
            "garbage": (data[:mid] + garbage + data[mid + 40:], True),
            "flipped": (bytes(b ^ (0x5A if mid <= i < mid + 200 and i % 23 == 7 else 0)
                              for i, b in enumerate(data)), True),
        }
        for kind, (body, may_pass) in variants.items():
            path = os.path.join(a.work, "%s.%s%s" % (os.path.splitext(name)[0], kind, os.path.splitext(name)[1]))
            with open(path, "wb") as f:
                f.write(body)
            jobs.append((path, "%s %s" % (name, kind), may_pass))
    empty = os.path.join(a.work, "empty.m4v")
    open(empty, "wb").close()
    expect_clear_error(a, empty, "empty file", empty)
    text = os.path.join(a.work, "notes.txt")
    with open(text, "w") as f:
        f.write("not a video stream\n" * 20)
    expect_clear_error(a, text, "unknown format", text)
    missing = os.path.join(a.work, "does-not-exist.263")
    expect_clear_error(a, missing, "missing file", missing)
    expect_clear_error(a, a.work, "a directory", a.work)
    # Headers only: a stream that ends before its first picture.
    vol_only = os.path.join(a.work, "headers-only.m4v")
    with open(os.path.join(a.fixtures, "mpeg4_simple.m4v"), "rb") as f:
        head = f.read()
    with open(vol_only, "wb") as f:
        f.write(head[: head.find(b"\x00\x00\x01\xb6")])
    expect_clear_error(a, vol_only, "headers only", vol_only)
    parallel(lambda job: expect_clear_error(a, job[0], job[1], job[0], job[2]), jobs)


def test_sample(a):
    code, out, err = run([], a.tool, a.emulator)
    check(code == 0, "sample: exit status %s; stderr: %s" % (code, err.strip()))
    check("(built-in sample)" in out and "result:        ok" in out, "sample: summary:\n" + out)
    code, out, err = run(["--json"], a.tool, a.emulator)
    check(code == 0 and json.loads(out)["all_frames_exact"] is True, "sample --json failed")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["fixtures", "bad-input", "sample"])
    p.add_argument("--tool", required=True)
    p.add_argument("--emulator", default="")
    p.add_argument("--fixtures", required=True)
    p.add_argument("--work", required=True)
    a = p.parse_args()
    a.emulator = [x for x in a.emulator.split("|") if x]
    {"fixtures": test_fixtures, "bad-input": test_bad_input, "sample": test_sample}[a.mode](a)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
