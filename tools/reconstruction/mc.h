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
void predictHalfSample(const Plane &ref, int x, int y, int mvx, int mvy, int size, int rounding,
                       uint8_t *dst, int dstStride, bool average = false);

}  // namespace decode
