// Inputs recognised by their first bytes and handed to the parser of their
// format.
#include "input.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "bit_source.h"
#include "parsers.h"

namespace inspect {

namespace {

// Loads a whole file into memory, picks a parser from its first bytes and turns failures into
// entries of the report. parseFile fills a byte vector through readFile and hands it to parseData,
// which builds one RingFeed for the run and passes it with the report and the sink to the chosen
// parser. A ParseError that leaves a parser is caught there and recorded with frame index -1.
constexpr std::size_t kMaxFileBytes = 64u << 20;  // bit positions stay within 32 bits

enum class Format { Unknown, Mpeg4Visual, H263, Avi };

Format detect(std::span<const uint8_t> d)
{
    if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 &&
        std::memcmp(d.data() + 8, "AVI ", 4) == 0)
        return Format::Avi;
    // The mask drops the low two bits of the third byte, which lie past the 22-bit code: 00 00 82
    // is taken as H.263 just as 00 00 80 is.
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
    // tellg gives -1 on failure. Cast to size_t first, that would become a huge number and be
    // reported as too large.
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
    // An empty file skips the read and still succeeds; parseData then reports it as empty.
    if (size > 0 && !in.read(reinterpret_cast<char *>(out.data()), size)) {
        why = "read error";
        return false;
    }
    return true;
}

}  // namespace

SyntaxSink &nullSink()
{
    static SyntaxSink sink;
    return sink;
}

void parseData(std::span<const uint8_t> data, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink)
{
    RingFeed feed(options.ringBytes);
    if (data.empty()) {
        report.error(-1, 0, "empty file");
        return;
    }
    try {
        switch (detect(data)) {
        case Format::Mpeg4Visual:
            parseMpeg4Visual(data, feed, report, sink);
            break;
        case Format::H263:
            parseH263(data, feed, report, sink);
            break;
        case Format::Avi:
            parseAvi(data, feed, report, sink);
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
    // A parser may return quietly without a single frame; this keeps such an input from passing as
    // good, without adding to an error already reported.
    if (report.errors.empty() && report.frames.empty())
        report.error(-1, 0, "no frames found");
}

bool parseFile(const std::string &path, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink)
{
    report.file = path;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readFile(path, bytes, why)) {
        report.error(-1, 0, why);
        return false;
    }
    parseData(bytes, options, report, sink);
    return true;
}

}  // namespace inspect
