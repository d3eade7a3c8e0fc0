// SPDX-License-Identifier: BSD-2-Clause
// The arithmetic the three decoders share, against plain models: the
// rounded division against rounding the exact quotient, the median against
// sorting, H.263's inverse quantiser against its formula over every
// quantiser and level, and the chroma vector of one luma vector against the
// four-vector rounding of four equal vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reconstruction/family.h"

namespace {

TEST(Family, RoundedDivisionRoundsHalvesAwayFromZero)
{
    for (int b = 1; b <= 64; ++b) {
        for (int a = -2048; a <= 2048; ++a) {
            const long expected = std::lround(static_cast<double>(a) / b);
            ASSERT_EQ(decode::roundedDiv(a, b), expected) << a << " // " << b;
            ASSERT_EQ(decode::roundedDiv<int64_t>(int64_t{a} << 32, b),
                      std::llround(static_cast<double>(int64_t{a} << 32) / b))
                << a << " * 2^32 // " << b;
        }
    }
}

int sortedMiddle(int a, int b, int c)
{
    int v[3] = {a, b, c};
    std::sort(v, v + 3);
    return v[1];
}

TEST(Family, MedianIsTheMiddleOfTheSortedThree)
{
    std::vector<int> values;
    for (int v = -6; v <= 6; ++v)
        values.push_back(v);
    for (int v : {INT_MIN, INT_MIN + 1, -4096, 4095, INT_MAX - 1, INT_MAX})
        values.push_back(v);
    for (int a : values)
        for (int b : values)
            for (int c : values)
                ASSERT_EQ(decode::median(a, b, c), sortedMiddle(a, b, c))
                    << "median(" << a << ", " << b << ", " << c << ")";
    const decode::Mv m = decode::median(decode::Mv{1, -7}, decode::Mv{-3, 2}, decode::Mv{5, 0});
    EXPECT_EQ(m, (decode::Mv{1, 0})) << "each component on its own";
}

TEST(Family, H263DequantisationFollowsTheFormula)
{
    // Every quantiser H.263 and MPEG-4 Visual code (and Annex T's chroma
    // ones), every level of a 12-bit escape and beyond.
    for (int q = 1; q <= 31; ++q) {
        const int offset = q % 2 ? q : q - 1;
        ASSERT_EQ(decode::h263Offset(q), offset) << "q " << q;
        for (int level = -4096; level <= 4096; ++level) {
            // 0 taken as negative.
            const int sign = level > 0 ? 1 : -1;
            const int expected = sign * (2 * std::abs(level) * q + offset);
            ASSERT_EQ(decode::dequantH263(level, q), expected) << "level " << level << ", q " << q;
        }
    }
}

TEST(Family, ChromaOfOneVectorIsTheFourVectorRoundingOfFourEqualOnes)
{
    for (int v = -2048; v <= 2047; ++v)
        ASSERT_EQ(decode::chromaOfLuma(v), decode::chromaOfLumaSum(4 * v)) << "luma " << v;
    // Half the displacement, quarter samples taken as halves.
    const int luma[] = {0, 1, 2, 3, 4, 5, -1, -2, -3, -4, -5};
    const int chroma[] = {0, 1, 1, 1, 2, 3, -1, -1, -1, -2, -3};
    for (std::size_t i = 0; i < std::size(luma); ++i)
        EXPECT_EQ(decode::chromaOfLuma(luma[i]), chroma[i]) << "luma " << luma[i];
}

}  // namespace
