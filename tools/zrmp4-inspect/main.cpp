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

#include "bit_source.h"
#include "parsers.h"
#include "report.h"
#include "ring_feed.h"
#include "sample.h"

namespace {

using namespace inspect;

constexpr std::size_t kMaxFileBytes = 64u << 20;  // bit positions stay within 32 bits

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

enum class Format { Unknown, Mpeg4Visual, H263, Avi };

Format detect(std::span<const uint8_t> d)
{
    if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 &&
        std::memcmp(d.data() + 8, "AVI ", 4) == 0)
        return Format::Avi;
    if (d.size() >= 4 && d[0] == 0 && d[1] == 0) {
        // H.263's picture start code: 0000 0000 0000 0000 1000 00.
        if ((d[2] & 0xFC) == 0x80)
            return Format::H263;
        if (d[2] == 1 && (d[3] <= 0x2F || (d[3] >= 0xB0 && d[3] <= 0xB6)))
            return Format::Mpeg4Visual;
    }
    return Format::Unknown;
}

bool readFile(const std::string &path, std::vector<uint8_t> &out, std::string &why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        why = "cannot read (not a regular file?)";
        return false;
    }
    if (static_cast<std::size_t>(size) > kMaxFileBytes) {
        why = "larger than 64 MiB";
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char *>(out.data()), size)) {
        why = "read error";
        return false;
    }
    return true;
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
    std::vector<uint8_t> bytes;
    std::span<const uint8_t> data;
    if (path.empty()) {
        report.file = std::string(sampleName()) + " (built-in sample)";
        data = sampleStream();
    } else {
        report.file = path;
        std::string why;
        if (readFile(path, bytes, why))
            data = bytes;
        else
            report.error(-1, 0, why);
    }

    RingFeed feed(ring);
    if (!report.errors.empty()) {
        // Nothing to parse.
    } else if (data.empty()) {
        report.error(-1, 0, "empty file");
    } else {
        try {
            switch (detect(data)) {
            case Format::Mpeg4Visual:
                parseMpeg4Visual(data, feed, report);
                break;
            case Format::H263:
                parseH263(data, feed, report);
                break;
            case Format::Avi:
                parseAvi(data, feed, report);
                break;
            case Format::Unknown:
                report.error(-1, 0,
                             "unknown format (not an MPEG-4 Visual or H.263 elementary stream, "
                             "nor an AVI file)");
                break;
            }
        } catch (const ParseError &e) {
            report.error(-1, 0, e.what());
        }
    }
    if (report.errors.empty() && report.frames.empty())
        report.error(-1, 0, "no frames found");

    printErrors(std::cerr, report);
    if (json)
        printJson(std::cout, report, frames);
    else
        printSummary(std::cout, report, frames);
    return report.ok() ? 0 : 1;
}
