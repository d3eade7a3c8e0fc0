// SPDX-License-Identifier: BSD-2-Clause
// Internals of the bit reader shared by the files of src/bits/.
//
// Every shift count stays below the operand's width, by shl (which gives 0
// for a shift of 32 or more) or by masking: a record used outside its
// domain (bitPos above 31, n above 32) then yields some value, never
// undefined behaviour.
#ifndef ZR_BITS_READER_H
#define ZR_BITS_READER_H

#include "zrmpeg4base.h"

#include <stdint.h>
#include <string.h>

namespace zr::bits {

constexpr uint32_t shl(uint32_t x, uint32_t s) { return s < 32 ? x << s : 0; }

inline uintptr_t addr(const uint8_t *p) { return reinterpret_cast<uintptr_t>(p); }

// Four bytes at p as one big-endian word, whatever the host's byte order.
inline uint32_t load_be32(const uint8_t *p)
{
    uint32_t w;
    memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}

// The next stream byte, wrapping to ringStart first when readPtr has passed
// ringEnd.
inline uint32_t take_byte(Mp4BitReader *r)
{
    if (addr(r->readPtr) > addr(r->ringEnd))
        r->readPtr = r->ringStart;
    uint32_t b = *r->readPtr;
    r->readPtr++;
    r->loadedBytes = int32_t(uint32_t(r->loadedBytes) + 1);
    return b;
}

// The next four stream bytes taken singly, for a word that reaches ringEnd
// or wraps: a word ending exactly at ringEnd leaves readPtr at ringEnd + 1,
// and the next take wraps. Out of line: once per pass over the ring.
[[gnu::noinline, gnu::cold]] inline uint32_t load_word_bytewise(Mp4BitReader *r)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; i++)
        w = w << 8 | take_byte(r);
    return w;
}

// The next four stream bytes: one load when they lie strictly before
// ringEnd, otherwise byte by byte.
inline uint32_t load_word(Mp4BitReader *r)
{
    const uint8_t *p = r->readPtr;
    if (__builtin_expect(addr(p) + 4 <= addr(r->ringEnd), 1)) {
        uint32_t w = load_be32(p);
        r->readPtr = p + 4;
        r->loadedBytes = int32_t(uint32_t(r->loadedBytes) + 4);
        return w;
    }
    return load_word_bytewise(r);
}

// The crossing of advance() at the ring's seam.
[[gnu::noinline, gnu::cold]] inline void refill_bytewise(Mp4BitReader *r, uint32_t bitPos)
{
    r->nextWord = load_word_bytewise(r);
    r->bitPos = bitPos;
}

// Consumes n bits: the rule of Mp4Flushbits. The window advances by at most
// one word, so bitPos + n must stay at or below 63. Staying within curWord
// is the common case and touches bitPos alone; the seam of the ring is out
// of line, as a tail call, so that the other paths need no stack frame.
inline void advance(Mp4BitReader *r, uint32_t n)
{
    uint32_t s = r->bitPos + n;
    if (__builtin_expect(s < 32, 1)) {
        r->bitPos = s;
        return;
    }
    // curWord and bitPos are stored on either side of the load: stored as
    // one pair (as compilers like to) they would delay the next call's
    // load of bitPos.
    r->curWord = r->nextWord;
    const uint8_t *p = r->readPtr;
    if (__builtin_expect(addr(p) + 4 <= addr(r->ringEnd), 1)) {
        r->nextWord = load_be32(p);
        r->readPtr = p + 4;
        r->loadedBytes = int32_t(uint32_t(r->loadedBytes) + 4);
        r->bitPos = s - 32;
        return;
    }
    refill_bytewise(r, s - 32);
}

// The next n bits of the window, right-aligned; n = 0 gives 0. The window
// is taken as one 64-bit value shifted so that the next bit is its top bit:
// no branch, and both shifts stay below 64 for any bitPos and n, so that a
// record or width outside the domain gives some value, never undefined
// behaviour. A width of 33 to 63 with bitPos + n at most 64 gives the low
// 32 bits of the n-bit value (the bits after the stuffing use that).
inline uint32_t peek(const Mp4BitReader *r, uint32_t n)
{
    uint64_t w = (uint64_t(r->curWord) << 32 | r->nextWord) << (r->bitPos & 63);
    return uint32_t((w >> 1) >> ((63 - n) & 63));
}

inline uint32_t peek_bit(const Mp4BitReader *r) { return (r->curWord << (r->bitPos & 31)) >> 31; }

// Bits consumed since origin, in 32-bit wrapping arithmetic.
inline uint32_t bit_position(const Mp4BitReader *r)
{
    return 8 * uint32_t(r->loadedBytes) + r->bitPos - 64;
}

// Bits up to the next byte boundary, 0..7.
inline uint32_t bits_to_boundary(const Mp4BitReader *r) { return (0u - r->bitPos) & 7; }

}  // namespace zr::bits

#endif
