// SPDX-License-Identifier: BSD-2-Clause
// zrmp4-decode's options and help.
#include "cli/decode_options.h"

namespace cli {

namespace {

enum Id {
    kOutput,
    kMuxer,
    kMd5,
    kTimes,
    kLimit,
    kStream,
    kPng,
    kPngFrame,
    kOverlay,
    kCoefficients,
    kStrict,
    kThreads,
    kQuiet,
    kVersion,
    kHelp,
};

constexpr OptionSpec kOptions[] = {
    {.id = kOutput,
     .name = "-o",
     .help = "write the pictures to FILE, made at the first picture:\n"
             ".y4m as YUV4MPEG2; .yuv, .i420 or .raw (in any case) as\n"
             "raw I420; - on standard output, in YUV4MPEG2 unless\n"
             "--muxer yuv",
     .takes = Takes::kText,
     .valueName = "FILE"},
    {.id = kMuxer,
     .name = "--muxer",
     .help = "with -o: YUV4MPEG2 (y4m) or raw I420 (yuv), whatever\n"
             "FILE's name",
     .takes = Takes::kText,
     .valueName = "y4m|yuv",
     .choices = "y4m|yuv"},
    {.id = kMd5,
     .name = "--md5",
     .help = "print the MD5 of each frame and of the whole I420 output"},
    {.id = kTimes,
     .name = "--times",
     .help = "print each frame's display time in seconds (\"-\" when\n"
             "the stream gives none)"},
    {.id = kLimit,
     .name = "--limit",
     .help = "stop after N frames",
     .takes = Takes::kCount,
     .valueName = "N",
     .alias = "--frames"},
    {.id = kStream,
     .name = "--stream",
     .help = "decode the Nth video stream (from 0, as ffprobe's v:N);\n"
             "default: the first video stream of a codec the tool reads",
     .takes = Takes::kCount,
     .valueName = "N"},
    {.id = kPng,
     .name = "--png",
     .help = "write each frame as DIR/frame-NNNNN.png (DIR is made)",
     .takes = Takes::kText,
     .valueName = "DIR"},
    {.id = kPngFrame,
     .name = "--png-frame",
     .help = "with --png: only frame K (from 0); past the stream's end\n"
             "it is a fault of the input",
     .takes = Takes::kCount,
     .valueName = "K"},
    {.id = kOverlay,
     .name = "--overlay",
     .help = "with --png: draw each macroblock's type and motion vectors\n"
             "over the picture (below)"},
    {.id = kCoefficients,
     .name = "--coefficients",
     .help = "print each macroblock's coefficients on standard output,\n"
             "in the layout of FFmpeg's -debug dct_coeff"},
    {.id = kStrict,
     .name = "--strict",
     .help = "take no departure from the standard: a harmless one that\n"
             "other decoders take (and this one by default, see\n"
             "zrmp4-inspect's report) is a fault of the input"},
    {.id = kThreads,
     .name = "--threads",
     .help = "decode on N threads, up to 64 (MPEG-4 Visual's frames\n"
             "are decoded on all of them, each as far as the rows of\n"
             "its references allow), the output the same for any N;\n"
             "0, the default: as many as the CPUs the tool may use,\n"
             "at most 16",
     .takes = Takes::kCount,
     .valueName = "N",
     .max = 64},
    {.id = kQuiet,
     .name = "--quiet",
     .help = "no progress line (frames, frames per second and the share\n"
             "of the input read, on standard error when it is a terminal)",
     .alias = "-q"},
    {.id = kVersion,
     .name = "--version",
     .help = "the version, the libavformat that reads containers and\n"
             "whether PNGs can be written"},
    {.id = kHelp, .name = "--help", .help = "this text", .alias = "-h"},
};

const ToolSpec kTool = {
    .program = "zrmp4-decode",
    .input = "INPUT",
    .about = "Decodes a video stream to pictures through libzrmpeg4base: MPEG-4 Visual,\n"
             "H.263 or Microsoft MPEG-4 v3, in a container libavformat reads (MP4, 3GP, MOV,\n"
             "Matroska, ASF, AVI, MPEG-TS, MPEG-PS, NUT, ...) or an elementary stream\n"
             "(.m4v, .cmp, .263).\n"
             "INPUT - reads standard input (MP4, MOV and 3GP need a file: their demuxer\n"
             "seeks); without INPUT the tool decodes its built-in sample stream.\n",
    .options = kOptions,
    .after = "The overlay outlines each macroblock in the colour of its type, the type's\n"
             "letter in its top-left corner:\n"
             "  I intra          P inter            4 four vectors (one per 8x8 block)\n"
             "  S skipped        G global motion    D direct (B-frames)\n"
             "  F forward        B backward         X interpolated (forward and backward)\n"
             "and draws each motion vector as a white line, in whole samples, from the\n"
             "centre of the block it moves (the macroblock, or with four vectors each 8x8\n"
             "block) to where it points, with a dot of the type's colour at the centre.\n"
             "After a defect inside a picture the decoder conceals what was lost and\n"
             "writes the picture; each concealed run of macroblocks is listed on standard\n"
             "error.\n"
             "Exit status: 0 decoded (departures taken); 1 the input is faulty or something\n"
             "was concealed (with --strict, a departure is a fault too: the frames before\n"
             "it are written) or --png-frame is past its end; 2 usage; 3 a file could not\n"
             "be read or written.\n",
};

}  // namespace

const ToolSpec &decodeTool() { return kTool; }

bool parseDecodeArguments(int argc, const char *const *argv, DecodeSettings &s, std::string &why)
{
    CommandLine line;
    if (!parseCommandLine(kTool, argc, argv, line, why))
        return false;
    auto text = [&](int id, std::string &to) {
        if (const GivenOption *o = line.last(id))
            to = o->value;
    };
    auto count = [&](int id, int64_t &to) {
        if (const GivenOption *o = line.last(id))
            to = o->number;
    };
    s.input = line.input;
    text(kOutput, s.output);
    text(kMuxer, s.muxer);
    text(kPng, s.pngDir);
    count(kLimit, s.limit);
    count(kStream, s.stream);
    count(kPngFrame, s.pngFrame);
    count(kThreads, s.threads);
    s.md5 = line.has(kMd5);
    s.times = line.has(kTimes);
    s.overlay = line.has(kOverlay);
    s.coefficients = line.has(kCoefficients);
    s.strict = line.has(kStrict);
    s.quiet = line.has(kQuiet);
    s.help = line.has(kHelp);
    s.version = line.has(kVersion);
    if (s.help || s.version)
        return true;
    if ((line.has(kOutput) && s.output.empty()) || (line.has(kPng) && s.pngDir.empty())) {
        why = line.has(kOutput) && s.output.empty() ? "-o needs a file name, not ''"
                                                    : "--png needs a directory name, not ''";
        return false;
    }
    if (s.output == "-" && (s.md5 || s.coefficients || s.times)) {
        why = "-o - writes the pictures on standard output: --md5, --times and --coefficients "
              "need it";
        return false;
    }
    if ((line.has(kPngFrame) || s.overlay) && !line.has(kPng)) {
        why = "--png-frame and --overlay draw PNGs: they need --png DIR";
        return false;
    }
    if (line.has(kMuxer) && !line.has(kOutput)) {
        why = "--muxer chooses the kind of -o: it needs -o FILE";
        return false;
    }
    return true;
}

}  // namespace cli
