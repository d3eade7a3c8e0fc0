// SPDX-License-Identifier: BSD-2-Clause
// zrmp4-inspect: parses MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3
// streams to the last bit through libzrmpeg4base and reports what they hold.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "input/demuxer.h"
#include "report/report.h"
#include "report/report_observer.h"
#include "report/trace_printer.h"
#include "sample/sample.h"
#include "syntax/bit_source.h"
#include "syntax/ring_feed.h"
#include "syntax/stream_parse.h"
#include "zrmpeg4base.h"

namespace {

using namespace inspect;

// Exit statuses.
constexpr int kExact = 0, kStreamDefect = 1, kUsage = 2, kUnreadable = 3, kWriteError = 4;

void usage(std::ostream &os)
{
    os << "usage: zrmp4-inspect [OPTIONS] [--] [FILE]\n"
          "Parses an MPEG-4 Visual (.m4v, .cmp) or H.263 (.263) elementary stream, or the\n"
          "first video stream of an MP4, 3GP, MOV, Matroska, ASF or AVI file (MPEG-4\n"
          "Visual, H.263 or Microsoft MPEG-4 v3, split by libavformat), to the last bit\n"
          "and reports what it holds. FILE - reads standard input (MP4, MOV and 3GP need\n"
          "a file: their demuxer seeks); without FILE the tool inspects its built-in\n"
          "sample stream. Inputs are read as they go, so their size is not limited.\n"
          "  --json           one JSON document instead of the summary; a file name\n"
          "                   that is not UTF-8 is given with each backslash doubled and\n"
          "                   each other byte as \\xNN, and \"file_escaped\": true\n"
          "  --frames         a line (or JSON record) per frame\n"
          "  --ring BYTES     size of the ring buffer that feeds the bit reader\n"
          "  --ring=BYTES     (default 4096, from 64 to 16777216)\n"
          "  --trace          every header syntax element as it is read, one a line:\n"
          "                   bit position, name, its bits and \"= value\" (in a container's\n"
          "                   codec header data, bits count from its first byte)\n"
          "  --trace=mb       the same with the macroblock layer's elements\n"
          "  --version        the version, and the libavformat that reads containers\n"
          "  -h, --help       this help\n"
          "  --               ends the options (a FILE that starts with -)\n"
          "Exit status: 0 every frame parsed exactly to its end; 1 a defect in the stream\n"
          "(or a format or codec that is not supported); 2 a usage error; 3 the input\n"
          "could not be read (missing, a directory, not a regular file, a read error, a\n"
          "device or pipe that gives no data); 4 the report could not be written.\n";
}

int usageError(const std::string &what)
{
    std::cerr << "zrmp4-inspect: " << what << "\n"
              << "Try 'zrmp4-inspect --help'.\n";
    return kUsage;
}

bool parseRing(const std::string &value, std::size_t &ring)
{
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
    if (!end || *end || v < RingFeed::kMinRingBytes || v > (1u << 24))
        return false;
    ring = static_cast<std::size_t>(v);
    return true;
}

// Standard output, checked: a failed write (a full disk, a closed pipe) is
// an error of the run.
bool flushed()
{
    std::cout.flush();
    return std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    bool json = false, frames = false, trace = false, traceMb = false, haveFile = false;
    std::size_t ring = RingFeed::kDefaultRingBytes;
    std::string path;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--json") {
            json = true;
        } else if (options && a == "--frames") {
            frames = true;
        } else if (options && (a == "--ring" || a.rfind("--ring=", 0) == 0)) {
            std::string value;
            if (a == "--ring") {
                if (i + 1 >= argc)
                    return usageError("--ring needs a value (a size in bytes)");
                value = argv[++i];
            } else {
                value = a.substr(7);
            }
            if (!parseRing(value, ring))
                return usageError("--ring needs a size from 64 to 16777216 bytes, not '" + value +
                                  "'");
        } else if (options && a == "--trace") {
            trace = true;
        } else if (options && a.rfind("--trace=", 0) == 0) {
            if (a != "--trace=mb")
                return usageError("--trace takes no value or =mb, not '" + a.substr(8) + "'");
            trace = traceMb = true;
        } else if (options && a == "--version") {
            std::cout << "zrmp4-inspect " << ZRMPEG4BASE_VERSION_MAJOR << "."
                      << ZRMPEG4BASE_VERSION_MINOR << "." << ZRMPEG4BASE_VERSION_PATCH << "\n"
                      << "containers: " << input::containerLibrary() << "\n";
            return flushed() ? kExact : kWriteError;
        } else if (options && (a == "-h" || a == "--help")) {
            usage(std::cout);
            return flushed() ? kExact : kWriteError;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else if (!haveFile) {
            if (a.empty())
                return usageError("the file name is empty");
            path = a;
            haveFile = true;
        } else {
            return usageError("more than one file given");
        }
    }
    if (trace && json)
        return usageError("--trace writes text lines; it does not go with --json");

    StreamReport report;
    InputOptions opts;
    opts.ringBytes = ring;
    report.file = haveFile ? path : std::string(sampleName()) + " (built-in sample)";
    report.onError = [](const StreamReport &r, const ErrorReport &e) {
        std::cerr << "zrmp4-inspect: " << errorLine(r, e) << "\n";
    };
    // Frames are printed as they are found and not kept, so a long stream
    // costs no more memory than a short one.
    bool firstFrame = true;
    report.frames.setListener(
        [&](const FrameReport &f) {
            if (!frames)
                return;
            if (json) {
                std::cout << (firstFrame ? "\n  " : ",\n  ") << frameJson(f);
            } else {
                std::cout << frameLine(f) << "\n";
            }
            firstFrame = false;
        },
        false);
    TracePrinter tracer(std::cout);
    if (trace)
        opts.trace = TraceTarget{&tracer, traceMb};
    if (json && frames)
        std::cout << "{\"frame_list\": [";
    ReportObserver observer(report);
    if (haveFile)
        parseFile(path, opts, observer, nullSink());
    else
        parseData(sampleStream(), opts, observer, nullSink());

    if (json) {
        if (frames)
            std::cout << "],\n ";
        else
            std::cout << "{";
        printJsonFields(std::cout, report);
        std::cout << "}\n";
    } else {
        printSummary(std::cout, report, false);
    }
    if (!flushed()) {
        std::cerr << "zrmp4-inspect: cannot write the report to standard output\n";
        return kWriteError;
    }
    if (report.unreadable)
        return kUnreadable;
    return report.ok() ? kExact : kStreamDefect;
}
