// SPDX-License-Identifier: BSD-2-Clause
// The writers of decoded pictures behind one interface: YUV4MPEG2, raw
// I420, MD5 lines and PNGs, each opened at the stream's first picture, fed
// every picture in display order and closed at the end, every call giving
// its failure back as a result.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "reconstruction/decoded.h"

namespace decode {

// What a writer's call came to: ok, or a fault and the message that says it
// ("out.y4m: No space left on device"), to be printed after the program's
// name. Each fault is one of the tool's exit statuses.
struct [[nodiscard]] OutputStatus {
    enum Fault {
        kOk,
        kUsage,   // the options ask for no writer there is: exit 2
        kFile,    // a file or directory cannot be created or written: exit 3
        kStream,  // the stream did not give what was asked of it (a frame): exit 1
    };
    Fault fault = kOk;
    std::string message;

    bool ok() const { return fault == kOk; }
};

// Where a format places the chroma samples against the luma ones: MPEG-4
// Visual between two luma columns (YUV4MPEG2's "420mpeg2"), H.263 and
// Microsoft MPEG-4 in the middle of four luma samples ("420jpeg").
enum class ChromaSiting { kMpeg2, kJpeg };

// The siting of a format, named as the parsers name it ("MPEG-4 Visual",
// "H.263", "H.263+", ...).
ChromaSiting chromaSitingOf(std::string_view format);

// What a writer is told of the stream when it opens, besides the first
// picture and its FrameInfo.
struct StreamDescription {
    ChromaSiting chroma = ChromaSiting::kJpeg;
};

class Muxer {
public:
    virtual ~Muxer() = default;
    // The kind, as --muxer names it: "y4m", "yuv"; "md5" and "png" for the
    // writers that --md5 and --png make.
    virtual const char *name() const = 0;
    // At the stream's first picture, before it is written: creates the file
    // and writes what precedes the pictures (a header of the first
    // picture's size and info). Nothing exists before: a run that decodes
    // nothing leaves no file behind.
    virtual OutputStatus open(const Picture &first, const FrameInfo &info,
                              const StreamDescription &stream) = 0;
    // One picture, after open, in display order.
    virtual OutputStatus write(const Picture &pic, const FrameInfo &info) = 0;
    // At the end, opened or not: writes what follows the pictures, then
    // flushes and closes the file. A write that failed unnoticed before (a
    // full disk found at the flush) fails here; the writer may not be used
    // after.
    virtual OutputStatus close() = 0;
};

// The writer of -o NAME [--muxer KIND]: KIND when it is given ("y4m" or
// "yuv"), else NAME's extension in any case (.y4m YUV4MPEG2; .yuv, .i420,
// .raw raw I420). NAME "-" is standardOutput; it and a NAME that is a
// device or a pipe ("/dev/stdout", a FIFO), whose name says no kind, are
// YUV4MPEG2 unless KIND is "yuv". Returns null with why set: kUsage for an
// unknown KIND or extension (the message names the kinds), kFile when NAME
// could not be created or written (its directory is missing or not
// writable, or NAME is a directory or a file that is not writable). The
// file is created at the first picture: until then NAME is left as it was.
std::unique_ptr<Muxer> makeMuxer(const std::string &name, std::string_view kind, OutputStatus &why,
                                 std::FILE *standardOutput = stdout);

// --md5 on out (named as outName in messages): "MD5  frame N" for each
// picture (N from 0), and at close "MD5  total", the MD5 of all of them
// together as raw I420 (printed when no picture came too). The digits are
// lower case, two spaces before the words.
std::unique_ptr<Muxer> makeMd5Muxer(std::FILE *out = stdout,
                                    std::string outName = "standard output");

// --png DIR: each picture, or with onlyFrame >= 0 that one (from 0), as
// DIR/frame-NNNNN.png in 8-bit RGB, with overlay the macroblocks' types
// and vectors drawn over it (output/overlay.h). DIR is made, if it is
// missing, with the first PNG. Returns null with why set: kFile when DIR
// could not be made or written, kUsage when the tool was built without
// libpng ("built without libpng ..."). Its close fails with kStream when
// onlyFrame was never written: the stream ended before it.
// "SECONDS  frame N" for each picture, its display time ("-" when the
// stream gives none), in display order.
std::unique_ptr<Muxer> makeTimesMuxer(std::FILE *out = stdout,
                                      std::string outName = "standard output");

std::unique_ptr<Muxer> makePngMuxer(const std::string &dir, long onlyFrame, bool overlay,
                                    OutputStatus &why);

// The libpng the PNGs are written with, or "none".
std::string pngLibrary();

}  // namespace decode
