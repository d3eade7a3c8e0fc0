// SPDX-License-Identifier: BSD-2-Clause
// Peeks, reads, position and alignment. Reads consume through the exported
// Mp4Flushbits, which another module of the process may replace.
#include "bits/reader.h"

using namespace zr::bits;

extern "C" {

// Peeks compute from the two-word window and leave the reader unchanged; consuming calls take
// their result first, because the flush moves bitPos.
uint32_t Mp4Showbits(const Mp4BitReader *reader, int32_t n) { return peek(reader, uint32_t(n)); }

uint32_t Mp4Nextbits(const Mp4BitReader *reader, int32_t n) { return peek(reader, uint32_t(n)); }

uint32_t Mp4Getbits(Mp4BitReader *reader, int32_t n)
{
    uint32_t v = peek(reader, uint32_t(n));
    Mp4Flushbits(reader, uint32_t(n));
    return v;
}

uint32_t Mp4Showbits1(const Mp4BitReader *reader) { return peek_bit(reader); }

uint32_t Mp4Getbits1(Mp4BitReader *reader)
{
    uint32_t v = peek_bit(reader);
    Mp4Flushbits(reader, 1);
    return v;
}

int32_t Mp4Bitpos(const Mp4BitReader *reader) { return int32_t(bit_position(reader)); }

int32_t Mp4GetLeftData(const Mp4BitReader *reader)
{
    uint32_t consumed = bit_position(reader);
    // A partly consumed byte counts as used: 13 bits give 1 + 1 = 2 bytes, and 16 bits also give
    // 2.
    uint32_t touched = (consumed >> 3) + ((consumed & 7) != 0 ? 1 : 0);
    return int32_t(reader->dataLen - touched);
}

int32_t Mp4Bytealigned(const Mp4BitReader *reader, uint32_t n)
{
    // bitPos alone suffices, as the full position differs from it by whole bytes.
    return ((reader->bitPos + n) & 7) == 0 ? 1 : 0;
}

int32_t Mp4Bytealign(Mp4BitReader *reader)
{
    // For example, bitPos 13 skips 3 bits; on a boundary k is 0.
    uint32_t k = bits_to_boundary(reader);
    Mp4Flushbits(reader, k);
    return int32_t(k);
}

}  // extern "C"
