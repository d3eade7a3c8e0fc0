// SPDX-License-Identifier: BSD-2-Clause
// The syntax room's front door: one parser for a stream, made from the
// codec the input names, fed the stream's pieces in order. Its records go
// to an observer (the stream's facts, each frame, each format's values) and
// to a consumer (the values); what it finds wrong comes back from each call
// as a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/demuxer.h"
#include "syntax/bit_source.h"
#include "syntax/stream_records.h"
#include "syntax/syntax_sink.h"

namespace inspect {

namespace mpeg4 {
class VopHandoff;
}

struct ParserOptions {
    std::size_t ringBytes = 4096;  // the ring that feeds the bit reader
    TraceTarget trace;             // every syntax element read, when it names a trace
    // After a fault inside a picture, go on from the picture's next point of
    // resynchronisation (a video packet, GOB or slice header) and end the
    // picture as if it were whole, so that a decoder can conceal what was
    // lost; the fault is reported as without. The decoder's choice: the
    // inspector reports a picture's first fault and goes on at the next
    // picture.
    bool resync = false;
    bool strict = false;  // a departure (syntax/departures.h) is a fault
    // MPEG-4 Visual: where coded VOPs are offered once their header is
    // read, to be parsed elsewhere (syntax/mpeg4_detached.h); none: here.
    mpeg4::VopHandoff *vops = nullptr;
};

class StreamParser {
public:
    virtual ~StreamParser() = default;
    // Parses one piece: its frames and values go to the observer and the
    // consumer; the faults found in it come back.
    virtual ParseResult parse(const input::Piece &piece) = 0;
    // At the end of the input; endBit: where the last piece ended. A stream
    // that lacked its headers is a fault here unless the parser found
    // another before.
    virtual ParseResult finish(int64_t endBit) = 0;
    // The frames parsed so far.
    virtual int frames() const = 0;
};

struct MadeParser {
    std::unique_ptr<StreamParser> parser;  // null: the stream cannot be parsed at all
    // Why it cannot; otherwise the faults of its header data (extradata),
    // which is parsed here.
    ParseResult result;
};

// The parser of the stream's codec. observer and consumer must outlive it.
MadeParser makeParser(const input::StreamInfo &stream, const ParserOptions &options,
                      StreamObserver &observer, SyntaxSink &consumer);

}  // namespace inspect
