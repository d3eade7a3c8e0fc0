// SPDX-License-Identifier: BSD-2-Clause
// The syntax room's front door: one parser for a stream, made from the
// codec the input names, fed the stream's pieces in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/demuxer.h"
#include "report/report.h"
#include "syntax/bit_source.h"
#include "syntax/syntax_sink.h"

namespace inspect {

struct ParserOptions {
    std::size_t ringBytes = 4096;  // the ring that feeds the bit reader
    TraceTarget trace;             // every syntax element read, when it names a trace
};

class StreamParser {
public:
    virtual ~StreamParser() = default;
    // Parses one piece: its frames and faults go to the report, the values
    // read to the sink.
    virtual void parse(const input::Piece &piece) = 0;
    // At the end of the input; endBit: where the last piece ended.
    virtual void finish(int64_t endBit) = 0;
    // The stream cannot be parsed at all (reported): its pieces need not be
    // read.
    virtual bool refused() const { return false; }
};

// The parser of the stream's codec. Its header data (extradata) is parsed
// here.
std::unique_ptr<StreamParser> makeParser(const input::StreamInfo &stream,
                                         const ParserOptions &options, StreamReport &report,
                                         SyntaxSink &sink);

}  // namespace inspect
