// An input named on the command line, recognised and parsed by the parser of
// its format: what both tools do before they report or decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "report.h"
#include "syntax_sink.h"

namespace inspect {

struct InputOptions {
    std::size_t ringBytes = 4096;  // the ring that feeds the bit reader
};

// Parses the file at path into report and sink. Faults of the input go to
// report's errors; false when the input could not be read at all.
bool parseFile(const std::string &path, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink);

// Parses data held in memory (the built-in sample, a fuzz input).
void parseData(std::span<const uint8_t> data, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink);

}  // namespace inspect
