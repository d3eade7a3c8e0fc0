// SPDX-License-Identifier: BSD-2-Clause
// A whole input parsed: the input room's events through the parser of the
// stream's codec into a report and a sink. What the inspector does, and the
// tests and fuzz targets of the parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "input/demuxer.h"
#include "report/report.h"
#include "syntax/syntax_sink.h"

namespace inspect {

struct InputOptions {
    std::size_t ringBytes = 4096;  // the ring that feeds the bit reader
    int stream = -1;               // the video stream; -1: the first the tools read
};

// What takes a stream's pieces from drive().
class StreamConsumer {
public:
    virtual ~StreamConsumer() = default;
    // The stream whose pieces follow; false when it is refused (reported).
    virtual bool start(const input::StreamInfo &stream) = 0;
    // One piece; false to stop reading (what was read is no fault).
    virtual bool piece(const input::Piece &piece) = 0;
    // The end of the input; endBit: where the last piece ended.
    virtual void end(int64_t endBit) = 0;
};

// Reads every event of the input: faults and names into the report, the
// stream's pieces to the consumer. False when the consumer stopped it.
bool drive(input::Demuxer &in, StreamReport &report, StreamConsumer &consumer);

// Reads every event of the input into report and sink. An input fault goes
// to the report's errors (unreadable set when the input could not be read).
void parseAll(input::Demuxer &in, const InputOptions &options, StreamReport &report,
              SyntaxSink &sink);

// The input's event as the report keeps it: the format's name, a fault.
void noteInput(StreamReport &report, const input::Event &event);

// parseAll over the file at path ("-": standard input); false when the input
// could not be read (what was read before a read error is still parsed).
bool parseFile(const std::string &path, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink);
// parseAll over data held in memory (the built-in sample, a fuzz input).
void parseData(std::span<const uint8_t> data, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink);

}  // namespace inspect
