// SPDX-License-Identifier: BSD-2-Clause
// The 8x8 inverse DCT: coefficients in natural (row-major) order in, samples
// out, clamped. A fixed-point separable transform whose error against the
// exact transform stays within the IEEE 1180-1990 accuracy limits.
#pragma once

#include <cstdint>

namespace decode {

// The transform alone: block holds coefficients in (-2048..2047), residuals
// out, clamped to -256..255.
void idct(int16_t block[64]);

// The same transform without its shortcuts for sparse blocks (every row
// transformed, every column taking all eight rows): the same result, for
// the tests to hold idct to.
void idctDense(int16_t block[64]);

// dst = clamp(idct(block)); block is left as it was. The block's shape (a
// DC alone, the first row or column, the top left corner) is found by
// looking at it.
void idctPut(const int16_t block[64], uint8_t *dst, int stride);
// dst = clamp(dst + idct(block)); block is left as it was.
void idctAdd(const int16_t block[64], uint8_t *dst, int stride);

// The same, for a caller that knows where the block's coefficients may be:
// bit 8 * row + col of coded is clear wherever the coefficient is zero (the
// positions a parser did not code; a set bit promises nothing, and ~0 says
// nothing at all). The shape comes from coded without a look at the block.
void idctPut(const int16_t block[64], uint8_t *dst, int stride, uint64_t coded);
void idctAdd(const int16_t block[64], uint8_t *dst, int stride, uint64_t coded);

// The exact transform in double precision, rounded once (halves up) and
// clamped to -256..255: the yardstick of the accuracy test.
void idctReference(int16_t block[64]);

}  // namespace decode
