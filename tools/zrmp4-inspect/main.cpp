// zrmp4-inspect: parses MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3 (AVI)
// streams to the last bit through libzrmpeg4base and reports what they hold.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "input.h"
#include "report.h"
#include "ring_feed.h"
#include "sample.h"

namespace {

using namespace inspect;

void usage(std::ostream &os)
{
    os << "usage: zrmp4-inspect [--json] [--frames] [--ring BYTES] [FILE]\n"
          "Parses an MPEG-4 Visual (.m4v, .cmp) or H.263 (.263) stream, or an AVI file\n"
          "of Microsoft MPEG-4 v3 or MPEG-4 Visual video, to the last bit and reports\n"
          "what it holds. Without FILE it inspects the built-in sample stream.\n"
          "  --json         one JSON document instead of the summary\n"
          "  --frames       a line (or JSON record) per frame\n"
          "  --ring BYTES   size of the ring buffer that feeds the bit reader\n"
          "                 (default 4096, at least 64)\n"
          "Exit status: 0 when every frame parsed exactly to its end, 1 otherwise.\n";
}

}  // namespace

int main(int argc, char **argv)
{
    bool json = false, frames = false;
    std::size_t ring = RingFeed::kDefaultRingBytes;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--frames") {
            frames = true;
        } else if (a == "--ring" && i + 1 < argc) {
            char *end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || v < RingFeed::kMinRingBytes || v > (1u << 24)) {
                std::cerr << "zrmp4-inspect: --ring needs a size from 64 to 16777216 bytes\n";
                return 2;
            }
            ring = v;
        } else if (a == "-h" || a == "--help") {
            usage(std::cout);
            return 0;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::cerr << "zrmp4-inspect: unknown option " << a << "\n";
            usage(std::cerr);
            return 2;
        } else if (path.empty()) {
            path = a;
        } else {
            std::cerr << "zrmp4-inspect: more than one file given\n";
            return 2;
        }
    }

    StreamReport report;
    InputOptions options;
    options.ringBytes = ring;
    if (path.empty()) {
        report.file = std::string(sampleName()) + " (built-in sample)";
        parseData(sampleStream(), options, report, nullSink());
    } else {
        parseFile(path, options, report, nullSink());
    }

    printErrors(std::cerr, report);
    if (json)
        printJson(std::cout, report, frames);
    else
        printSummary(std::cout, report, frames);
    return report.ok() ? 0 : 1;
}
