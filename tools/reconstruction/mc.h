// SPDX-License-Identifier: BSD-2-Clause
// Half-sample motion compensation: a block predicted from a reference
// picture displaced by a vector in half-sample units, each interpolated
// sample rounded with the stream's rounding control (0 or 1: MPEG-4's
// vop_rounding_type, H.263+'s RTYPE; 0 for baseline H.263, Microsoft MPEG-4
// and B-pictures).
//
//   integer:     a
//   horizontal:  (a + b + 1 - rounding) >> 1      (likewise vertical)
//   both:        (a + b + c + d + 2 - rounding) >> 2
//
// The average form (the second prediction of an interpolated B-block)
// stores (dst + prediction + 1) >> 1 instead.
#pragma once

#include <cstdint>

#include "reconstruction/dsp/dsp.h"
#include "reconstruction/picture.h"

namespace decode {

// The kernel: predicts a size x size block (size 8 or 16) into dst from src,
// which points at the integer part of the displaced position; fracX and
// fracY (0 or 1) are the half-sample parts. Reads (size + fracX) x
// (size + fracY) samples of src.
void halfSamplePut(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int size,
                   int fracX, int fracY, int rounding);
void halfSampleAverage(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int size,
                       int fracX, int fracY, int rounding);

// The block at (x, y) of a plane of ref displaced by (mvx, mvy) half samples,
// for any vector: the read position is held inside the plane's border, which
// repeats the edge samples (Plane::extendEdges must have run), so that a
// vector pointing further out reads what an endless extension of the edges
// would give. The border must be at least size + 1 samples wide.
//
// Inline, as it runs three to six times a macroblock: a block whose reads
// lie within the border goes straight to the kernel; only one reaching
// past it takes the out-of-line path that holds the position.
void predictHalfSampleOutside(const Plane &ref, int px, int py, int fx, int fy, int size,
                              int rounding, uint8_t *dst, int dstStride, bool average);

inline void predictHalfSample(const Plane &ref, int x, int y, int mvx, int mvy, int size,
                              int rounding, uint8_t *dst, int dstStride, bool average = false)
{
    // Floor division by two keeps the fraction non-negative for negative
    // vectors: -3 half samples is -2 + one half.
    const int px = x + (mvx >> 1), py = y + (mvy >> 1);
    const int fx = mvx & 1, fy = mvy & 1;
    // -b <= px <= width + b - size - 1, and likewise py, in one compare each.
    const unsigned b = static_cast<unsigned>(ref.border);
    const unsigned spanX = static_cast<unsigned>(ref.width - size - 1) + 2 * b;
    const unsigned spanY = static_cast<unsigned>(ref.height - size - 1) + 2 * b;
    if (static_cast<unsigned>(px) + b > spanX || static_cast<unsigned>(py) + b > spanY)
        [[unlikely]] {
        predictHalfSampleOutside(ref, px, py, fx, fy, size, rounding, dst, dstStride, average);
        return;
    }
    static const dsp::Table &t = dsp::table();
    t.halfSample[average](dst, dstStride, ref.at(px, py), ref.stride, size, fx, fy, rounding);
}

}  // namespace decode
