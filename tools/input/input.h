// An input named on the command line, recognised and parsed by the parser of
// its format: what both tools do before they report or decode. Every input
// is read as it goes, an elementary stream a picture at a time and a
// container a packet at a time, so memory does not grow with its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "report/report.h"
#include "syntax/syntax_sink.h"

namespace inspect {

struct InputOptions {
    std::size_t ringBytes = 4096;  // the ring that feeds the bit reader
};

// Parses the file at path ("-": standard input, a pipe or a file) into
// report and sink. Faults of the stream go to report's errors; false, with
// report.unreadable set, when the input could not be read (what was read
// before a read error is still parsed and reported).
bool parseFile(const std::string &path, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink);

// Parses data held in memory (the built-in sample, a fuzz input).
void parseData(std::span<const uint8_t> data, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink);

}  // namespace inspect
