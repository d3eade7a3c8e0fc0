// Internals of the bit reader shared by the files of src/bits/.
//
// All shifts go through shl/shr, which give 0 for a shift of 32 or more: a
// record used outside its domain (bitPos above 31, n above 32) then yields
// some value, never undefined behaviour.
#ifndef ZR_BITS_READER_H
#define ZR_BITS_READER_H

#include "zrmpeg4base.h"

#include <stdint.h>
#include <string.h>

namespace zr::bits {

constexpr uint32_t shl(uint32_t x, uint32_t s) { return s < 32 ? x << s : 0; }
constexpr uint32_t shr(uint32_t x, uint32_t s) { return s < 32 ? x >> s : 0; }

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

// The next four stream bytes. One load when they lie strictly before
// ringEnd; otherwise byte by byte, so that a word ending exactly at ringEnd
// leaves readPtr at ringEnd + 1 and the next take wraps.
inline uint32_t load_word(Mp4BitReader *r)
{
    if (addr(r->readPtr) + 4 <= addr(r->ringEnd)) {
        uint32_t w = load_be32(r->readPtr);
        r->readPtr += 4;
        r->loadedBytes = int32_t(uint32_t(r->loadedBytes) + 4);
        return w;
    }
    uint32_t w = 0;
    for (int i = 0; i < 4; i++)
        w = w << 8 | take_byte(r);
    return w;
}

// The next n bits of the window, right-aligned. n is 1..32 in the domain;
// n = 0 gives 0.
inline uint32_t peek(const Mp4BitReader *r, uint32_t n)
{
    uint32_t a = r->bitPos + n;
    uint32_t m = r->curWord & shr(0xFFFFFFFFu, r->bitPos);
    if (a <= 32)
        return shr(m, 32 - a);
    return shl(m, a - 32) | shr(r->nextWord, 64 - a);
}

inline uint32_t peek_bit(const Mp4BitReader *r) { return shl(r->curWord, r->bitPos) >> 31; }

// Bits consumed since origin, in 32-bit wrapping arithmetic.
inline uint32_t bit_position(const Mp4BitReader *r)
{
    return 8 * uint32_t(r->loadedBytes) + r->bitPos - 64;
}

// Bits up to the next byte boundary, 0..7.
inline uint32_t bits_to_boundary(const Mp4BitReader *r) { return (0u - r->bitPos) & 7; }

}  // namespace zr::bits

#endif
