// SPDX-License-Identifier: BSD-2-Clause
// The arithmetic that MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3 share as
// members of one family: the rounded division, the median vector predictor,
// H.263's inverse quantiser, the chroma vector of luma vectors, and the
// record an intra block leaves its neighbours to predict its DC and first
// row or column from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode {

// The middle one of a, b and c.
constexpr int median(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// a / b rounded to the nearest, halves away from zero (the formats' "//");
// b > 0.
template <class Int>
constexpr Int roundedDiv(Int a, Int b)
{
    return (a > 0 ? a + (b >> 1) : a - (b >> 1)) / b;
}

// A motion vector, in the units of the format (half or quarter samples).
struct Mv {
    int x = 0, y = 0;
    bool operator==(const Mv &) const = default;
};

// The median of three vectors, component by component.
constexpr Mv median(Mv a, Mv b, Mv c) { return {median(a.x, b.x, c.x), median(a.y, b.y, c.y)}; }

// The rounding offset of H.263's inverse quantiser: q when q is odd, q - 1
// when it is even.
constexpr int h263Offset(int q) { return (q - 1) | 1; }

// H.263's inverse quantiser: sign(level) * (2 |level| q + h263Offset(q)),
// unclamped, for a 16-bit level; 0 is taken as negative, -h263Offset(q), as
// FFmpeg's Microsoft MPEG-4 reader takes an escaped 0.
constexpr int dequantH263(int level, int q)
{
    // Without a branch on the sign, which is as good as random: s is -1
    // for a level of 0 or less, and (offset ^ s) - s is then -offset.
    const int s = (level - 1) >> 31, offset = h263Offset(q);
    return level * 2 * q + ((offset ^ s) - s);
}

// The chroma vector component of a macroblock with one vector, from its
// luma component (half samples of each plane): half the displacement, a
// quarter or three quarters of a sample taken as a half.
constexpr int chromaOfLuma(int v) { return (v >> 1) | (v & 1); }

// The chroma vector component of a macroblock with four luma vectors, from
// the sum of their components (half luma samples): sixteenths of a chroma
// sample rounded to half samples by the table MPEG-4 Visual and H.263's
// advanced prediction share. chromaOfLumaSum(4 v) == chromaOfLuma(v).
inline int chromaOfLumaSum(int sum)
{
    static constexpr uint8_t kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    return kRound[sum & 15] + ((sum >> 3) & ~1);
}

// What an 8x8 intra block leaves its neighbours to predict from: its
// reconstructed DC and the levels of its first column (ac[1..7]) and first
// row (ac[9..15]). A block that is not intra holds kNoDc, the DC of
// mid-grey (128 times 8), and no AC: a DC predicted from no intra block is
// kNoDc in all three formats, and H.263's Annex I, whose reconstructed DCs
// are odd or 0, tells a neighbour that is not intra by it.
struct IntraPredictor {
    static constexpr int16_t kNoDc = 1024;
    int16_t dc = kNoDc;
    int16_t ac[16] = {};
};

// The intra predictors of one plane's blocks, with a border row above and a
// border column left that hold kNoDc: the left, above-left and above
// neighbours of every block are cells of the grid.
class IntraPredictorGrid {
public:
    // width x height blocks, none of them intra.
    void allocate(int width, int height)
    {
        w_ = width;
        h_ = height;
        cells_.assign(static_cast<std::size_t>(w_ + 1) * static_cast<std::size_t>(h_ + 1),
                      IntraPredictor{});
    }
    bool fits(int width, int height) const { return w_ == width && h_ == height; }
    // bx -1..width - 1, by -1..height - 1.
    IntraPredictor &at(int bx, int by)
    {
        return cells_[static_cast<std::size_t>(by + 1) * static_cast<std::size_t>(w_ + 1) +
                      static_cast<std::size_t>(bx + 1)];
    }

private:
    int w_ = 0, h_ = 0;
    std::vector<IntraPredictor> cells_;
};

}  // namespace decode
