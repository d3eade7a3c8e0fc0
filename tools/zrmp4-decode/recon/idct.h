// The 8x8 inverse DCT: coefficients in natural (row-major) order in, samples
// out, clamped to 0..255.
#pragma once

#include <cstdint>

namespace decode {

// The transform alone: block holds coefficients in, residuals out
// (-256..255 after clamping).
void idct(int16_t block[64]);

// dst = clamp(idct(block)); block is overwritten.
void idctPut(int16_t block[64], uint8_t *dst, int stride);
// dst = clamp(dst + idct(block)); block is overwritten.
void idctAdd(int16_t block[64], uint8_t *dst, int stride);

}  // namespace decode
