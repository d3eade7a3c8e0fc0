// The --coefficients log, in the layout of FFmpeg's -debug dct_coeff: per
// macroblock "DCT coeffs of MB at XxY:" and six lines of 64 "%5d" values.
#pragma once

#include <cstdio>

#include "reconstruction/decoded.h"

namespace decode {

class CoefficientLog : public CoefficientSink {
public:
    explicit CoefficientLog(std::FILE *out)
        : out_(out)
    {
    }
    // A skipped macroblock's header says "not coded"; its blocks print as
    // zeros (FFmpeg prints what its buffers held before).
    void macroblock(int mbX, int mbY, const int16_t (*blocks)[64]) override;

private:
    std::FILE *out_;
};

}  // namespace decode
