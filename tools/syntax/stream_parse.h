// SPDX-License-Identifier: BSD-2-Clause
// A whole input parsed: the input room's events through the parser of the
// stream's codec, to an observer (the report) and a consumer (the decoder).
// What the tools do, and the tests and fuzz targets of the parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "input/demuxer.h"
#include "syntax/bit_source.h"
#include "syntax/syntax_sink.h"

namespace inspect {

struct InputOptions {
    std::size_t ringBytes = 4096;  // the ring that feeds the bit reader
    int stream = -1;               // the video stream; -1: the first the tools read
    TraceTarget trace;             // every syntax element read, when it names a trace
};

// Reads every event of the input. The observer sees the input's events and
// the parser's records, and every fault as an error: the input's notices,
// what the parse calls return and, when nothing else went wrong, that the
// input held no frame. Returns false when the input could not be read
// (what was read before a read error is still parsed).
bool parseAll(input::Demuxer &in, const InputOptions &options, StreamObserver &observer,
              SyntaxSink &consumer);

// parseAll over the file at path ("-": standard input).
bool parseFile(const std::string &path, const InputOptions &options, StreamObserver &observer,
               SyntaxSink &consumer);
// parseAll over data held in memory (the built-in sample, a fuzz input).
bool parseData(std::span<const uint8_t> data, const InputOptions &options, StreamObserver &observer,
               SyntaxSink &consumer);

}  // namespace inspect
