// SPDX-License-Identifier: BSD-2-Clause
// The 8x8 inverse DCT: coefficients in natural (row-major) order in, samples
// out, clamped. A fixed-point separable transform whose error against the
// exact transform stays within the IEEE 1180-1990 accuracy limits.
#pragma once

#include <cstdint>

#include "reconstruction/dsp/dsp.h"

namespace decode {

// The transform alone: block holds coefficients in (-2048..2047), residuals
// out, clamped to -256..255.
void idct(int16_t block[64]);

// The same transform without its shortcuts for sparse blocks (every row
// transformed, every column taking all eight rows): the same result, for
// the tests to hold idct to.
void idctDense(int16_t block[64]);

// dst = clamp(idct(block)); block is left as it was. The block's shape (a
// DC alone, the first row or column, the top left corner) comes from coded
// when the caller knows where the coefficients may be: bit 8 * row + col is
// clear wherever the coefficient is zero (the positions a parser did not
// code; a set bit promises nothing, and kAnyCoded says nothing at all);
// otherwise the kernel looks at the block. Inline: the table's kernel
// called at once, as for every block of a picture.
inline void idctPut(const int16_t block[64], uint8_t *dst, int stride,
                    uint64_t coded = dsp::kAnyCoded)
{
    static const dsp::Table &t = dsp::table();
    t.idctPut(block, dst, stride, coded);
}
// dst = clamp(dst + idct(block)); block is left as it was.
inline void idctAdd(const int16_t block[64], uint8_t *dst, int stride,
                    uint64_t coded = dsp::kAnyCoded)
{
    static const dsp::Table &t = dsp::table();
    t.idctAdd(block, dst, stride, coded);
}

// The exact transform in double precision, rounded once (halves up) and
// clamped to -256..255: the yardstick of the accuracy test.
void idctReference(int16_t block[64]);

}  // namespace decode
