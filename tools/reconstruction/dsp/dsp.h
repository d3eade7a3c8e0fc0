// SPDX-License-Identifier: BSD-2-Clause
// The sample kernels of reconstruction, one table of function pointers per
// process, filled once from the CPU's features: a plain C++ reference for
// every kernel and SIMD versions beside it (SSE2 and AVX2 on x86-64, NEON on
// AArch64), each bit-exact with its reference. A kernel is a pure function of
// its arguments; it reads and writes only what its comment names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decode::dsp {

// dst = clamp(idct(block)) (put) or clamp(dst + idct(block)) (add), 8x8;
// block is left as it was. Any coefficients, as idct.h's transform takes.
// coded: bit 8 * row + col clear for every coefficient known to be zero (a
// set bit promises nothing; kAnyCoded when nothing is known, and the kernel
// looks at the block itself). A kernel takes a shorter path for a block
// whose coefficients lie in its DC, its first row, its first column or its
// top left corner; every path gives the dense transform's result.
using IdctFn = void (*)(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded);
inline constexpr uint64_t kAnyCoded = ~uint64_t{0};

// A size x size block (8 or 16) interpolated from src at half-sample
// fractions fx, fy (0 or 1) with rounding control rounding (0 or 1), mc.h's
// arithmetic; reads (size + fx) x (size + fy) samples of src. The average
// form stores (dst + prediction + 1) >> 1.
using HalfSampleFn = void (*)(uint8_t *dst, ptrdiff_t dstStride, const uint8_t *src,
                              ptrdiff_t srcStride, int size, int fx, int fy, int rounding);

// The quarter-sample 8-tap filter (-1, 3, -6, 20, 20, -6, 3, -1) / 32 of
// MPEG-4, one pass. Horizontal: rows of size samples (8 or 16), each from
// the size + 1 samples src[0..size] of its row mirrored past both ends, at
// frac (1..3) quarters right of src[0]; height rows. Vertical: the size
// columns frac quarters below, each from the size + 1 rows src[0..size]
// mirrored past both ends. A half position (frac 2) is the filter alone; a
// quarter averages it with the nearer full sample, (a + b + 1 - rounding)
// >> 1. The average form stores (dst + result + 1) >> 1.
using QpelHFn = void (*)(uint8_t *dst, ptrdiff_t dstStride, const uint8_t *src, ptrdiff_t srcStride,
                         int size, int height, int frac, int rounding);
using QpelVFn = void (*)(uint8_t *dst, ptrdiff_t dstStride, const uint8_t *src, ptrdiff_t srcStride,
                         int size, int frac, int rounding);

// H.263's overlapped block motion compensation of one 8x8 luma block: the
// five predictions (own, top, left, right, bottom: 64 samples each, row by
// row) weighted sample by sample, (sum + 4) >> 3, into dst.
using ObmcFn = void (*)(const uint8_t pred[5][64], uint8_t *dst, ptrdiff_t stride);

// H.263's deblocking filter across one 8-sample piece of edge at strength
// (1..12, the strength of the piece's quantiser). Horizontal edge: p points
// at the first row below it, the rows p - 2 * stride .. p + stride change.
// Vertical edge: p points at the first column right of it, the columns
// p - 2 .. p + 1 of 8 rows change.
using DeblockFn = void (*)(uint8_t *p, ptrdiff_t stride, int strength);
// The filter's strength by quantiser (1..31).
constexpr uint8_t kDeblockStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4,  4,  4,  5,  5,  6,  6,  7,  7,
                                          7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

// An affine warp at 2^-shift precision, MPEG-4's global motion: sample (i,
// j) of the size x size block from ((ox + dxx i + dxy j) >> 16, (oy + dyx i
// + dyy j) >> 16) in 2^-shift samples of the width x height plane at src
// (the coded area only, clamped: the edges extend without end), bilinear,
// rounder added before the final shift by 2 * shift.
struct WarpParams {
    int64_t ox, oy;
    int64_t dxx, dxy, dyx, dyy;
    int shift;
    int rounder;
};
using WarpFn = void (*)(uint8_t *dst, ptrdiff_t dstStride, const uint8_t *src, ptrdiff_t srcStride,
                        int width, int height, const WarpParams &w, int size);

// The w x h samples at (x, y) of a width x height plane at src, positions
// outside it taken from the nearest edge sample, into dst: what a block
// reads where its vector points beyond what the plane's border holds.
using EmulateEdgeFn = void (*)(uint8_t *dst, ptrdiff_t dstStride, const uint8_t *src,
                               ptrdiff_t srcStride, int width, int height, int x, int y, int w,
                               int h);

struct Table {
    IdctFn idctPut, idctAdd;
    HalfSampleFn halfSample[2];  // put, average
    QpelHFn qpelH[2];            // put, average
    QpelVFn qpelV[2];
    ObmcFn obmc;
    DeblockFn deblockH, deblockV;  // across a horizontal edge, across a vertical one
    WarpFn warp;
    EmulateEdgeFn emulateEdge;
};

// The quarter-sample prediction of a size x size block from the (size + 1)
// x (size + 1) samples at src, at fractions fx, fy (0..3) with rounding
// control rounding: the horizontal pass over size + 1 rows (size when fy is
// 0), then the vertical pass over its results, each by t's kernels; whole
// samples (fx = fy = 0) are copied. average stores (dst + prediction + 1)
// >> 1.
void quarterSample(const Table &t, uint8_t *dst, ptrdiff_t dstStride, const uint8_t *src,
                   ptrdiff_t srcStride, int size, int fx, int fy, int rounding, bool average);

// The instruction sets a table may use.
enum Cpu : unsigned {
    kCpuSse2 = 1u << 0,
    kCpuAvx2 = 1u << 1,
    kCpuNeon = 1u << 2,
};

// The sets this build has kernels for and this CPU runs.
unsigned cpuFlags();

// The table for the sets in flags (0: the references alone): each kernel
// the best version those sets allow.
Table tableFor(unsigned flags);

// The process's table: tableFor(cpuFlags()), or the references alone when
// the environment sets ZR_DSP=c. Filled on first use.
const Table &table();

// The references, for the SIMD versions to fall back on.
const Table &reference();

}  // namespace decode::dsp
