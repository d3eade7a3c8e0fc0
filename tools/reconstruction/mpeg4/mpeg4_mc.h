// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual motion compensation beyond the shared half-sample kind:
// quarter-sample luma prediction, global motion compensation's warp, and a
// macroblock's prediction from its vectors, the frame's or its fields'.
#pragma once

#include <cstdint>

#include "reconstruction/family.h"
#include "reconstruction/picture.h"

namespace decode::mpeg4 {

// The size x size block (16 or 8) at (x, y) of ref's luma displaced by
// (mvx, mvy) quarter samples. The half-sample values come from the 8-tap
// filter (-1, 3, -6, 20, 20, -6, 3, -1) / 32 over the block's (size + 1)
// samples, mirrored past them; quarter samples average the two nearest
// full or half samples, horizontally first. rounding is the VOP's rounding
// control; average stores (dst + prediction + 1) >> 1. ref's edges must be
// extended: samples in its border are read as they stand.
void predictQuarterSample(const Plane &ref, int x, int y, int mvx, int mvy, int size, int rounding,
                          uint8_t *dst, int dstStride, bool average = false);

// An affine warp of a plane: sample (i, j) of the block is taken from
// ((ox + dxx i + dxy j) / 2^(16 + shift), (oy + dyx i + dyy j) / 2^(16 + shift))
// with bilinear interpolation at 2^-shift precision, rounder added before the
// final shift; the reference's edges extend without end.
struct Warp {
    int64_t ox, oy;
    int64_t dxx, dxy, dyx, dyy;
    int shift;
    int rounder;
};
void warpBlock(const Plane &ref, const Warp &w, int size, uint8_t *dst, int dstStride);

// Macroblock (mbx, mby) of cur predicted from ref by one vector (mv[0]) or
// four (mv[0..3], the 8x8 luma blocks in raster order), in quarter samples
// when quarter, else half samples, chroma by the vector derived from them;
// rounding is the VOP's rounding control; average stores the mean with what
// cur holds (the second prediction of an interpolated or direct macroblock).
void predictMacroblock(const Picture &ref, Picture &cur, int mbx, int mby, const Mv *mv, bool four,
                       bool quarter, int rounding, bool average);

// Macroblock (mbx, mby) of ref copied into cur: predictMacroblock with a
// zero vector (a skipped macroblock), without its vector arithmetic.
void copyMacroblock(const Picture &ref, Picture &cur, int mbx, int mby);

// Field `field` (0 top, 1 bottom) of macroblock (mbx, mby) of cur, its 16x8
// luma and 8x4 chroma samples of each plane, predicted from field refField
// of ref by v (in field units: half samples, or quarter samples when
// quarter). Samples past the field's edges repeat its own outermost rows
// and columns. The chroma vector halves v as a 16x16 vector's does (a
// quarter-sample one first truncated to half samples, its vertical part
// rounded down). A quarter-sample field prediction filters each 8x8 half
// on its own, as FFmpeg's decoder does.
void predictField(const Picture &ref, Picture &cur, int mbx, int mby, int field, int refField, Mv v,
                  bool quarter, int rounding, bool average);

}  // namespace decode::mpeg4
