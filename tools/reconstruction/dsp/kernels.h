// SPDX-License-Identifier: BSD-2-Clause
// Every version of every kernel by name, for dsp.cpp to fill the tables
// from: the references (suffix C) and the SIMD versions this target builds.
#pragma once

#include "reconstruction/dsp/dsp.h"

namespace decode::dsp {

// The inverse DCT's fixed-point passes as matrices: row[x][k] is what
// coefficient k of a row adds to its output x (times 2^13 sqrt 8), column[y][v]
// what row v of the rows' results adds to output row y. The 32-bit path of
// idct.cpp is exactly these products summed, with its roundings: a row's
// sums rounded and shifted by 11, a column's by 18.
struct IdctBasis {
    int16_t row[8][8];
    int16_t column[8][8];
};
IdctBasis idctBasis();

// The weights of overlapped block motion compensation, sample by sample
// (they sum to 8): the block's own prediction, the one from above or below
// (above for the upper four rows), and the one from the left or right (left
// for the left four columns).
inline constexpr uint8_t kObmcWeights[3][64] = {
    {4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
     5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6,
     6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 4},
    {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1,
     2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1,
     1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2},
};

void idctPutC(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void idctAddC(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void halfSamplePutC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int fx,
                    int fy, int rounding);
void halfSampleAverageC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                        int fx, int fy, int rounding);
void qpelHPutC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int height,
               int frac, int rounding);
void qpelHAverageC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                   int height, int frac, int rounding);
void qpelVPutC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
               int rounding);
void qpelVAverageC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                   int rounding);
void obmcC(const uint8_t pred[5][64], uint8_t *dst, ptrdiff_t stride);
void deblockHC(uint8_t *p, ptrdiff_t stride, int strength);
void deblockVC(uint8_t *p, ptrdiff_t stride, int strength);
void warpC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int width, int height,
           const WarpParams &w, int size);
void emulateEdgeC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int width,
                  int height, int x, int y, int w, int h);

#if defined(__x86_64__)
void obmcSse2(const uint8_t pred[5][64], uint8_t *dst, ptrdiff_t stride);
void deblockHSse2(uint8_t *p, ptrdiff_t stride, int strength);
void deblockVSse2(uint8_t *p, ptrdiff_t stride, int strength);
void idctPutSse2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void idctAddSse2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void idctPutAvx2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void idctAddAvx2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void halfSamplePutSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                       int fx, int fy, int rounding);
void halfSampleAverageSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                           int fx, int fy, int rounding);
void qpelHPutSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                  int height, int frac, int rounding);
void qpelHAverageSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int height, int frac, int rounding);
void qpelVPutSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                  int rounding);
void qpelVAverageSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int frac, int rounding);
void qpelHPutAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                  int height, int frac, int rounding);
void qpelHAverageAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int height, int frac, int rounding);
void qpelVPutAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                  int rounding);
void qpelVAverageAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int frac, int rounding);
#endif

#if defined(__aarch64__)
void obmcNeon(const uint8_t pred[5][64], uint8_t *dst, ptrdiff_t stride);
void deblockHNeon(uint8_t *p, ptrdiff_t stride, int strength);
void deblockVNeon(uint8_t *p, ptrdiff_t stride, int strength);
void warpNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int width, int height,
              const WarpParams &w, int size);
void idctPutNeon(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void idctAddNeon(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
void halfSamplePutNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                       int fx, int fy, int rounding);
void halfSampleAverageNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                           int fx, int fy, int rounding);
void qpelHPutNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                  int height, int frac, int rounding);
void qpelHAverageNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int height, int frac, int rounding);
void qpelVPutNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                  int rounding);
void qpelVAverageNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int frac, int rounding);
#endif

}  // namespace decode::dsp
