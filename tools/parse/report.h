// What the inspector found in one stream, and how it is printed: a summary,
// a line per frame, or one JSON document.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace inspect {

struct Counts {
    int64_t macroblocks = 0;
    int64_t intraMbs = 0;
    int64_t interMbs = 0;      // one motion vector (or none with GMC)
    int64_t inter4vMbs = 0;    // four motion vectors
    int64_t skippedMbs = 0;    // not coded
    int64_t gmcMbs = 0;        // coded or skipped with global motion compensation
    int64_t directMbs = 0;     // B-VOP direct mode
    int64_t quantChanges = 0;  // DQUANT fields
    int64_t motionVectors = 0;
    int64_t codedBlocks = 0;
    int64_t intraDc = 0;                   // DC values coded apart from the AC events
    int64_t coefficients = 0;              // run-level events, escaped ones included
    int64_t escapes = 0;                   // escaped coefficient events
    int64_t escapesByMode[3] = {0, 0, 0};  // modes 1 to 3; H.263's fixed-length escape is mode 3
    int64_t dcEscapes = 0;                 // escaped DC differentials (Microsoft MPEG-4 v3)
    int64_t mvEscapes = 0;                 // escaped motion vectors (Microsoft MPEG-4 v3)
    int64_t packets = 0;                   // video packets after a resync marker, GOB headers

    Counts &operator+=(const Counts &o);
};

struct FrameReport {
    int index = 0;
    char type = '?';       // I, P, S, B; N for a frame that carries no picture
    int64_t startBit = 0;  // in the file
    int64_t bits = 0;      // from its first header bit to its end
    int quant = 0;
    bool parsed = false;    // every macroblock read
    bool exactEnd = false;  // ended at the next start code or its length, with valid stuffing
    Counts counts;
};

struct ErrorReport {
    int frame = -1;  // -1: outside any frame
    int64_t bit = 0;
    std::string message;
};

struct StreamReport {
    std::string file;
    std::string format;
    std::string profile;  // format detail: profile, annexes, tables
    int width = 0;
    int height = 0;
    std::vector<FrameReport> frames;
    std::vector<ErrorReport> errors;

    bool ok() const;
    Counts totals() const;
    void error(int frame, int64_t bit, std::string message);
};

void printSummary(std::ostream &os, const StreamReport &r, bool perFrame);
void printJson(std::ostream &os, const StreamReport &r, bool perFrame);
// "zrmp4-inspect: FILE: frame N, bit B: message", one line per error.
void printErrors(std::ostream &os, const StreamReport &r);

}  // namespace inspect
