// SPDX-License-Identifier: BSD-2-Clause
// The two readers the exported operations are measured against, built into
// the benchmark itself:
//  - the library's own reader rules (src/bits/reader.h) inlined into the
//    caller, on a reader the compiler may keep in registers: what the
//    exported-call ABI costs;
//  - a plain byte-at-a-time reader, what a naive decoder writes: a byte index
//    and a bit index into the ring, one byte per step, the wrap tested at
//    every byte.
#ifndef ZR_BENCH_BASELINES_H
#define ZR_BENCH_BASELINES_H

#include "bits/reader.h"

#include <cstddef>
#include <cstdint>

namespace zr_bench {

// Mp4Getbits and Mp4VldTableB17 with every call inlined.
// The three-range probe of the exported B-17 tables, the one statement of
// the rule on this side of the interface: the entry for a 12-bit look-ahead,
// or null for one that begins no code.
inline const Mp4VlcEntry *probe_b17(int32_t code)
{
    if (code >= 512)
        return &mp4_tableB17_1[(code >> 5) - 16];
    if (code >= 128)
        return &mp4_tableB17_2[(code >> 2) - 32];
    if (code >= 8)
        return &mp4_tableB17_3[code - 8];
    return nullptr;
}

namespace inlined {

inline uint32_t show(const Mp4BitReader *r, uint32_t n) { return zr::bits::peek(r, n); }

inline void flush(Mp4BitReader *r, uint32_t n) { zr::bits::advance(r, n); }

inline uint32_t get(Mp4BitReader *r, uint32_t n)
{
    uint32_t v = zr::bits::peek(r, n);
    zr::bits::advance(r, n);
    return v;
}

inline uint32_t get1(Mp4BitReader *r)
{
    uint32_t v = zr::bits::peek_bit(r);
    zr::bits::advance(r, 1);
    return v;
}

// The probe, then the flush.
inline const Mp4VlcEntry *vld_b17(Mp4BitReader *r, int32_t code)
{
    const Mp4VlcEntry *e = probe_b17(code);
    if (e != nullptr)
        zr::bits::advance(r, uint32_t(e->len));
    return e;
}

// Mp4NextbitsBytealigned's stuffing rule (skipCheck 0) with the inlined
// peek: the stuffing to the next byte boundary (a whole 0x7F byte when
// aligned) must be a 0 and then 1s; gives the n bits after it.
inline uint32_t stuffed_peek(const Mp4BitReader *r, uint32_t n, int32_t *stuffLen)
{
    uint32_t c = zr::bits::bits_to_boundary(r);
    if (c == 0)
        c = zr::bits::peek(r, 8) == 0x7F ? 8 : 0;
    if (c != 0 && zr::bits::peek(r, c) != (1u << (c - 1)) - 1)
        return 0xFFFFFFFF;
    uint32_t v = zr::bits::peek(r, c + n) & msk[n];
    *stuffLen = int32_t(c);
    return v;
}

}  // namespace inlined

// The naive reader. Its operations are ordinary functions of the decoder
// (called directly, not through a symbol table) that the compiler may not
// specialise for a constant width.
struct ByteReader {
    const uint8_t *ring;
    uint32_t size;
    uint32_t byte;  // index of the current byte
    uint32_t bit;   // bits of it already read, 0..7
};

#if defined(__clang__)
#define ZR_BENCH_OPAQUE __attribute__((noinline))
#else
#define ZR_BENCH_OPAQUE __attribute__((noipa))
#endif

ZR_BENCH_OPAQUE inline uint32_t byte_show(const ByteReader *r, uint32_t n)
{
    uint32_t v = 0;
    uint32_t byte = r->byte;
    uint32_t bit = r->bit;
    while (n > 0) {
        uint32_t avail = 8 - bit;
        uint32_t take = n < avail ? n : avail;
        uint32_t b = r->ring[byte];
        v = v << take | ((b >> (avail - take)) & ((1u << take) - 1));
        n -= take;
        bit += take;
        if (bit == 8) {
            bit = 0;
            if (++byte == r->size)
                byte = 0;
        }
    }
    return v;
}

ZR_BENCH_OPAQUE inline void byte_flush(ByteReader *r, uint32_t n)
{
    uint32_t bits = r->bit + n;
    uint32_t byte = r->byte + bits / 8;
    while (byte >= r->size)
        byte -= r->size;
    r->byte = byte;
    r->bit = bits % 8;
}

ZR_BENCH_OPAQUE inline uint32_t byte_get(ByteReader *r, uint32_t n)
{
    uint32_t v = 0;
    while (n > 0) {
        uint32_t avail = 8 - r->bit;
        uint32_t take = n < avail ? n : avail;
        uint32_t b = r->ring[r->byte];
        v = v << take | ((b >> (avail - take)) & ((1u << take) - 1));
        n -= take;
        r->bit += take;
        if (r->bit == 8) {
            r->bit = 0;
            if (++r->byte == r->size)
                r->byte = 0;
        }
    }
    return v;
}

ZR_BENCH_OPAQUE inline uint32_t byte_get1(ByteReader *r) { return byte_get(r, 1); }

// The stuffing rule of inlined::stuffed_peek on the naive reader.
ZR_BENCH_OPAQUE inline uint32_t byte_stuffed_peek(const ByteReader *r, uint32_t n,
                                                  int32_t *stuffLen)
{
    uint32_t c = (8 - r->bit) % 8;
    if (c == 0)
        c = byte_show(r, 8) == 0x7F ? 8 : 0;
    uint32_t both = byte_show(r, c + n);
    if (c != 0 && both >> n != (1u << (c - 1)) - 1)
        return 0xFFFFFFFF;
    *stuffLen = int32_t(c);
    return both & msk[n];
}

}  // namespace zr_bench

#endif
