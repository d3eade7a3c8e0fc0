// SPDX-License-Identifier: BSD-2-Clause
// The H.263 filters that work on reconstructed samples: the weighting of
// overlapped block motion compensation (Annex F) and the deblocking filter
// (Annex J), with the chroma quantiser of modified quantization (Annex T).
#pragma once

#include <cstdint>
#include <vector>

#include "reconstruction/picture.h"

namespace decode::h263 {

// The chroma quantiser for luma quantiser qp (1..31): Annex T's table with
// modified quantization, qp itself without.
int chromaQuant(int qp, bool modifiedQuant);

// The five predictions of an 8x8 luma block, each from one vector: the
// block's own, and those of the blocks above, to the left, to the right and
// below.
enum ObmcPrediction { kObmcMid, kObmcTop, kObmcLeft, kObmcRight, kObmcBottom };

// dst = the predictions weighted sample by sample (the weights of each
// sample add up to 8), rounded.
void overlapBlock(const uint8_t pred[5][64], uint8_t *dst, int stride);

// The deblocking filter over the picture's coded area, every horizontal
// block edge and then every vertical one. quant: each macroblock's
// quantiser in raster order, 0 for a macroblock that is not coded; an edge
// takes the quantiser of the macroblock below or to the right of it, or when
// that one is not coded, of the other; an edge between two macroblocks that
// are not coded is left alone.
void deblock(Picture &pic, const std::vector<int> &quant, bool modifiedQuant);

// The filter across one edge of 8 samples: p points at the first sample
// after the edge, step crosses it, along runs along it.
void filterEdge(uint8_t *p, int step, int along, int qp);

}  // namespace decode::h263
