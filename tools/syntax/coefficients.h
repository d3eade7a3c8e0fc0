// SPDX-License-Identifier: BSD-2-Clause
// The transform-coefficient events of one 8x8 block, MPEG-4 Visual and H.263.
#pragma once

#include <cstdint>
#include <cstring>

#include "syntax/bit_source.h"

namespace inspect {

enum class BlockCoding {
    Mpeg4Intra,    // Table B-16, three escape modes with the intra limits
    Mpeg4Inter,    // Table B-17, three escape modes with LMAX/RMAX (B-20, B-22)
    H263,          // TCOEF (= B-17) with the fixed-length escape
    H263Advanced,  // Annex I Table I.2 with the fixed-length escape (Annex I's intra
                   // blocks, Annex S's inter blocks that overrun TCOEF)
};

// Reads events until the one marked last and returns how many there were;
// first is the scan index of the first event (1 after a separately coded
// DC). modifiedQuant allows the extended escape level of H.263 Annex T.
// escapes counts each escaped event by its mode (1 to 3; H.263's
// fixed-length escape as 3). scan, when set, receives each event's signed
// level at its scan index (the caller clears it first).
int decodeBlockEvents(BitSource &bs, BlockCoding coding, int first, bool modifiedQuant,
                      int (&escapes)[3], int16_t *scan = nullptr);
// The same with scan set, and coded given the scan indices of the events,
// bit k for index k: the block's nonzero levels, no event coding a zero.
// Left as it was when the read fails.
int decodeBlockEvents(BitSource &bs, BlockCoding coding, int first, bool modifiedQuant,
                      int (&escapes)[3], int16_t *scan, uint64_t &coded);

// Zeroes a block's 64 levels. On x86-64 a copy of zeros, which compilers
// turn into a few vector loads and stores: GCC makes a memset of this size
// a `rep stos`, which is slow to start, and blocks are cleared once or more
// per coded block. Elsewhere the memset, which is four stores.
inline void clearLevels(int16_t levels[64])
{
#if defined(__x86_64__)
    static constexpr int16_t kZeros[64] = {};
    std::memcpy(levels, kZeros, sizeof kZeros);
#else
    std::memset(levels, 0, 64 * sizeof levels[0]);
#endif
}

// A block's events as read, for a consumer that works on the coded
// coefficients alone: count events, each with its scan index (rising) and
// its signed level. Only the first count entries are written.
struct BlockLevels {
    int count = 0;
    uint8_t index[64];
    int16_t level[64];
};

// Whether an inter block's events, read from bs's position with TCOEF (the
// inter table), run past the 64 coefficients: with H.263's alternative
// inter VLC (Annex S) the sign that the block was coded with Annex I's
// intra table. Consumes nothing; a fault of another kind is no overrun.
bool interEventsOverrun(const BitSource &bs, bool modifiedQuant);

// decodeBlockEvents with the events written to levels.
void decodeBlockEvents(BitSource &bs, BlockCoding coding, int first, bool modifiedQuant,
                       int (&escapes)[3], BlockLevels &levels);

}  // namespace inspect
