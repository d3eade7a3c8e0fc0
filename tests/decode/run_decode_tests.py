#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""zrmp4-decode against FFmpeg's decoder, the independent peer.

  run_decode_tests.py MODE --tool PATH [--emulator CMD] --fixtures DIR --list FILE --work DIR
  run_decode_tests.py compare FILE --tool PATH [--emulator CMD] [--ffmpeg-c]

MODE is one of:
  pictures      every listed fixture decodes to as many frames as
                `ffmpeg -threads 1 -i FILE -fps_mode passthrough -f rawvideo
                -pix_fmt yuv420p -` gives (its decoder's pictures, none
                repeated or dropped for a constant rate; the same data as a
                YUV4MPEG2 stream, which carries the size),
                each plane of each frame at PSNR >= 45 dB with no sample more
                than 10 away from FFmpeg's
  coefficients  `zrmp4-decode --coefficients` equals FFmpeg's `-debug dct_coeff`
                log for every macroblock FFmpeg prints (see below)
  cli           the command line: -o .yuv/.y4m (header against ffprobe), --md5
                against Python's MD5 of the output, --frames, --png, the
                built-in sample, the progress line on a terminal, and the exit
                statuses and messages for usage faults, unreadable files and
                broken streams (the frames before the fault still written)
  harness       the comparisons themselves, with a stand-in decoder that
                gives FFmpeg's output with planted faults: a block off by 20
                and a missing frame fail, a one-level shift of a chroma plane
                passes (48 dB), a changed coefficient fails and a not-coded
                macroblock is passed over
  threads       `--threads 1`, 2, 3 and 8 give the same standard output (--md5
                and --coefficients), standard error and exit status, and the
                same PNGs with --overlay, on every listed MPEG-4 Visual fixture
                (under an emulator 1 and 3, on those with B-VOPs; other
                counts with --thread-counts),
                on damaged copies of it (seeded bit flips and overwritten
                bytes inside VOP data, the headers kept), on a copy cut short
                and with --limit
  compare       one file, any file: a table of per-frame PSNR (Y, U, V) and the
                worst 8x8 block (--ffmpeg-c: against FFmpeg's plain C code),
                pictures matched by display time (zrmp4-decode --times beside
                ffprobe's frame times, each counted from its first picture)
                where both give every picture a distinct time, else by index;
                a picture either has and the other lacks is listed; exit 0
                when every picture is matched and within the limits, 1 when
                not, 3 when FFmpeg cannot read the file;
                scripts/compare-ffmpeg.sh runs this

The list file (fixtures.txt) names one fixture of DIR a line (or a path
from the project's root, for a stream kept elsewhere), optionally
followed by the checks that hold for it (pictures, coefficients; both when
none are named) and by ffmpeg-c where the pictures are compared with
FFmpeg's plain C code (-cpuflags 0), for a fixture where its x86 SIMD code
decodes otherwise (the format decoder's notes say why), and by packed-end
where the stream ends on a packed B-VOP: FFmpeg's decoder keeps it for a
packet that never comes, ours shows it, so ours has one picture more (the
last B-VOP, second from the end in display order; last in decoding order,
in the coefficient log) and that one is left out of the comparison. FFmpeg runs on the host; the emulator (CMake's
CMAKE_CROSSCOMPILING_EMULATOR, its items joined with '|') runs the tool when
it is cross-built.

The coefficient log
-------------------
FFmpeg prints, for every macroblock it reconstructs and in decoding order,
"DCT coeffs of MB at XxY:" and six lines (four luma blocks, Cb, Cr) of 64
"%5d" values in natural (row-major) order. What it prints is the block as it
stands at reconstruction, before its inverse quantisation where that comes
late, so a format decoder hands CoefficientSink::macroblock the same form:

  Intra blocks, every format: quantised levels, FFmpeg dequantises them at
      reconstruction. block[0] is the DC level: MPEG-4 Visual and Microsoft
      MPEG-4 v3, after DC prediction (the reconstructed DC divided by the DC
      scaler); H.263, the 8-bit INTRADC (255 stands for 128). Where AC
      prediction applies, its first row or column is already added.
  Inter blocks, MPEG-4 Visual with H.263 quantisation, and Microsoft MPEG-4
      v3: dequantised as the levels are read, sign(l) * (2|l|q + ((q-1)|1))
      (FFmpeg holds an escaped MPEG-4 level in -2048..2047).
  Inter blocks, MPEG-4 Visual with MPEG quantisation, and H.263 / H.263+:
      quantised levels (dequantised at reconstruction).
The format decoders' own notes (in their folders) are the authority on
their exceptions. A skipped (not coded) macroblock is still reconstructed by
FFmpeg, but its blocks then hold whatever the previous macroblock left in
them; the decoder reports it with no blocks (a null pointer), the log prints
"DCT coeffs of MB at XxY: not coded" and six lines of zeros, and the test
does not compare it. Frames are told apart by a macroblock position coming
round again; frame k of one log is compared with frame k of the other,
macroblock by position.
"""
import argparse
import concurrent.futures
import functools
import hashlib
import math
import os
import pickle
import pty
import random
import re
import shutil
import subprocess
import sys
import threading

TIMEOUT = 300  # seconds; a hang fails the test
WORKERS = max(1, min(8, os.cpu_count() or 1))
MIN_PSNR = 45.0
MAX_DIFF = 10

failures = []


quiet = False  # the harness test plants faults: their reports are expected


def check(cond, what):
    if not cond:
        failures.append(what)
        if not quiet:
            print("FAIL:", what)
    return cond


def run(cmd, timeout=TIMEOUT, stdin=None):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout, stdin=stdin)
    except subprocess.TimeoutExpired:
        return None, b"", "timed out after %d s" % timeout
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


PEER_CACHE = None  # --peer-cache: FFmpeg's outputs kept across runs and configurations


@functools.lru_cache(maxsize=None)
def peer_version():
    code, out, _ = run(["ffmpeg", "-version"])
    return out.split(b"\n", 1)[0].decode(errors="replace") if code == 0 else ""


@functools.lru_cache(maxsize=None)
def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run_peer(cmd, path, keep=None):
    """run(cmd) for an FFmpeg command whose output depends on the file at path alone, as
    (status, what keep makes of the run, or its stdout, stderr); a run that succeeded is kept
    in PEER_CACHE, named by the command, keep, the file's digest and FFmpeg's version, so
    that the configurations of one test run decode (and read) each file once."""
    def made(result):
        return (result[0], keep(result)) if keep else result
    if not PEER_CACHE:
        return made(run(cmd))
    key = hashlib.sha256(repr(([c if c != path else "<input>" for c in cmd], file_digest(path),
                               peer_version(), keep.__name__ if keep else "")).encode()).hexdigest()
    entry = os.path.join(PEER_CACHE, key)
    try:
        with open(entry, "rb") as f:
            return pickle.load(f)
    except (OSError, EOFError, pickle.UnpicklingError):
        pass
    result = made(run(cmd))
    if result[0] == 0:
        os.makedirs(PEER_CACHE, exist_ok=True)
        temp = "%s.%d.%d" % (entry, os.getpid(), threading.get_ident())
        with open(temp, "wb") as f:
            pickle.dump(result, f)
        os.replace(temp, entry)
    return result


def parallel(fn, items):
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        return list(pool.map(fn, items))


# --- pictures -------------------------------------------------------------


def ffmpeg_frames(path, plain_c=False):
    """FFmpeg's decode as (width, height, [frame bytes]), or an error string."""
    # Every picture the decoder outputs, once: without passthrough FFmpeg
    # repeats or drops pictures to keep a constant rate.
    cpu = ["-cpuflags", "0"] if plain_c else []
    code, out, err = run_peer(["ffmpeg", "-nostdin", "-nostats", "-v", "error", "-threads", "1"] + cpu +
                              ["-i", path, "-fps_mode", "passthrough", "-f", "yuv4mpegpipe",
                               "-pix_fmt", "yuv420p", "-"], path)
    if code != 0:
        return "ffmpeg failed (%s): %s" % (code, err.strip()[:300])
    header, _, rest = out.partition(b"\n")
    fields = header.split()
    if not fields or fields[0] != b"YUV4MPEG2":
        return "ffmpeg wrote no YUV4MPEG2 stream"
    w = int(next(f for f in fields if f.startswith(b"W"))[1:])
    h = int(next(f for f in fields if f.startswith(b"H"))[1:])
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    frames = []
    while rest:
        tag, _, rest = rest.partition(b"\n")
        if not tag.startswith(b"FRAME"):
            return "ffmpeg's stream lost its frame headers"
        frames.append(rest[:size])
        rest = rest[size:]
    return w, h, frames


def decoded_frames(a, path, w, h, work):
    """zrmp4-decode's raw I420 output as [frame bytes], or an error string."""
    os.makedirs(work, exist_ok=True)
    out_path = os.path.join(work, os.path.basename(path) + ".yuv")
    code, _, err = run(a.emulator + [a.tool, path, "-o", out_path])
    if code != 0:
        return "zrmp4-decode exit status %s: %s" % (code, err.strip()[:300])
    data = open(out_path, "rb").read()
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    if len(data) % size:
        return "output of %d bytes is not a whole number of %dx%d frames" % (len(data), w, h)
    return [data[i:i + size] for i in range(0, len(data), size)]


def plane_views(frame, w, h):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    return [(frame[:w * h], w, h), (frame[w * h:w * h + cw * ch], cw, ch),
            (frame[w * h + cw * ch:], cw, ch)]


def plane_stats(ours, ref, w, h):
    """(psnr, max difference, (block x, block y) of the largest difference)."""
    if ours == ref:
        return math.inf, 0, None
    sq = 0
    worst, where = -1, 0
    for i, (x, y) in enumerate(zip(ours, ref)):
        d = x - y
        sq += d * d
        if abs(d) > worst:
            worst, where = abs(d), i
    mse = sq / (w * h)
    psnr = 10 * math.log10(255 * 255 / mse)
    return psnr, worst, ((where % w) // 8 * 8, (where // w) // 8 * 8)


def compare_frames(ours, ref, w, h):
    """Per frame, per plane: (psnr, max difference, worst block)."""
    rows = []
    for o, r in zip(ours, ref):
        rows.append([plane_stats(po[0], pr[0], po[1], po[2])
                     for po, pr in zip(plane_views(o, w, h), plane_views(r, w, h))])
    return rows


def test_pictures(a, name, path, flags=frozenset()):
    ref = ffmpeg_frames(path, "ffmpeg-c" in flags)
    if not check(not isinstance(ref, str), "%s: %s" % (name, ref)):
        return
    w, h, ref_frames = ref
    ours = decoded_frames(a, path, w, h, a.work)
    if not check(not isinstance(ours, str), "%s: %s" % (name, ours)):
        return
    if "packed-end" in flags and check(len(ours) >= 2, "%s: %d frames" % (name, len(ours))):
        del ours[-2]
    check(len(ours) == len(ref_frames),
          "%s: %d frames, FFmpeg gives %d" % (name, len(ours), len(ref_frames)))
    for k, planes in enumerate(compare_frames(ours, ref_frames, w, h)):
        for plane, (psnr, worst, block) in zip("YUV", planes):
            check(psnr >= MIN_PSNR and worst <= MAX_DIFF,
                  "%s: frame %d plane %s: PSNR %.2f dB, max difference %d at the 8x8 block "
                  "at (%s) (limits: %.0f dB, %d)" % (name, k, plane, psnr, worst,
                                                     "%d,%d" % block if block else "-",
                                                     MIN_PSNR, MAX_DIFF))


# --- coefficients ---------------------------------------------------------

HEADER = re.compile(r"^DCT coeffs of MB at (\d+)x(\d+):( not coded)?$")
PREFIX = re.compile(r"^\[[\w-]+ @ 0x[0-9a-f]+\] ")


FIELD5 = re.compile(r" *-?\d+$")
FIELD6 = re.compile(r"-\d{5}$")


def parse_row(row):
    """64 "%5d" fields of 16-bit values: five characters each, or six for a
    value below -9999. Glued fields can read two ways (a six-character value,
    or five and a field that starts with a digit); the split that yields 64
    values in range is taken."""
    if len(row) == 320:
        # Every field five characters (no value below -9999): one split.
        fields = [row[i:i + 5] for i in range(0, 320, 5)]
        if all(FIELD5.match(f) for f in fields):
            return [int(f) for f in fields]
    def field(i, width):
        f = row[i:i + width]
        if len(f) == width and (FIELD5 if width == 5 else FIELD6).match(f) and -32768 <= int(f) <= 32767:
            return int(f)
        return None

    @functools.lru_cache(maxsize=None)
    def split(i, left):
        if left == 0:
            return () if i == len(row) else None
        for width in (5, 6):
            v = field(i, width)
            if v is not None:
                rest = split(i + width, left - 1)
                if rest is not None:
                    return (v,) + rest
        return None

    values = split(0, 64)
    if values is None:
        raise ValueError("not 64 fields")
    return list(values)


def parse_log(text):
    """[frame: {(x, y): (not_coded, [six lists of 64 ints])}], or an error string."""
    frames = []
    current = None
    lines = [PREFIX.sub("", l) for l in text.splitlines()]
    i = 0
    while i < len(lines):
        m = HEADER.match(lines[i])
        i += 1
        if not m:
            continue
        pos = (int(m.group(1)), int(m.group(2)))
        blocks = []
        for _ in range(6):
            if i >= len(lines):
                return "the log ends inside the macroblock at %dx%d" % pos
            try:
                values = parse_row(lines[i])
            except ValueError:
                values = []
            i += 1
            if len(values) != 64:
                return "macroblock %dx%d: a block line without 64 values" % pos
            blocks.append(values)
        if current is None or pos in current:
            current = {}
            frames.append(current)
        current[pos] = (m.group(3) is not None, blocks)
    return frames


def describe_block(values):
    return " ".join("%d" % v for v in values)


def parsed_stderr(result):
    return parse_log(result[2])


def test_coefficients(a, name, path, flags=frozenset()):
    code, ref = run_peer(["ffmpeg", "-nostdin", "-nostats", "-threads", "1", "-v", "debug", "-debug",
                          "dct_coeff", "-i", path, "-f", "null", "-"], path, parsed_stderr)
    if not check(code == 0, "%s: ffmpeg failed (%s)" % (name, code)):
        return
    code, out, err = run(a.emulator + [a.tool, path, "--coefficients"])
    if not check(code == 0, "%s: zrmp4-decode exit status %s: %s" % (name, code, err.strip()[:300])):
        return
    ours = parse_log(out.decode(errors="replace"))
    for label, log in (("FFmpeg's", ref), ("zrmp4-decode's", ours)):
        if not check(not isinstance(log, str), "%s: %s log: %s" % (name, label, log)):
            return
    if "packed-end" in flags and ours:
        ours.pop()
    check(len(ours) == len(ref),
          "%s: the log has %d frames, FFmpeg's %d" % (name, len(ours), len(ref)))
    shown = 0
    for k, (fo, fr) in enumerate(zip(ours, ref)):
        for pos in sorted(fr, key=lambda p: (p[1], p[0])):
            if pos not in fo:
                check(False, "%s: frame %d: no macroblock %dx%d" % (name, k, pos[0], pos[1]))
                continue
            not_coded, blocks = fo[pos]
            if not_coded:
                continue
            for n in range(6):
                if blocks[n] != fr[pos][1][n] and shown < 4:
                    shown += 1
                    check(False, "%s: frame %d, macroblock %dx%d, block %d:\n  ours:   %s\n"
                          "  FFmpeg: %s" % (name, k, pos[0], pos[1], n, describe_block(blocks[n]),
                                            describe_block(fr[pos][1][n])))
                elif blocks[n] != fr[pos][1][n]:
                    failures.append("%s: frame %d, macroblock %dx%d, block %d" % (name, k, pos[0], pos[1], n))


# --- the command line -----------------------------------------------------


def sanitizer_clean(err):
    return "AddressSanitizer" not in err and "runtime error" not in err and \
        "LeakSanitizer" not in err and "ThreadSanitizer" not in err


def tool(a, args, timeout=TIMEOUT, stdin=None):
    code, out, err = run(a.emulator + [a.tool] + args, timeout, stdin)
    check(sanitizer_clean(err), "zrmp4-decode %s: sanitizer report:\n%s" % (" ".join(args), err))
    return code, out, err


def y4m_frames(data):
    if not data:  # no pictures, no stream header
        return b"", {}, []
    header, _, rest = data.partition(b"\n")
    fields = dict((f[:1].decode(), f[1:].decode()) for f in header.split()[1:])
    w, h = int(fields["W"]), int(fields["H"])
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    frames = []
    while rest:
        tag, _, rest = rest.partition(b"\n")
        if tag != b"FRAME":
            return header, fields, None
        frames.append(rest[:size])
        rest = rest[size:]
    return header, fields, frames


def ffprobe_stream(path):
    code, out, _ = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height,r_frame_rate,sample_aspect_ratio", "-of",
                        "default=nw=1", path])
    return dict(l.split("=", 1) for l in out.decode().splitlines() if "=" in l)


def check_outputs_agree(a, label, args, work):
    """-o .yuv, -o .y4m and --md5 describe the same pictures; returns the frames."""
    yuv, y4m = os.path.join(work, label + ".yuv"), os.path.join(work, label + ".y4m")
    code, out, err = tool(a, args + ["-o", yuv, "--md5"])
    if not check(code == 0, "%s: exit status %s: %s" % (label, code, err.strip()[:300])):
        return None
    code2, _, err2 = tool(a, args + ["-o", y4m])
    if not check(code2 == 0, "%s -o .y4m: exit status %s: %s" % (label, code2, err2.strip()[:300])):
        return None
    raw = open(yuv, "rb").read()
    header, fields, frames = y4m_frames(open(y4m, "rb").read())
    if not check(frames is not None, "%s: the .y4m frames lost their FRAME headers" % label):
        return None
    check(b"".join(frames) == raw, "%s: the .y4m pictures differ from the .yuv ones" % label)
    lines = out.decode().splitlines()
    want = ["%s  frame %d" % (hashlib.md5(f).hexdigest(), k) for k, f in enumerate(frames)]
    want.append("%s  total" % hashlib.md5(raw).hexdigest())
    check(lines == want, "%s: --md5 printed\n%s\nexpected\n%s" % (label, "\n".join(lines), "\n".join(want)))
    return header, fields, frames


def expect_failure(a, args, status, text, label):
    code, _, err = tool(a, args)
    check(code == status and text in err,
          "%s: exit status %s, expected %d, and stderr %r should say %r" % (label, code, status, err[:300], text))


def test_cli(a):
    os.makedirs(a.work, exist_ok=True)
    # The built-in sample.
    check_outputs_agree(a, "sample", [], a.work)

    # Usage faults, unreadable and unwritable files.
    some = os.path.join(a.fixtures, "mpeg4_simple.m4v")
    missing = os.path.join(a.work, "does-not-exist.m4v")
    for args, status, text in [
            (["--no-such-option", some], 2, "unknown option"),
            (["--frames", "x", some], 2, "--frames"),
            (["--frames"], 2, "needs a value"),
            ([some, some], 2, "more than one input"),
            (["--png-frame", "1", some], 2, "--png"),
            (["-o", "-", "--md5", some], 2, "-o -"),
            ([missing, "-o", os.path.join(a.work, "x.yuv")], 3, "zrmp4-decode: %s: " % missing),
            ([a.work], 3, "zrmp4-decode: %s: " % a.work),
            ([some, "-o", os.path.join(a.work, "no-dir", "x.yuv")], 3, "no-dir")]:
        expect_failure(a, args, status, text, "zrmp4-decode " + " ".join(args))
    code, out, _ = tool(a, ["--help"])
    check(code == 0 and out.startswith(b"usage: zrmp4-decode"), "--help: exit status %s" % code)
    code, out, _ = tool(a, ["--version"])
    check(code == 0 and out.startswith(b"zrmp4-decode ") and b"\ncontainers: " in out and b"\npng: " in out,
          "--version: exit status %s, %r" % (code, out[:200]))

    # A departure from the standard is decoded, or with --strict a fault:
    # exit 1, its frame and bit named, the pictures before it written as
    # they were.
    departing = os.path.join(a.fixtures, "h263_mv4_plain.263")
    lenient = os.path.join(a.work, "departing.yuv")
    code, _, err = tool(a, [departing, "-o", lenient])
    if check(code == 0 and err == "", "%s: exit status %s: %r" % (departing, code, err)):
        strict = os.path.join(a.work, "departing-strict.yuv")
        code, _, err = tool(a, [departing, "--strict", "-o", strict])
        lines = [l for l in err.splitlines() if l.startswith("zrmp4-decode: ")]
        whole = open(lenient, "rb").read()
        part = open(strict, "rb").read() if os.path.exists(strict) else b""
        check(code == 1 and lines and "frame 1, bit " in lines[0] and "--strict" in lines[0] and
              0 < len(part) < len(whole) and whole.startswith(part),
              "%s --strict: exit status %s, %d of %d bytes written as without it; %r" %
              (departing, code, len(part), len(whole), err[:300]))

    # A stream that starts on a P picture (the headers kept, the first I-VOP
    # cut out): every picture written, the ones without a reference
    # concealed and listed, exit 1 for the concealment.
    whole = open(os.path.join(a.fixtures, "mpeg4_simple.m4v"), "rb").read()
    vops = [m.start() for m in re.finditer(b"\x00\x00\x01\xb6", whole)]
    cut = os.path.join(a.work, "starts-on-p.m4v")
    with open(cut, "wb") as f:
        f.write(whole[:vops[0]] + whole[vops[1]:])
    code, out, err = tool(a, [cut, "--md5"])
    frames = [l for l in out.splitlines() if b"  frame " in l]
    check(code == 1 and len(frames) == len(vops) - 1 and
          re.search(r"frame 0: macroblocks? [0-9-]+ concealed \(no reference picture\)", err),
          "%s: exit status %s, %d of %d pictures; %r" % (cut, code, len(frames), len(vops) - 1,
                                                          err[:300]))

    # Broken streams: a clear message, exit 1, no crash.
    empty = os.path.join(a.work, "empty.m4v")
    open(empty, "wb").close()
    expect_failure(a, [empty, "-o", os.path.join(a.work, "empty.yuv")], 1, "zrmp4-decode: %s: " % empty,
                   "empty file")

    listed = [r[0] for r in readable_rows(a, [r for r in read_list(a.list) if "pictures" in r[1]])]
    if not listed:
        print("note: no fixture decodes yet; the checks that need pictures are skipped")
        return
    for name in listed[:3]:
        path = fixture_path(a, name)
        got = check_outputs_agree(a, name, [path], a.work)
        if not got:
            continue
        header, fields, frames = got
        probe = ffprobe_stream(path)
        check(fields["W"] == probe.get("width") and fields["H"] == probe.get("height"),
              "%s: y4m size %sx%s, ffprobe %sx%s" % (name, fields["W"], fields["H"], probe.get("width"),
                                                     probe.get("height")))
        rate = probe.get("r_frame_rate", "0/0").replace("/", ":")
        if rate not in ("0:0", "0:1"):
            num, den = map(int, rate.split(":"))
            ours = list(map(int, fields["F"].split(":")))
            check(num * ours[1] == den * ours[0], "%s: y4m frame rate %s, ffprobe %s" % (name, fields["F"], rate))
        sar = probe.get("sample_aspect_ratio", "N/A")
        if ":" in sar and sar != "0:1":
            num, den = map(int, sar.split(":"))
            ours = list(map(int, fields["A"].split(":")))
            check(ours[1] and num * ours[1] == den * ours[0], "%s: y4m aspect %s, ffprobe %s" % (name, fields["A"], sar))

        # The same stream on standard input.
        with open(path, "rb") as f:
            code, out, err = tool(a, ["-", "-o", "-", "--muxer", "yuv"], stdin=f)
        check(code == 0 and out == b"".join(frames),
              "%s from standard input: exit status %s, or other pictures" % (name, code))

        # --frames N: the first N pictures, exactly; none makes no file.
        for n in (0, 1, len(frames) + 3):
            out_path = os.path.join(a.work, "%s.frames%d.yuv" % (name, n))
            if os.path.exists(out_path):
                os.remove(out_path)
            code, _, err = tool(a, [path, "--frames", str(n), "-o", out_path])
            written = open(out_path, "rb").read() if os.path.exists(out_path) else None
            check(code == 0 and written == (b"".join(frames[:n]) if n else None),
                  "%s --frames %d: exit status %s, or not the first %d pictures" % (name, n, code, n))

        # A cut inside the last picture: exit 1 with the file, frame and bit
        # named, and the pictures before it written as they were; the cut
        # one too where the decoder conceals what the cut lost, and says so.
        data = open(path, "rb").read()
        cut = os.path.join(a.work, "cut-" + name)
        with open(cut, "wb") as f:
            f.write(data[:len(data) - max(8, len(data) // (3 * max(1, len(frames))))])
        out_path = cut + ".yuv"
        code, _, err = tool(a, [cut, "-o", out_path])
        lines = [l for l in err.splitlines() if l.startswith("zrmp4-decode: ")]
        if check(code == 1 and lines and cut in lines[0] and "frame " in lines[0] and " bit " in lines[0],
                 "%s cut: exit status %s, expected 1 with a message naming the file, frame and bit: %r"
                 % (name, code, err[:300])):
            got_frames = open(out_path, "rb").read()
            size = len(frames[0]) if frames else 1
            whole = b"".join(frames)
            if "concealed (the file ends inside the picture)" in err:
                got_frames = got_frames[:-size]
            check(len(got_frames) >= size * (len(frames) - 2) and got_frames == whole[:len(got_frames)],
                  "%s cut: the pictures before the fault are not written as decoded intact" % name)

        # PNGs: one per picture, or the one asked for, of the picture's size.
        png_dir = os.path.join(a.work, name + ".png")
        shutil.rmtree(png_dir, ignore_errors=True)
        code, _, err = tool(a, [path, "--png", png_dir])
        if code == 2 and "built without libpng" in err:
            print("note: built without libpng; --png says so")
            continue
        if not check(code == 0, "%s --png: exit status %s: %s" % (name, code, err.strip()[:300])):
            continue
        files = sorted(os.listdir(png_dir))
        check(files == ["frame-%05d.png" % k for k in range(len(frames))],
              "%s --png: wrote %s" % (name, files[:5]))
        for f in files[:1]:
            data = open(os.path.join(png_dir, f), "rb").read()
            check(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR" and
                  int.from_bytes(data[16:20], "big") == int(fields["W"]) and
                  int.from_bytes(data[20:24], "big") == int(fields["H"]),
                  "%s --png: %s is not a %sx%s PNG" % (name, f, fields["W"], fields["H"]))
        one_dir = os.path.join(a.work, name + ".png1")
        shutil.rmtree(one_dir, ignore_errors=True)
        k = len(frames) - 1
        code, _, err = tool(a, [path, "--png", one_dir, "--png-frame", str(k), "--overlay"])
        check(code == 0 and os.listdir(one_dir) == ["frame-%05d.png" % k],
              "%s --png-frame %d --overlay: exit status %s, wrote %s" % (name, k, code,
                                                                      os.listdir(one_dir) if code == 0 else "-"))

    # The progress line: on a terminal only.
    path = fixture_path(a, listed[0])
    master, slave = pty.openpty()
    p = subprocess.Popen(a.emulator + [a.tool, path, "--md5"], stdout=subprocess.DEVNULL,
                         stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    p.wait(TIMEOUT)
    os.close(master)
    check(p.returncode == 0 and b"\rzrmp4-decode: " in seen and b" frames" in seen,
          "progress line on a terminal: exit status %s, stderr %r" % (p.returncode, seen[:200]))
    code, _, err = tool(a, [path, "--md5"])
    check("zrmp4-decode: " not in err, "a progress line when stderr is not a terminal: %r" % err[:200])


# --- the harness against planted faults ------------------------------------

FAKE = "ZR_FAKE_DECODER"


def fake_decoder(argv):
    """Stands in for zrmp4-decode: FFmpeg's output with the fault named in $ZR_FAKE_DECODER."""
    fault = os.environ[FAKE]
    path = argv[0]
    if "--coefficients" in argv:
        _, _, err = run(["ffmpeg", "-nostdin", "-nostats", "-threads", "1", "-v", "debug", "-debug", "dct_coeff",
                         "-i", path, "-f", "null", "-"])
        lines = [PREFIX.sub("", l) for l in err.splitlines()]
        lines = [l for i, l in enumerate(lines) if HEADER.match(l) or
                 any(HEADER.match(lines[j]) for j in range(max(0, i - 6), i))]
        headers = [i for i, l in enumerate(lines) if HEADER.match(l)]
        if fault == "coefficient":  # one value of the last macroblock's Cr block
            row = lines[headers[-1] + 6]
            lines[headers[-1] + 6] = row[:-5] + "%5d" % (int(row[-5:]) + 1)
        elif fault == "not-coded":  # a macroblock said not coded, its blocks zeroed
            k = headers[len(headers) // 2]
            lines[k] += " not coded"
            for j in range(k + 1, k + 7):
                lines[j] = "    0" * 64
        sys.stdout.write("\n".join(lines) + "\n")
        return 0
    ref = ffmpeg_frames(path)
    w, h, frames = ref
    frames = [bytearray(f) for f in frames]
    if fault == "block":  # the 8x8 luma block at (16, 8) of frame 1, 20 levels up
        for y in range(8, 16):
            for x in range(16, 24):
                frames[1][y * w + x] = min(255, frames[1][y * w + x] + 20)
    elif fault == "chroma-shift":  # every Cb sample one level up (or down at 255)
        cw, ch = (w + 1) // 2, (h + 1) // 2
        for f in frames:
            for i in range(w * h, w * h + cw * ch):
                f[i] = f[i] + 1 if f[i] < 255 else 254
    elif fault == "frame-missing":
        frames = frames[:-1]
    with open(argv[argv.index("-o") + 1], "wb") as f:
        for frame in frames:
            f.write(frame)
    return 0


def test_harness(a):
    name = "h263_baseline.263"
    path = os.path.join(a.fixtures, name)
    fake = argparse.Namespace(tool=os.path.abspath(__file__), emulator=[sys.executable],
                              work=a.work)
    cases = [("none", test_pictures, []),
             ("chroma-shift", test_pictures, []),
             ("block", test_pictures, ["frame 1 plane Y", "at (16,8)"]),
             ("frame-missing", test_pictures, ["frames, FFmpeg gives"]),
             ("none", test_coefficients, []),
             ("not-coded", test_coefficients, []),
             ("coefficient", test_coefficients, ["block 5"])]
    global quiet
    for fault, test, expected in cases:
        os.environ[FAKE] = fault
        quiet = True
        before = len(failures)
        test(fake, name, path)
        found = failures[before:]
        del failures[before:]
        quiet = False
        label = "the %s comparison with a planted fault %r" % (test.__name__[5:], fault)
        if expected:
            check(found and all(any(e in f for f in found) for e in expected),
                  "%s: should fail naming %s; it reported %s" % (label, expected, found))
        else:
            check(not found, "%s: should pass; it reported %s" % (label, found))
    del os.environ[FAKE]

    # Matching by display time: a picture one decoder lacks costs that
    # picture alone, whatever each decoder's first time.
    for ours, theirs, want in (
            ([0.0, 0.1, 0.3, 0.4], [0.0, 0.1, 0.2, 0.3, 0.4], [(0, 0), (1, 1), (2, 3), (3, 4)]),
            ([5.0, 5.1, 5.2], [0.2, 0.3, 0.4], [(0, 0), (1, 1), (2, 2)]),
            ([0.0, 0.04, 0.08, 0.12], [0.0, 0.08, 0.12], [(0, 0), (2, 1), (3, 2)]),
            ([0.0, 0.5], [0.0, 0.1, 0.2, 0.3], [(0, 0)])):
        got = match_by_time(ours, theirs)
        check(got == want, "pictures at %s and %s matched as %s, not %s" % (ours, theirs, got, want))
    check(not usable_times([0.0, 0.1, 0.1], 3) and not usable_times([0.0, None], 2) and
          not usable_times([0.0], 2) and usable_times([0.0, 0.1], 2),
          "times that are missing, repeated or too few are not used to match")


# --- compare one file -----------------------------------------------------


def ffmpeg_times(path):
    """The display time of each picture FFmpeg's decoder gives, in seconds (None: unknown)."""
    code, out, _ = run(["ffprobe", "-v", "error", "-threads", "1", "-select_streams", "v:0",
                        "-show_entries", "frame=best_effort_timestamp_time", "-of", "csv=p=0", path])
    if code != 0:
        return []
    return [float(t) if t not in ("", "N/A") else None for t in out.decode().split()]


def decoded_times(a, path, work):
    """zrmp4-decode's display time of each picture (--times), in seconds (None: unknown)."""
    code, out, _ = run(a.emulator + [a.tool, path, "--times", "-q"])
    if code not in (0, 1):
        return []
    return [float(f[0]) if f[0] != "-" else None for f in
            (line.split() for line in out.decode().splitlines()) if f]


def usable_times(times, count):
    """Whether times give each of count pictures a known time, strictly increasing."""
    return (len(times) == count and all(t is not None for t in times)
            and all(x < y for x, y in zip(times, times[1:])))


def match_by_time(ours, theirs):
    """Pairs (our index, FFmpeg's index) of the pictures whose times, each counted from its
    decoder's first picture, lie within half the shortest step of either."""
    o = [t - ours[0] for t in ours]
    f = [t - theirs[0] for t in theirs]
    steps = [y - x for seq in (o, f) for x, y in zip(seq, seq[1:])]
    tolerance = min(steps) / 2 if steps else 0.5
    pairs, j = [], 0
    for i, t in enumerate(o):
        while j < len(f) and f[j] < t - tolerance:
            j += 1
        if j < len(f) and abs(f[j] - t) <= tolerance:
            pairs.append((i, j))
            j += 1
    return pairs


def compare_file(a):
    ref = ffmpeg_frames(a.file, a.ffmpeg_c)
    if isinstance(ref, str):
        print(ref, file=sys.stderr)
        return 3
    w, h, ref_frames = ref
    import tempfile
    with tempfile.TemporaryDirectory() as work:
        ours = decoded_frames(a, a.file, w, h, work)
        our_times = decoded_times(a, a.file, work) if not isinstance(ours, str) else []
    if isinstance(ours, str):
        print(ours, file=sys.stderr)
        return 1
    ref_times = ffmpeg_times(a.file)
    by_time = usable_times(our_times, len(ours)) and usable_times(ref_times, len(ref_frames))
    if by_time:
        pairs = match_by_time(our_times, ref_times)
        how = "by display time"
    else:
        pairs = [(k, k) for k in range(min(len(ours), len(ref_frames)))]
        how = "by index (a decoder gives no distinct time to each picture)"
    rows = compare_frames([ours[i] for i, _ in pairs], [ref_frames[j] for _, j in pairs], w, h)
    print("%s: %dx%d, %d frames (FFmpeg: %d), matched %s" % (a.file, w, h, len(ours),
                                                            len(ref_frames), how))
    print("frame ffmpeg     time    PSNR Y    PSNR U    PSNR V   max diff")
    fmt = lambda p: "     inf" if p == math.inf else "%8.2f" % p
    worst = None
    for (i, j), planes in zip(pairs, rows):
        t = "%8.3f" % our_times[i] if by_time else "       -"
        print("%5d  %5d %s  %s  %s  %s   %5d" % (i, j, t, fmt(planes[0][0]), fmt(planes[1][0]),
                                                fmt(planes[2][0]), max(p[1] for p in planes)))
        for plane, (psnr, diff, block) in zip("YUV", planes):
            if block and (worst is None or diff > worst[0]):
                worst = (diff, i, plane, block)
    matched_ours = {i for i, _ in pairs}
    matched_ref = {j for _, j in pairs}
    for i in range(len(ours)):
        if i not in matched_ours:
            print("%5d      - %s  no FFmpeg picture at this time" %
                  (i, "%8.3f" % our_times[i] if by_time else "       -"))
    for j in range(len(ref_frames)):
        if j not in matched_ref:
            print("    -  %5d %s  no picture of ours at this time" %
                  (j, "%8.3f" % ref_times[j] if by_time else "       -"))
    if worst:
        diff, k, plane, (x, y) = worst
        mb = (x // 16, y // 16) if plane == "Y" else (x // 8, y // 8)
        print("worst block: frame %d, plane %s, 8x8 block at (%d,%d) (macroblock %dx%d), "
              "max difference %d" % (k, plane, x, y, mb[0], mb[1], diff))
    elif rows:
        print("worst block: none, every frame compared is identical")
    else:
        print("worst block: none, no frame to compare")
    ok = len(pairs) == len(ours) == len(ref_frames) and all(
        p[0] >= MIN_PSNR and p[1] <= MAX_DIFF for planes in rows for p in planes)
    print("result: %s (limits: PSNR >= %.0f dB, max difference <= %d, every picture matched)" %
          ("ok" if ok else "DIFFERENT", MIN_PSNR, MAX_DIFF))
    return 0 if ok else 1


# --- threads --------------------------------------------------------------

THREAD_COUNTS = (1, 2, 3, 8)
# Under an emulator, where each decode is slow: the stream's thread and two workers, on
# the fixtures with B-VOPs (and the references before the first of them on frame
# threads); the native configurations compare every count.
EMULATED_THREAD_COUNTS = (1, 3)
VOP_START = b"\x00\x00\x01\xb6"


def vop_types(data):
    """Each VOP's coding type (I, P, B, S) in MPEG-4 Visual data, in a container or not: the
    two bits after its start code."""
    return ["IPBS"[data[m.start() + 4] >> 6] for m in re.finditer(re.escape(VOP_START), data)
            if m.start() + 4 < len(data)]


def damaged(data, seed):
    """data with three bit flips and one run of 2-16 random bytes, each inside a VOP's data at
    least 16 bytes past its start code and before the next one, half of them in B-VOPs where
    there are any."""
    rng = random.Random(seed)
    starts = [m.start() for m in re.finditer(re.escape(VOP_START), data)]
    spans = [(s + 16, e) for s, e in zip(starts, starts[1:]) if e - s > 24]
    b_spans = [(s + 16, e) for s, e in zip(starts, starts[1:])
               if e - s > 24 and data[s + 4] >> 6 == 2]
    out = bytearray(data)
    for k in range(4):
        lo, hi = rng.choice(b_spans if k % 2 and b_spans else spans)
        at = rng.randrange(lo, hi)
        if k < 3:
            out[at] ^= 1 << rng.randrange(8)
        else:
            run = bytes(rng.randrange(256) for _ in range(rng.randrange(2, 17)))
            out[at:at + len(run)] = run[:hi - at]
    return bytes(out)


def test_threads(a, name, path, work, counts):
    """The outputs of each of counts on one fixture and on variants of it."""
    data = open(path, "rb").read()
    ext = os.path.splitext(name)[1]
    stem = os.path.join(work, os.path.basename(name))
    variants = [("", path, [])]
    for seed in range(3):
        copy = "%s.damaged%d%s" % (stem, seed, ext)
        with open(copy, "wb") as f:
            f.write(damaged(data, seed))
        variants.append(("damaged %d" % seed, copy, []))
    cut = "%s.cut%s" % (stem, ext)
    with open(cut, "wb") as f:
        f.write(data[:len(data) * 2 // 3])
    variants.append(("cut short", cut, []))
    variants.append(("--limit 7", path, ["--limit", "7"]))
    for label, file, extra in variants:
        results = {}
        for n in counts:
            png = "%s.png%d" % (stem, n)
            shutil.rmtree(png, ignore_errors=True)
            args = ["--threads", str(n), "--md5", "--coefficients"] + extra + [file]
            if not label:
                args = ["--png", png, "--overlay"] + args
            code, out, err = tool(a, args)
            pngs = {}
            if not label and os.path.isdir(png):
                pngs = dict((p, open(os.path.join(png, p), "rb").read()) for p in os.listdir(png))
            results[n] = (code, out, err, pngs)
        first = results[counts[0]]
        for n in counts[1:]:
            got = results[n]
            what = "%s%s: --threads %d against --threads 1" % (name, " (%s)" % label if label else "", n)
            check(got[0] == first[0], "%s: exit status %s, not %s" % (what, got[0], first[0]))
            check(got[1] == first[1], "%s: standard output differs at line %d" % (
                what, next((i for i, (x, y) in enumerate(zip(got[1].split(b"\n"), first[1].split(b"\n")))
                            if x != y), min(got[1].count(b"\n"), first[1].count(b"\n")))))
            check(got[2] == first[2], "%s: standard error\n%s\nnot\n%s" % (what, got[2][:600], first[2][:600]))
            check(got[3] == first[3], "%s: the PNGs differ (%d and %d of them)" % (what, len(got[3]), len(first[3])))


def fixture_path(a, name):
    if "/" in name:
        return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", name)
    return os.path.join(a.fixtures, name)


CONTAINERS = (".avi", ".mp4", ".mov", ".3gp", ".mkv", ".asf", ".flv")


def reads_containers(a):
    """Whether this build reads containers (it needs libavformat; the cross builds have none)."""
    code, out, _ = run(a.emulator + [a.tool, "--version"])
    return code == 0 and b"containers: libavformat" in out


def readable_rows(a, rows):
    """The rows this build can read: without libavformat, no container fixtures."""
    if reads_containers(a):
        return rows
    kept = [r for r in rows if os.path.splitext(r[0])[1].lower() not in CONTAINERS]
    if len(kept) < len(rows):
        print("note: built without libavformat; %d container fixtures skipped" % (len(rows) - len(kept)))
    return kept


def read_list(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                flags = {"ffmpeg-c", "packed-end"}
                checks = set(line[1:]) - flags
                rows.append((line[0], checks or {"pictures", "coefficients"},
                             frozenset(flags & set(line[1:]))))
    return rows


def main():
    if os.environ.get(FAKE):
        return fake_decoder(sys.argv[1:])
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["pictures", "coefficients", "cli", "harness", "threads",
                                    "compare"])
    p.add_argument("file", nargs="?")
    p.add_argument("--tool", required=True)
    p.add_argument("--emulator", default="")
    p.add_argument("--fixtures")
    p.add_argument("--list")
    p.add_argument("--work")
    p.add_argument("--ffmpeg-c", action="store_true", help="compare: with FFmpeg's plain C code")
    p.add_argument("--peer-cache", help="a folder that keeps FFmpeg's outputs across runs")
    p.add_argument("--thread-counts", help="threads: the counts compared, the first the "
                   "reference (default %s)" % ",".join(map(str, THREAD_COUNTS)))
    a = p.parse_args()
    global PEER_CACHE
    PEER_CACHE = a.peer_cache
    a.emulator = [x for x in a.emulator.split("|") if x]
    if a.mode == "compare":
        if not a.file:
            p.error("compare needs a FILE")
        return compare_file(a)
    if a.mode in ("cli", "harness"):
        # A fresh work folder: no file of an earlier run may stand in for one
        # that this run should (or should not) have made.
        shutil.rmtree(a.work, ignore_errors=True)
        os.makedirs(a.work)
        {"cli": test_cli, "harness": test_harness}[a.mode](a)
        if failures:
            print("%d check(s) failed" % len(failures))
            return 1
        print("all checks passed")
        return 0
    if a.mode == "threads":
        shutil.rmtree(a.work, ignore_errors=True)
        os.makedirs(a.work)
        types = dict((r[0], vop_types(open(fixture_path(a, r[0]), "rb").read()))
                     for r in readable_rows(a, read_list(a.list)))
        rows = [r for r in readable_rows(a, read_list(a.list)) if types[r[0]]]
        with_b = sum(1 for r in rows if "B" in types[r[0]])
        check(with_b >= 5, "only %d listed fixtures hold B-VOPs" % with_b)
        counts = tuple(int(n) for n in a.thread_counts.split(",")) if a.thread_counts \
            else THREAD_COUNTS
        if a.emulator:
            rows = [r for r in rows if "B" in types[r[0]]]
            counts = EMULATED_THREAD_COUNTS
        parallel(lambda r: test_threads(a, r[0], fixture_path(a, r[0]), a.work, counts), rows)
        if failures:
            print("%d check(s) failed" % len(failures))
            return 1
        print("all checks passed (%d MPEG-4 Visual fixtures, %d with B-VOPs)" % (len(rows), with_b))
        return 0
    test = {"pictures": test_pictures, "coefficients": test_coefficients}[a.mode]
    rows = readable_rows(a, [r for r in read_list(a.list) if a.mode in r[1]])
    parallel(lambda r: test(a, r[0], fixture_path(a, r[0]), r[2]), rows)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed (%d fixtures)" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
