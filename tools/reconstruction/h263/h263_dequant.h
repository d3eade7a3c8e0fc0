// SPDX-License-Identifier: BSD-2-Clause
// H.263's inverse quantisation of a block's levels, from their scan order
// to their places in the block.
#pragma once

#include <cstdint>

namespace decode::h263 {

// The levels of a zigzag-scanned block (levels at their scan indices, zero
// at the others; coded marks the nonzero ones, bit k for index k, events of
// them) dequantised with quantiser q (1..31) by H.263's rule (dequantH263,
// each value taken modulo 2^16) into block at their natural places, zero
// elsewhere. Returns the places block holds a nonzero value at, bit
// 8 * row + col. Reads the levels only where coded is set, or all 64 when
// the block is dense enough to take them at once.
uint64_t dequantiseZigzag(const int16_t levels[64], uint64_t coded, int events, int q,
                          int16_t block[64]);

}  // namespace decode::h263
