// SPDX-License-Identifier: BSD-2-Clause
// The --coefficients log, one write per macroblock.
#include "output/coefficient_log.h"

namespace decode {

void CoefficientLog::macroblock(int mbX, int mbY, const int16_t (*blocks)[64])
{
    if (!status_.ok())
        return;
    // 6 lines of 64 fields, each five characters but for values below -9999
    // (six, as in FFmpeg's log).
    char text[64 + 6 * (64 * 6 + 1) + 1];
    int n = std::snprintf(text, 64, "DCT coeffs of MB at %dx%d:%s\n", mbX, mbY,
                          blocks ? "" : " not coded");
    for (int b = 0; b < 6; ++b) {
        for (int i = 0; i < 64; ++i)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%5d",
                               blocks ? blocks[b][i] : 0);
        text[n++] = '\n';
    }
    status_ = out_.write(text, static_cast<std::size_t>(n));
}

OutputStatus CoefficientLog::close()
{
    OutputStatus s = out_.close();
    if (status_.ok())
        status_ = std::move(s);
    return status_;
}

}  // namespace decode
