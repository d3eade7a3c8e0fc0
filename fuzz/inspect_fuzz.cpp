// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the tools' stream parsers (tools/syntax) and the report
// over arbitrary input. A parser answers a bad stream with errors in its
// results; anything else (a crash, a sanitizer report, an exception) is a
// finding.
//
// Input: the first byte chooses the path and the size of the ring that
// feeds the bit reader; the rest is the stream. Paths: the MPEG-4 Visual or
// the H.263 parser over the whole stream as one piece, or the front end as
// the tools run it (format detection, elementary streams cut into pictures,
// containers split by libavformat reading from memory through the tool's
// own I/O).
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include "report/report.h"
#include "report/report_observer.h"
#include "syntax/parser.h"
#include "syntax/ring_feed.h"
#include "syntax/stream_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    const std::span<const uint8_t> stream(data + 1, size - 1);
    static constexpr size_t kRings[4] = {inspect::RingFeed::kMinRingBytes, 100, 1024,
                                         inspect::RingFeed::kDefaultRingBytes};
    const size_t ring = kRings[(choice >> 2) & 3];
    inspect::StreamReport report;
    inspect::ReportObserver observer(report);
    if ((choice & 3) == 2) {
        inspect::InputOptions options;
        options.ringBytes = ring;
        inspect::parseData(stream, options, observer, inspect::nullSink());
    } else {
        input::StreamInfo info;
        info.codec = (choice & 3) == 1 ? input::Codec::H263 : input::Codec::Mpeg4Visual;
        inspect::ParserOptions options;
        options.ringBytes = ring;
        inspect::MadeParser made =
            inspect::makeParser(info, options, observer, inspect::nullSink());
        inspect::passErrors(observer, made.result);
        input::Piece piece;
        piece.data = stream;
        inspect::passErrors(observer, made.parser->parse(piece));
        inspect::passErrors(observer, made.parser->finish(static_cast<int64_t>(stream.size()) * 8));
    }
    std::ostringstream out;
    inspect::printSummary(out, report, true);
    inspect::printJson(out, report, true);
    return 0;
}
