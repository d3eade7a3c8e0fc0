// Inputs recognised by their first bytes and handed, as they are read, to
// the parser of their format.
#include "input/input.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "input/byte_source.h"
#include "input/container_input.h"
#include "input/stream_pieces.h"
#include "syntax/bit_source.h"
#include "syntax/parsers.h"

namespace inspect {

namespace {

constexpr std::size_t kProbeBytes = 4096;

enum class Format { Unknown, Mpeg4Visual, H263, Container, Refused };

struct Detected {
    Format format = Format::Unknown;
    std::string name;     // of a container or a refused format
    std::string message;  // why it is refused
};

const char *const kScope = "this tool reads MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3";

Detected refused(std::string name, const std::string &what)
{
    Detected d;
    d.format = Format::Refused;
    d.message = what + " is not supported: " + kScope;
    d.name = std::move(name);
    return d;
}

// The index of the first start code prefix 0x000001 at or after from, or
// d.size().
std::size_t nextPrefix(std::span<const uint8_t> d, std::size_t from)
{
    for (std::size_t i = from; i + 3 <= d.size(); ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            return i;
    }
    return d.size();
}

// 0x000001B3 opens both an MPEG-4 group of VOPs and an MPEG-1/MPEG-2
// sequence header. A group of VOPs header is 3 bytes long, so the next
// start code follows at byte 7; a sequence header is at least 8 bytes
// long, with its marker bit after the bit rate, and in MPEG-2 the sequence
// extension (0x000001B5, identifier 1) follows it.
Detected detectB3(std::span<const uint8_t> d)
{
    const std::size_t next = nextPrefix(d, 4);
    if (next == 7 || d.size() < 12)
        return {Format::Mpeg4Visual, {}, {}};
    const bool marker = (d[10] & 0x20) != 0;  // bit 50 of the header's fields
    const int aspect = d[7] >> 4, rate = d[7] & 15;
    if (!marker || aspect == 0 || rate == 0 || rate > 8)
        return {Format::Mpeg4Visual, {}, {}};
    const bool mpeg2 = next + 4 < d.size() && d[next + 3] == 0xB5 && (d[next + 4] >> 4) == 1;
    const char *name = mpeg2 ? "MPEG-2 video" : "MPEG-1 video";
    return refused(name, std::string("the input is an ") + name +
                             " elementary stream (sequence header 0x000001B3), which");
}

// An ISO media (MP4, 3GP, MOV) file opens with a box whose 32-bit size can
// look like a start code: its type comes next.
bool isoBox(std::span<const uint8_t> d)
{
    static const char *const kTypes[] = {"ftyp", "moov", "mdat", "wide", "free", "skip"};
    return d.size() >= 8 && std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char *t) {
               return std::memcmp(d.data() + 4, t, 4) == 0;
           });
}

Detected detect(std::span<const uint8_t> d)
{
    if (d.size() >= 4 && d[0] == 0 && d[1] == 0 && !isoBox(d)) {
        // H.263's picture start code: 0000 0000 0000 0000 1000 00.
        if ((d[2] & 0xFC) == 0x80)
            return {Format::H263, {}, {}};
        if (d[2] == 1) {
            const uint8_t code = d[3];
            if (code == 0xB3)
                return detectB3(d);
            if (code <= 0x2F || (code >= 0xB0 && code <= 0xB6))
                return {Format::Mpeg4Visual, {}, {}};
            if (code == 0xBA)
                return refused(
                    "MPEG program stream",
                    "the input is an MPEG program stream (MPEG-1/MPEG-2 systems), which");
        }
    }
    // H.264 in Annex B form opens with a start code (often 4 bytes) and a
    // sequence parameter set or an access unit delimiter.
    std::size_t z = 0;
    while (z < d.size() && z < 3 && d[z] == 0)
        ++z;
    if (z >= 2 && z + 1 < d.size() && d[z] == 1) {
        const uint8_t nal = d[z + 1];
        if ((nal & 0x80) == 0 && ((nal & 0x1F) == 7 || nal == 0x09))
            return refused("H.264", "the input is an H.264 elementary stream, which");
    }
    if (d.size() > 376 && d[0] == 0x47 && d[188] == 0x47 && d[376] == 0x47)
        return refused("MPEG transport stream", "the input is an MPEG transport stream, which");
    const std::string container = probeContainer(d);
    if (!container.empty())
        return {Format::Container, container, {}};
    if (!containersSupported()) {
        // What this build would have read through libavformat.
        const bool riff = d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0;
        const bool ftyp = d.size() >= 8 && std::memcmp(d.data() + 4, "ftyp", 4) == 0;
        const bool ebml =
            d.size() >= 4 && d[0] == 0x1A && d[1] == 0x45 && d[2] == 0xDF && d[3] == 0xA3;
        const bool asf =
            d.size() >= 4 && d[0] == 0x30 && d[1] == 0x26 && d[2] == 0xB2 && d[3] == 0x75;
        if (riff || ftyp || ebml || asf)
            return refused("container", "the input is a container file (AVI, MP4, Matroska or "
                                        "ASF), and this build, without libavformat, reads "
                                        "elementary streams only; a container");
    }
    return {};
}

void parseElementary(BufferedInput &in, Format format, const InputOptions &options,
                     StreamReport &report, SyntaxSink &sink)
{
    RingFeed feed(options.ringBytes);
    PieceReader pieces(in,
                       format == Format::H263 ? PictureCode::H263Picture : PictureCode::Mpeg4Vop);
    Mpeg4VisualParser mpeg4;
    H263Parser h263;
    if (format == Format::Mpeg4Visual)
        report.format = "MPEG-4 Visual";
    int64_t end = 0;
    Piece piece;
    while (pieces.next(piece)) {
        const int64_t base = piece.offset * 8;
        end = piece.offset + static_cast<int64_t>(piece.data.size());
        if (piece.cutAtLimit)
            report.error(static_cast<int>(report.frames.size()), end * 8,
                         "no picture start code within " +
                             std::to_string(PieceReader::kMaxPieceBytes >> 20) +
                             " MiB: the stream is cut there");
        try {
            if (format == Format::H263)
                h263.parse(piece.data, base, feed, report, sink);
            else
                mpeg4.parse(piece.data, base, feed, report, sink);
        } catch (const ParseError &e) {
            report.error(static_cast<int>(report.frames.size()), base, e.what());
        }
    }
    if (!pieces.readError().empty()) {
        report.error(-1, end * 8, pieces.readError());
        report.unreadable = true;
    }
    if (format == Format::Mpeg4Visual && !mpeg4.sawLayer() && report.errorCount == 0)
        report.error(-1, end * 8, "no video object layer header");
}

void parseInput(ByteSource &source, SourceKind kind, const InputOptions &options,
                StreamReport &report, SyntaxSink &sink)
{
    BufferedInput in(source);
    const std::span<const uint8_t> head = in.peek(kProbeBytes);
    if (head.empty()) {
        if (!source.error().empty()) {
            report.error(-1, 0, source.error());
            report.unreadable = true;
        } else if (kind == SourceKind::RegularFile) {
            report.error(-1, 0, "empty file");
        } else {
            report.error(-1, 0,
                         kind == SourceKind::StandardInput ? "standard input gives no data"
                         : kind == SourceKind::Pipe        ? "the pipe gives no data"
                                                           : "the device gives no data");
            report.unreadable = true;
        }
        return;
    }
    const Detected d = detect(head);
    try {
        switch (d.format) {
        case Format::Mpeg4Visual:
        case Format::H263:
            parseElementary(in, d.format, options, report, sink);
            break;
        case Format::Container:
            parseContainer(in, d.name, options, report, sink);
            break;
        case Format::Refused:
            report.format = d.name;
            report.error(-1, 0, d.message);
            break;
        case Format::Unknown:
            report.error(-1, 0,
                         containersSupported()
                             ? "unknown format (not an MPEG-4 Visual or H.263 elementary "
                               "stream, nor an AVI, MP4, 3GP, MOV, Matroska or ASF file)"
                             : "unknown format (not an MPEG-4 Visual or H.263 elementary "
                               "stream)");
            break;
        }
    } catch (const ParseError &e) {
        report.error(-1, 0, e.what());
    }
    if (report.errorCount == 0 && report.frames.empty())
        report.error(-1, 0, "no frames found");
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
    MemorySource source(data);
    parseInput(source, SourceKind::RegularFile, options, report, sink);
}

bool parseFile(const std::string &path, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink)
{
    report.file = path;
    OpenedSource opened = openSource(path);
    if (!opened.source) {
        report.error(-1, 0, opened.why);
        report.unreadable = true;
        return false;
    }
    parseInput(*opened.source, opened.kind, options, report, sink);
    return !report.unreadable;
}

}  // namespace inspect
