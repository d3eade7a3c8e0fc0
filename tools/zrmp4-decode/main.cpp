// zrmp4-decode: decodes MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3 streams
// to pictures through libzrmpeg4base.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "input/demuxer.h"
#include "output/coefficient_log.h"
#include "output/frame_writers.h"
#include "output/png_writer.h"
#include "reconstruction/decoder.h"
#include "sample/sample.h"
#include "syntax/stream_parse.h"
#include "zrmpeg4base.h"

namespace {

using namespace decode;

constexpr int kExitBadInput = 1, kExitUsage = 2, kExitUnreadable = 3;

const char kUsage[] =
    "usage: zrmp4-decode [options] [INPUT]\n"
    "Decodes an MPEG-4 Visual (.m4v, .cmp), H.263 (.263) or AVI file; without INPUT,\n"
    "the built-in sample.\n"
    "  -o FILE          write the pictures: FILE.y4m as YUV4MPEG2, any other name\n"
    "                   as raw I420 (\"-\": raw I420 on stdout)\n"
    "  --md5            print the MD5 of each frame and of the whole I420 output\n"
    "  --frames N       stop after N frames\n"
    "  --png DIR        write each frame as DIR/frame-NNNNN.png\n"
    "  --png-frame K    with --png: only frame K (from 0)\n"
    "  --overlay        with --png: draw each macroblock's type and motion vectors\n"
    "  --coefficients   print each macroblock's coefficients on stdout, in the layout\n"
    "                   of FFmpeg's -debug dct_coeff\n"
    "  -q, --quiet      no progress line on a terminal\n"
    "  --version        the version, the libavformat that reads containers and\n"
    "                   whether PNGs can be written\n"
    "  -h, --help       this text\n"
    "Exit status: 0 decoded, 1 the input is faulty (the frames before the fault\n"
    "are written), 2 usage, 3 a file could not be read or written.\n";

struct Options {
    std::string input;  // empty: the built-in sample
    std::string output;
    std::string pngDir;
    long frames = -1;
    long pngFrame = -1;
    bool md5 = false;
    bool overlay = false;
    bool coefficients = false;
    bool quiet = false;
};

[[noreturn]] void usage(const std::string &why)
{
    std::cerr << "zrmp4-decode: " << why << "\n" << kUsage;
    std::exit(kExitUsage);
}

long count(const char *name, const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0)
        usage(std::string(name) + " needs a count of 0 or more, not \"" + text + "\"");
    return v;
}

Options parseArgs(int argc, char **argv)
{
    Options o;
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--version") {
            std::cout << "zrmp4-decode " << ZRMPEG4BASE_VERSION_MAJOR << "."
                      << ZRMPEG4BASE_VERSION_MINOR << "." << ZRMPEG4BASE_VERSION_PATCH << "\n"
                      << "containers: " << input::containerLibrary() << "\n"
                      << "png: " << pngLibrary() << "\n";
            std::exit(0);
        } else if (a == "-o") {
            o.output = value();
        } else if (a == "--md5") {
            o.md5 = true;
        } else if (a == "--frames") {
            o.frames = count("--frames", value());
        } else if (a == "--png") {
            o.pngDir = value();
        } else if (a == "--png-frame") {
            o.pngFrame = count("--png-frame", value());
        } else if (a == "--overlay") {
            o.overlay = true;
        } else if (a == "--coefficients") {
            o.coefficients = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            usage("unknown option " + a);
        } else if (haveInput) {
            usage("more than one input: " + o.input + ", " + a);
        } else {
            o.input = a;
            haveInput = true;
        }
    }
    if (haveInput && o.input.empty())
        usage("an empty input name");
    if (o.output == "-" && (o.md5 || o.coefficients))
        usage("-o - writes the pictures on stdout: --md5 and --coefficients need it");
    if ((o.pngFrame >= 0 || o.overlay) && o.pngDir.empty())
        usage("--png-frame and --overlay draw PNGs: they need --png DIR");
    return o;
}

bool endsWith(const std::string &s, const char *tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// "zrmp4-decode: FILE: frame N, bit B (byte Y): message", one line each, as
// the inspector words them, and how many more there were.
void printErrors(const inspect::StreamReport &r)
{
    const std::string inspectPrefix = "zrmp4-inspect: ";
    for (const inspect::ErrorReport &e : r.errors) {
        std::string line = inspect::errorLine(r, e);
        if (line.rfind(inspectPrefix, 0) == 0)
            line.erase(0, inspectPrefix.size());
        std::cerr << "zrmp4-decode: " << line << "\n";
    }
    if (r.errorCount > static_cast<int64_t>(r.errors.size()))
        std::cerr << "zrmp4-decode: " << r.file << ": "
                  << r.errorCount - static_cast<int64_t>(r.errors.size()) << " more errors\n";
}

}  // namespace

int main(int argc, char **argv)
{
    const Options opt = parseArgs(argc, argv);

    inspect::StreamReport report;
    FrameFanout fanout;
    std::FILE *out = nullptr;
    std::unique_ptr<I420Writer> writer;
    if (!opt.output.empty()) {
        out = opt.output == "-" ? stdout : std::fopen(opt.output.c_str(), "wb");
        if (!out) {
            std::cerr << "zrmp4-decode: " << opt.output << ": " << std::strerror(errno) << "\n";
            return kExitUnreadable;
        }
        writer = std::make_unique<I420Writer>(out, endsWith(opt.output, ".y4m"), &report.format);
        fanout.add(writer.get());
    }
    std::unique_ptr<Md5Printer> md5;
    if (opt.md5) {
        md5 = std::make_unique<Md5Printer>(stdout);
        fanout.add(md5.get());
    }
    std::unique_ptr<PngOutput> png;
    if (!opt.pngDir.empty()) {
        std::string why;
        png = makePngWriter(opt.pngDir, opt.pngFrame, opt.overlay, why);
        if (!png) {
            std::cerr << "zrmp4-decode: --png: " << why << "\n";
            return why.rfind("built without", 0) == 0 ? kExitUsage : kExitUnreadable;
        }
        fanout.add(png.get());
    }
    if (!opt.quiet && isatty(STDERR_FILENO))
        fanout.setProgress(stderr);

    CoefficientLog log(stdout);
    DecoderOptions decoderOptions;
    if (opt.coefficients)
        decoderOptions.coefficients = &log;
    decoderOptions.wantMbs = opt.overlay;
    std::unique_ptr<input::Demuxer> in;
    if (opt.input.empty()) {
        report.file = std::string(inspect::sampleName()) + " (built-in sample)";
        in = input::openMemory(inspect::sampleStream(), input::Options{});
    } else {
        report.file = opt.input;
        in = input::openFile(opt.input, input::Options{});
    }
    StreamDecoder decode(decoderOptions, report, fanout, opt.frames);
    // --frames reached: the frames not read are no fault.
    const bool stopped = !inspect::drive(*in, report, decode);
    const bool readable = !report.unreadable;
    fanout.finish();
    if (md5)
        md5->finish();
    bool written = true;
    if (out) {
        written = std::fflush(out) == 0 && !std::ferror(out);
        if (out != stdout)
            written = std::fclose(out) == 0 && written;
    }
    printErrors(report);
    if (!readable)
        return kExitUnreadable;
    if (!written) {
        std::cerr << "zrmp4-decode: " << opt.output << ": write failed\n";
        return kExitUnreadable;
    }
    if (png && png->failed())
        return kExitUnreadable;
    return (stopped ? report.errors.empty() : report.ok()) ? 0 : kExitBadInput;
}
