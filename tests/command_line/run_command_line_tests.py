#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Both tools' command lines on files made the way users make them.

  run_command_line_tests.py --inspect PATH --decode PATH [--emulator CMD] --fixtures DIR --work DIR

The fixtures (make_fixtures.sh) are a 15 fps 3GP with audio, a 10 fps AVI, a
Matroska file whose first video stream is H.264 and whose second is MPEG-4
Visual, an H.264 MP4 and a 25 fps MPEG-4 MP4, MPEG-4 with B-frames in an
MPEG-TS with audio and in an MPEG-PS of small packs, H.263 and Microsoft
MPEG-4 v3 in NUT and H.264 in MPEG-TS. What is checked: the Y4M
frame rate is the file's; --stream N chooses the Nth video stream, and by
default the first of a codec the tools read; a refused input names its codec
and leaves no output file; -o - writes Y4M, --muxer and the extension choose
the kind, an unknown extension is a usage error; --limit N (and the
decoder's --frames N) in both forms --opt=value and --opt value; a usage
error is one line and "Try '... --help'."; --help names every container,
standard input and the overlay's legend; --png-frame past the last frame
is an error; the progress line goes to a terminal on standard error only;
the JSON report's stream fields and frame times against ffprobe's; the
decoder's memory does not grow with the stream's length; a full device is
exit 3 for every output; a picture-size change stops Y4M and raw output at
the change (exit 1) while MD5 output and the inspector take every size; the
other containers' frames all parsed, timed as ffprobe times them and decoded
as the same stream copied into another form, from a pipe too.
Exit status 0 when every check holds, 1 otherwise; 77 (skipped) when the
tools read no containers (a cross build without the target's libavformat).
"""
import argparse
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
from fractions import Fraction

TIMEOUT = 120
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def run(cmd, stdin=None):
    p = subprocess.run(cmd, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


class Tools:
    def __init__(self, a):
        self.emulator = [x for x in a.emulator.split("|") if x] if a.emulator else []
        self.inspect_path = a.inspect
        self.decode_path = a.decode
        self.fixtures = a.fixtures
        self.work = a.work

    def fixture(self, name):
        return os.path.join(self.fixtures, name)

    def out(self, name):
        return os.path.join(self.work, name)

    def inspect(self, args, stdin=None):
        return run(self.emulator + [self.inspect_path] + args, stdin)

    def decode(self, args, stdin=None):
        return run(self.emulator + [self.decode_path] + args, stdin)


def y4m_header(data):
    line = data.split(b"\n", 1)[0].decode(errors="replace") if data.startswith(b"YUV4MPEG2 ") else ""
    fields = {}
    for item in line.split()[1:]:
        fields[item[0]] = item[1:]
    return line, fields


def y4m_frames(data):
    return data.count(b"FRAME\n")


def ffprobe(path):
    code, out, _ = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,duration",
                        "-show_entries", "packet=pts_time", "-of", "json", path])
    return json.loads(out) if code == 0 else None


def is_usage_error(code, err, tool):
    lines = err.rstrip("\n").split("\n")
    return (code == 2 and len(lines) == 2 and lines[0].startswith(tool + ": ")
            and lines[1] == "Try '%s --help'." % tool)


def check_frame_rates(t):
    # A system stream gives no rate: MPEG-4 Visual's own timing does.
    for name, rate in (("h263_15fps_audio.3gp", "15:1"), ("h263_10fps.avi", "10:1"),
                       ("mpeg4_25fps.mp4", "25:1"), ("mpeg4_bframes_audio.ts", "25:1"),
                       ("mpeg4_small_packs.mpg", "25:1")):
        code, out, err = t.decode([t.fixture(name), "-o", "-"])
        _, fields = y4m_header(out)
        check(code == 0 and fields.get("F") == rate,
              "%s: Y4M rate %s (exit %d), the file's is %s; %s" % (name, fields.get("F"), code,
                                                                   rate, err.strip()))


def check_streams(t):
    mkv = t.fixture("h264_then_mpeg4.mkv")
    # By default the first video stream of a codec the tools read: the second.
    for args in ([], ["--stream", "1"], ["--stream=1"]):
        code, out, err = t.decode([mkv, "-o", "-"] + args)
        check(code == 0 and y4m_frames(out) == 5,
              "decode %s: exit %d, %d frames (want 0, 5): %s" % (" ".join(args) or "(default)",
                                                                 code, y4m_frames(out), err.strip()))
        code, out, err = t.inspect(["--json", mkv] + args)
        report = json.loads(out) if code == 0 else {}
        check(report.get("codec") == "MPEG-4 Visual" and report.get("container") == "Matroska",
              "inspect %s: exit %d, codec %s in %s" % (" ".join(args) or "(default)", code,
                                                      report.get("codec"), report.get("container")))
    # The first stream is H.264: refused by name, with no output left behind.
    target = t.out("stream0.y4m")
    code, out, err = t.decode([mkv, "--stream=0", "-o", target])
    check(code == 1 and "H.264" in err and not os.path.exists(target),
          "decode --stream=0: exit %d, file left %s, message %r" % (code, os.path.exists(target),
                                                                     err.strip()))
    code, out, err = t.inspect(["--stream", "0", mkv])
    check(code == 1 and "H.264" in err, "inspect --stream 0: exit %d, %r" % (code, err.strip()))
    for tool, runner in (("zrmp4-inspect", t.inspect), ("zrmp4-decode", t.decode)):
        code, out, err = runner([mkv, "--stream", "2"])
        check(code == 1 and "stream 2" in err, "%s --stream 2 of 2: exit %d, %r" % (tool, code,
                                                                                   err.strip()))
        code, out, err = runner([t.fixture("h263_10fps.avi"), "--stream", "x"])
        check(is_usage_error(code, err, tool), "%s --stream x: exit %d, %r" % (tool, code, err))


def check_refused(t):
    # Refused by the codec, whatever holds it.
    for name in ("h264.mp4", "h264.ts"):
        target = t.out(name + ".y4m")
        code, out, err = t.decode([t.fixture(name), "-o", target])
        check(code == 1 and "H.264" in err and not os.path.exists(target),
              "decode %s: exit %d, file left %s, %r" % (name, code, os.path.exists(target),
                                                        err.strip()))
        check("bit 0 (byte 0)" not in err and "FOURCC" not in err or name == "h264.mp4",
              "a refused codec's message gives a stream position or a stream type: %r" % err)
        code, out, err = t.inspect([t.fixture(name)])
        check(code == 1 and "H.264" in err and "bit 0 (byte 0)" not in err,
              "inspect %s: exit %d, %r" % (name, code, err.strip()))


def check_output_kinds(t):
    avi = t.fixture("h263_10fps.avi")
    w, h, frames = 176, 144, 6
    raw_size = frames * (w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2))
    code, y4m, err = t.decode([avi, "-o", "-"])
    check(code == 0 and y4m.startswith(b"YUV4MPEG2 ") and y4m_frames(y4m) == frames,
          "-o -: exit %d, not Y4M with %d frames" % (code, frames))
    code, raw, err = t.decode([avi, "-o", "-", "--muxer", "yuv"])
    check(code == 0 and len(raw) == raw_size, "-o - --muxer yuv: %d bytes, want %d" % (len(raw),
                                                                                    raw_size))
    for name, kind in (("UP.Y4M", "y4m"), ("out.yuv", "yuv"), ("forced.bin", "yuv")):
        path = t.out(name)
        extra = ["--muxer=yuv"] if name == "forced.bin" else []
        code, _, err = t.decode([avi, "-o", path] + extra)
        data = open(path, "rb").read() if os.path.exists(path) else b""
        ok = data.startswith(b"YUV4MPEG2 ") if kind == "y4m" else len(data) == raw_size
        check(code == 0 and ok, "-o %s %s: exit %d, not %s (%s)" % (name, " ".join(extra), code,
                                                                    kind, err.strip()))
    for name in ("out.png", "out.mp4", "noextension"):
        path = t.out(name)
        code, _, err = t.decode([avi, "-o", path])
        check(is_usage_error(code, err, "zrmp4-decode") and not os.path.exists(path),
              "-o %s: exit %d, file left %s, %r" % (name, code, os.path.exists(path), err))
    code, _, err = t.decode([avi, "-o", "-", "--muxer", "avi"])
    check(is_usage_error(code, err, "zrmp4-decode"), "--muxer avi: exit %d, %r" % (code, err))


def check_limits(t):
    avi = t.fixture("h263_10fps.avi")
    for args in (["--limit", "3"], ["--limit=3"], ["--frames", "3"], ["--frames=3"]):
        code, out, err = t.decode([avi, "-o", "-"] + args)
        check(code == 0 and y4m_frames(out) == 3,
              "decode %s: exit %d, %d frames" % (" ".join(args), code, y4m_frames(out)))
    for args in (["--limit", "2"], ["--limit=2"]):
        code, out, err = t.inspect(["--json", "--frames", avi] + args)
        report = json.loads(out) if code == 0 else {}
        check(len(report.get("frame_list", [])) == 2,
              "inspect %s: exit %d, %d frames listed" % (" ".join(args), code,
                                                         len(report.get("frame_list", []))))
    for tool, runner in (("zrmp4-inspect", t.inspect), ("zrmp4-decode", t.decode)):
        for args in (["--limit"], ["--limit", "-1"], ["--limit=x"], ["--bogus"]):
            code, _, err = runner([avi] + args)
            check(is_usage_error(code, err, tool), "%s %s: exit %d, %r" % (tool, " ".join(args),
                                                                          code, err))


def check_help(t):
    containers = ["MP4", "3GP", "MOV", "Matroska", "ASF", "AVI", ".m4v", ".263"]
    for tool, runner in (("zrmp4-inspect", t.inspect), ("zrmp4-decode", t.decode)):
        code, out, err = runner(["--help"])
        text = out.decode()
        missing = [c for c in containers + ["--limit", "--stream", "standard input"] if c not in text]
        check(code == 0 and not missing, "%s --help: exit %d, missing %s" % (tool, code, missing))
    code, out, _ = t.decode(["--help"])
    text = out.decode()
    legend = [k for k in ("intra", "inter", "skipped", "direct", "forward", "backward",
                          "interpolated", "global motion") if k not in text]
    check(not legend, "zrmp4-decode --help: the overlay's legend lacks %s" % legend)


def check_png_frame(t):
    d = t.out("png")
    shutil.rmtree(d, ignore_errors=True)
    code, _, err = t.decode([t.fixture("h263_10fps.avi"), "--png", d, "--png-frame", "999"])
    if "built without libpng" in err:
        return
    check(code == 1 and "999" in err, "--png-frame 999 of 6 frames: exit %d, %r" % (code, err))


def run_on_terminal(cmd):
    """cmd with standard error on a pseudo-terminal: (exit status, stdout, what the terminal got)."""
    master, slave = pty.openpty()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], TIMEOUT)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    out = p.stdout.read()
    p.wait(TIMEOUT)
    os.close(master)
    return p.returncode, out, seen.decode(errors="replace")


def check_progress(t):
    avi = t.fixture("h263_10fps.avi")
    code, out, seen = run_on_terminal(t.emulator + [t.decode_path, avi, "--md5"])
    check(code == 0 and "\r" in seen and "fps" in seen and "%" in seen and b"fps" not in out,
          "progress on a terminal: exit %d, terminal %r" % (code, seen[-200:]))
    code, out, seen = run_on_terminal(t.emulator + [t.decode_path, avi, "--md5", "-q"])
    check(code == 0 and seen.strip() == "", "-q: the terminal got %r" % seen)
    code, out, err = t.decode([avi, "--md5"])
    check(code == 0 and "fps" not in err, "progress when standard error is no terminal: %r" % err)
    # The inspector's report goes to standard output (a pipe here): its
    # progress line goes to the terminal beside it.
    for args, shown in (([], True), (["-q"], False)):
        code, out, seen = run_on_terminal(t.emulator + [t.inspect_path, avi, "--json"] + args)
        check(code == 0 and (" fps," in seen) == shown and b" fps," not in out,
              "inspector progress %s: exit %d, terminal %r" % (" ".join(args), code, seen[-200:]))


def check_json(t):
    # A transport stream gives no duration (ffprobe estimates one from the
    # times) and no FOURCC.
    for name, codec, container, fourcc, has_duration in (
            ("h263_15fps_audio.3gp", "H.263", "3GP", "s263", True),
            ("h263_10fps.avi", "H.263", "AVI", "H263", True),
            ("mpeg4_25fps.mp4", "MPEG-4 Visual", "MP4", "mp4v", True),
            ("mpeg4_bframes_audio.ts", "MPEG-4 Visual", "MPEG-TS", None, False)):
        path = t.fixture(name)
        code, out, err = t.inspect(["--json", "--frames", path])
        if not check(code == 0, "inspect --json %s: exit %d, %s" % (name, code, err.strip())):
            continue
        r = json.loads(out)
        probe = ffprobe(path)
        got = (r.get("codec"), r.get("container"), r.get("fourcc"))
        check(got == (codec, container, fourcc), "%s: codec, container, FOURCC %s" % (name, got))
        if probe is None:
            continue
        s = probe["streams"][0]
        check((r.get("width"), r.get("height")) == (s["width"], s["height"]),
              "%s: size %sx%s, ffprobe %sx%s" % (name, r.get("width"), r.get("height"), s["width"],
                                                 s["height"]))
        rate = r.get("frame_rate")
        check(rate is not None and Fraction(rate) == Fraction(s["avg_frame_rate"]),
              "%s: frame_rate %s, ffprobe %s" % (name, rate, s["avg_frame_rate"]))
        if has_duration and "duration" in s:
            check(abs(float(r.get("duration") or 0) - float(s["duration"])) < 0.002,
                  "%s: duration %s, ffprobe %s" % (name, r.get("duration"), s["duration"]))
        times = sorted(float(f["time"]) for f in r.get("frame_list", []) if "time" in f)
        want = sorted(float(p["pts_time"]) for p in probe.get("packets", []) if "pts_time" in p)
        check(len(times) == len(want) and all(abs(a - b) < 0.002 for a, b in zip(times, want)),
              "%s: frame times %s, ffprobe %s" % (name, times[:8], want[:8]))


def copied(t, path, muxer):
    """The first video stream of path rewritten by ffmpeg as muxer, or None without ffmpeg."""
    target = t.out(os.path.basename(path) + "." + muxer)
    code, _, _ = run(["ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v:0", "-c", "copy",
                      "-f", muxer, target])
    return target if code == 0 else None


def check_more_containers(t):
    # Every frame parsed, as many as ffprobe counts, at the times the
    # container gives (a program stream's packet has one time for the
    # pictures it holds, and its packets here split pictures and their start
    # codes); the decoder's pictures those of the same stream as ffmpeg
    # copies it into another form; a system stream read from a pipe as from
    # the file.
    for name, codec, container, every_time, plain in (
            ("mpeg4_bframes_audio.ts", "MPEG-4 Visual", "MPEG-TS", True, "m4v"),
            ("mpeg4_small_packs.mpg", "MPEG-4 Visual", "MPEG-PS", False, "m4v"),
            ("h263_15fps.nut", "H.263", "NUT", True, "h263"),
            ("msmpeg4v3.nut", "Microsoft MPEG-4 v3", "NUT", True, "avi")):
        path = t.fixture(name)
        code, out, err = t.inspect(["--json", "--frames", path])
        if not check(code == 0, "inspect --json %s: exit %d, %s" % (name, code, err.strip())):
            continue
        r = json.loads(out)
        frames = r.get("frame_list", [])
        check((r.get("codec"), r.get("container"), r.get("all_frames_exact")) ==
              (codec, container, True),
              "%s: codec %s in %s, every frame's end exact: %s" % (
                  name, r.get("codec"), r.get("container"), r.get("all_frames_exact")))
        probe = ffprobe(path)
        if probe is not None:
            want = [p.get("pts_time") for p in probe.get("packets", [])]
            timed = [(f["time"], float(w)) for f, w in zip(frames, want)
                     if f.get("time") is not None and w is not None]
            untimed = sum(1 for f in frames if f.get("time") is None)
            check(len(frames) == len(want) and timed and (untimed == 0 or not every_time) and
                  all(abs(a - b) < 0.002 for a, b in timed),
                  "%s: %d frames (ffprobe %d), %d without a time, times %s, ffprobe's %s" % (
                      name, len(frames), len(want), untimed, [a for a, _ in timed][:8],
                      [b for _, b in timed][:8]))
        code, md5, err = t.decode(["--md5", path])
        check(code == 0 and md5.count(b" frame ") == len(frames),
              "decode --md5 %s: exit %d, %d frames (%d parsed): %s" % (
                  name, code, md5.count(b" frame "), len(frames), err.strip()))
        other = copied(t, path, plain)
        if other:
            _, want, _ = t.decode(["--md5", other])
            check(md5 == want, "%s: the decoder's pictures differ from those of its stream "
                               "copied as %s" % (name, plain))
        if container.startswith("MPEG-"):
            with open(path, "rb") as f:
                code, piped, err = t.decode(["--md5", "-"], stdin=f)
            check(code == 0 and piped == md5,
                  "%s on standard input: exit %d, pictures the same as from the file: %s (%s)" % (
                      name, code, piped == md5, err.strip()))


def check_size_change(t):
    # Two streams one after the other, 176x144 then 128x96: Y4M and raw
    # output stop at the change with exit 1, the frames before it written;
    # MD5 output takes every size; the inspector reports both.
    path = t.fixture("mpeg4_two_sizes.m4v")
    for muxer in ("y4m", "yuv"):
        target = t.out("sizes." + muxer)
        code, _, err = t.decode([path, "-o", target])
        data = open(target, "rb").read() if os.path.exists(target) else b""
        first = 176 * 144 * 3 // 2
        want = 3 * first if muxer == "yuv" else None
        got_frames = y4m_frames(data) if muxer == "y4m" else len(data)
        check(code == 1 and "176x144 to 128x96" in err and
              (got_frames == 3 if muxer == "y4m" else got_frames == want),
              "-o %s over a size change: exit %d, %s, %r" % (target, code, got_frames, err.strip()))
    code, out, err = t.decode([path, "--md5"])
    check(code == 0 and out.count(b" frame ") == 6,
          "--md5 over a size change: exit %d, %d frames" % (code, out.count(b" frame ")))
    code, out, err = t.inspect(["--json", path])
    report = json.loads(out) if code == 0 else {}
    check(report.get("sizes") == [[176, 144], [128, 96]],
          "inspect over a size change: exit %d, sizes %s" % (code, report.get("sizes")))


def check_full_output(t):
    # A write that fails (a full device) is exit 3 with the reason, for every
    # output kind, standard output included.
    if not os.path.exists("/dev/full"):
        return
    avi = t.fixture("h263_10fps.avi")
    for args in (["--md5"], ["--times"], ["--coefficients"], ["-o", "-"], ["-o", "/dev/full"]):
        with open("/dev/full", "wb") as full:
            p = subprocess.run(t.emulator + [t.decode_path, avi] + args, stdout=full,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        err = p.stderr.decode(errors="replace")
        check(p.returncode == 3 and "No space left" in err,
              "%s to a full device: exit %d, %r" % (" ".join(args), p.returncode, err.strip()))
    with open("/dev/full", "wb") as full:
        p = subprocess.run(t.emulator + [t.inspect_path, "--json", avi], stdout=full,
                           stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=TIMEOUT)
    check(p.returncode == 4, "inspect --json to a full device: exit %d" % p.returncode)


def peak_memory(cmd):
    """The peak resident size, in KiB, of cmd run to its end."""
    # AddressSanitizer's quarantine holds freed memory back, which would
    # count every allocation ever made.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0",
                                                 "thread_local_quarantine_size_kb=0"]))
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env)
    _, _, usage = os.wait4(p.pid, 0)
    return usage.ru_maxrss


def check_memory(t):
    # A stream 100 times as long costs the decoder no more memory (it once
    # kept a record of every frame: about 3 MiB more for 20,000 frames).
    if t.emulator:
        # The records are the same code on every target, and under qemu the
        # long stream's decode alone takes a quarter of this suite's time.
        print("note: under an emulator the memory check is left to the native configurations")
        return
    sizes = {}
    for frames in (200, 20000):
        path = t.out("long-%d.m4v" % frames)
        code, _, err = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=64x48:rate=25", "-frames:v", str(frames), "-c:v", "mpeg4",
                            "-q:v", "31", "-f", "m4v", path])
        if code != 0:
            print("note: no ffmpeg to make a long stream; the memory check is skipped")
            return
        # One thread: the records are what is measured, not the threads'
        # stacks and rings.
        sizes[frames] = peak_memory([t.decode_path, "-q", "--threads", "1", "--md5", path])
    check(sizes[20000] - sizes[200] < 1024,
          "the decoder's memory grows with the stream: %d KiB for 200 frames, %d KiB for 20000"
          % (sizes[200], sizes[20000]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--inspect", required=True)
    ap.add_argument("--decode", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    t = Tools(a)
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    code, out, _ = t.inspect(["--version"])
    if b"none (elementary streams only)" in out:
        print("skipped: this build reads no containers")
        return 77
    for c in (check_frame_rates, check_streams, check_refused, check_output_kinds, check_limits,
              check_help, check_png_frame, check_progress, check_json, check_memory,
              check_full_output, check_size_change, check_more_containers):
        c(t)
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
