// SPDX-License-Identifier: BSD-2-Clause
// The --coefficients log, in the layout of FFmpeg's -debug dct_coeff: per
// macroblock "DCT coeffs of MB at XxY:" and six lines of 64 "%5d" values.
//
// It is a CoefficientSink beside the picture writers, not one of them: it
// is fed each macroblock in decoding order as the decoder reconstructs it,
// where they take whole pictures in display order, and it writes to a
// stream that is open from the start, so that opening at the first picture
// means nothing to it. Its failures are kept the writers' way, for close().
#pragma once

#include <cstdio>
#include <string>

#include "output/muxer.h"
#include "output/output_file.h"
#include "reconstruction/decoded.h"

namespace decode {

class CoefficientLog : public CoefficientSink {
public:
    explicit CoefficientLog(std::FILE *out, std::string outName = "standard output")
        : out_(out, std::move(outName))
    {
    }
    // A skipped macroblock's header says "not coded"; its blocks print as
    // zeros (FFmpeg prints what its buffers held before). After a failed
    // write nothing more is written.
    void macroblock(int mbX, int mbY, const int16_t (*blocks)[64]) override;

    // ok, or the first failed write: a caller may stop the decoding on it.
    const OutputStatus &status() const { return status_; }
    // Flushes the log: ok, or the first failure (of a write or the flush).
    OutputStatus close();

private:
    OutputFile out_;
    OutputStatus status_;
};

}  // namespace decode
