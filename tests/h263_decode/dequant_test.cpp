// SPDX-License-Identifier: BSD-2-Clause
// H.263's inverse quantisation from the zigzag scan (dequantiseZigzag)
// against a plain model: the zigzag walked along the block's diagonals,
// each level dequantised by H.263's rule and wrapped to 16 bits, over blocks
// from empty to full (the sparse ones level by level, the dense ones eight
// values at a time on AArch64), every quantiser, and levels up to the
// largest an escape codes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "reconstruction/h263/h263_dequant.h"

namespace {

// The zigzag: scan index to natural place, along the anti-diagonals,
// alternately up and down, starting rightwards.
std::array<int, 64> zigzag()
{
    std::array<int, 64> scan{};
    int k = 0;
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i < 8; ++i) {
            const int row = d % 2 ? i : d - i;
            const int col = d - row;
            if (row >= 0 && row < 8 && col >= 0 && col < 8)
                scan[static_cast<std::size_t>(k++)] = 8 * row + col;
        }
    }
    return scan;
}

int16_t modelValue(int level, int q)
{
    const int offset = q % 2 ? q : q - 1;
    const int v = 2 * std::abs(level) * q + offset;
    return static_cast<int16_t>(level < 0 ? -v : v);
}

TEST(H263Dequant, MatchesThePlainModelOnBlocksOfEveryDensity)
{
    const std::array<int, 64> scan = zigzag();
    ASSERT_EQ(scan[2], 8);  // (1, 0) after (0, 0) and (0, 1)
    ASSERT_EQ(scan[63], 63);
    std::mt19937 rng(263);
    // Small levels as most blocks hold, the escape's 8 bits, Annex T's
    // extended 11, and what overflows 16 bits once dequantised.
    const int kLimits[] = {3, 127, 1023, 2047};
    for (int trial = 0; trial < 4000; ++trial) {
        const int q = 1 + trial % 31;
        const int events = trial % 65;
        const int limit = kLimits[static_cast<std::size_t>(trial / 65 % 4)];
        int16_t levels[64] = {};
        uint64_t coded = 0;
        for (int n = 0; n < events;) {
            const int k = static_cast<int>(rng() % 64);
            if (coded >> k & 1)
                continue;
            int level = 1 + static_cast<int>(rng() % static_cast<unsigned>(limit));
            if (rng() % 2)
                level = -level;
            levels[k] = static_cast<int16_t>(level);
            coded |= uint64_t{1} << k;
            ++n;
        }
        int16_t expected[64] = {};
        uint64_t expectedNonzero = 0;
        for (int k = 0; k < 64; ++k) {
            if (levels[k] == 0)
                continue;
            const int pos = scan[static_cast<std::size_t>(k)];
            expected[pos] = modelValue(levels[k], q);
            expectedNonzero |= uint64_t{1} << pos;
        }
        int16_t block[64];
        for (int16_t &v : block)
            v = 0x5555;  // every place is written
        const uint64_t nonzero = decode::h263::dequantiseZigzag(levels, coded, events, q, block);
        ASSERT_EQ(nonzero, expectedNonzero) << events << " levels up to " << limit << ", q " << q;
        for (int pos = 0; pos < 64; ++pos)
            ASSERT_EQ(block[pos], expected[pos])
                << "place " << pos << ", " << events << " levels up to " << limit << ", q " << q;
    }
}

}  // namespace
