// libFuzzer target: the tools' stream parsers (tools/parse)
// over arbitrary input. A ParseError is the parsers' answer to a bad stream;
// anything else (a crash, a sanitizer report, another exception) is a
// finding.
//
// Input: the first byte chooses the path and the size of the ring that
// feeds the bit reader; the rest is the stream. Paths: the MPEG-4 Visual or
// the H.263 parser over the whole stream, or the front end as the tools run
// it (format detection, elementary streams cut into pictures, containers
// split by libavformat reading from memory through the tool's own I/O).
#include "report/report.h"
#include "syntax/bit_source.h"
#include "syntax/parsers.h"
#include "syntax/ring_feed.h"
#include "syntax/stream_parse.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const std::span<const uint8_t> stream(data + 1, size - 1);
    static constexpr size_t kRings[4] = {inspect::RingFeed::kMinRingBytes, 100, 1024,
                                         inspect::RingFeed::kDefaultRingBytes};
    const size_t ring = kRings[(choice >> 2) & 3];
    inspect::RingFeed feed(ring);
    inspect::StreamReport report;
    try {
        switch (choice & 3) {
        case 0:
        case 3:
            inspect::parseMpeg4Visual(stream, feed, report, inspect::nullSink());
            break;
        case 1:
            inspect::parseH263(stream, feed, report, inspect::nullSink());
            break;
        case 2: {
            inspect::InputOptions options;
            options.ringBytes = ring;
            inspect::parseData(stream, options, report, inspect::nullSink());
            break;
        }
        }
    } catch (const inspect::ParseError &) {
        // A bad stream, reported as such.
    }
    std::ostringstream out;
    inspect::printSummary(out, report, true);
    inspect::printJson(out, report, true);
    return 0;
}
