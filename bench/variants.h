// SPDX-License-Identifier: BSD-2-Clause
// The three readers every operation is measured with, behind the one
// interface the loops are written against (shared by zr_bench and
// zr_insn_count):
//  - Exported: the library, called through the shared object's symbols;
//  - Inline: the same rules inlined (baselines.h, namespace inlined);
//  - Bytewise: the byte-at-a-time reader (baselines.h).
// Each has its Reader type, over(ring) for a reader at a ring's first byte,
// and the operations as static functions. Also the ring of random bytes the
// reader operations run over, the readers placed in it and the offsets the
// repositioning is measured with.
#ifndef ZR_BENCH_VARIANTS_H
#define ZR_BENCH_VARIANTS_H

#include "baselines.h"
#include "coefficient_stream.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace zr_bench {

// A value the compiler cannot see through.
template <class T>
inline T opaque(T v)
{
    asm volatile("" : "+r"(v));
    return v;
}

struct Exported {
    using Reader = Mp4BitReader;
    static constexpr bool kInlined = false;

    static Reader over(const std::vector<uint8_t> &ring)
    {
        Mp4BitReader r;
        Mp4Initbits(&r, ring.data(), uint32_t(ring.size()), ring.data(),
                    ring.data() + ring.size() - 1);
        return r;
    }
    static uint32_t show(const Reader *r, int n) { return Mp4Showbits(r, n); }
    static uint32_t get(Reader *r, int n) { return Mp4Getbits(r, n); }
    static uint32_t get1(Reader *r) { return Mp4Getbits1(r); }
    static void flush(Reader *r, int n) { Mp4Flushbits(r, uint32_t(n)); }
    static uint32_t nextbits_aligned(const Reader *r, int n, int32_t *stuffLen)
    {
        return Mp4NextbitsBytealigned(r, n, 0, stuffLen);
    }
    static const Mp4VlcEntry *vld(Reader *r, int32_t code) { return Mp4VldTableB17(r, code); }
    static int32_t lmax(const EscapeLimits *, int32_t last, int32_t run)
    {
        return Mp4VldTableB20(last, run);
    }
    static int32_t rmax(const EscapeLimits *, int32_t last, int32_t level)
    {
        return Mp4VldTableB22(last, level);
    }
};

struct Inline {
    using Reader = Mp4BitReader;
    static constexpr bool kInlined = true;

    static Reader over(const std::vector<uint8_t> &ring) { return Exported::over(ring); }
    static uint32_t show(const Reader *r, int n) { return inlined::show(r, uint32_t(n)); }
    static uint32_t get(Reader *r, int n) { return inlined::get(r, uint32_t(n)); }
    static uint32_t get1(Reader *r) { return inlined::get1(r); }
    static void flush(Reader *r, int n) { inlined::flush(r, uint32_t(n)); }
    static uint32_t nextbits_aligned(const Reader *r, int n, int32_t *stuffLen)
    {
        return inlined::stuffed_peek(r, uint32_t(n), stuffLen);
    }
    static const Mp4VlcEntry *vld(Reader *r, int32_t code) { return inlined::vld_b17(r, code); }
    static int32_t lmax(const EscapeLimits *l, int32_t last, int32_t run)
    {
        return l->lmax[last][run];
    }
    static int32_t rmax(const EscapeLimits *l, int32_t last, int32_t level)
    {
        return l->rmax[last][level];
    }
};

struct Bytewise {
    using Reader = ByteReader;
    static constexpr bool kInlined = false;

    static Reader over(const std::vector<uint8_t> &ring)
    {
        return ByteReader{ring.data(), uint32_t(ring.size()), 0, 0};
    }
    static uint32_t show(const Reader *r, int n) { return byte_show(r, uint32_t(n)); }
    static uint32_t get(Reader *r, int n) { return byte_get(r, uint32_t(n)); }
    static uint32_t get1(Reader *r) { return byte_get1(r); }
    static void flush(Reader *r, int n) { byte_flush(r, uint32_t(n)); }
    static uint32_t nextbits_aligned(const Reader *r, int n, int32_t *stuffLen)
    {
        return byte_stuffed_peek(r, uint32_t(n), stuffLen);
    }
    static const Mp4VlcEntry *vld(Reader *r, int32_t code)
    {
        const Mp4VlcEntry *e = probe_b17(code);
        if (e != nullptr)
            byte_flush(r, uint32_t(e->len));
        return e;
    }
    static int32_t lmax(const EscapeLimits *l, int32_t last, int32_t run)
    {
        return l->lmax[last][run];
    }
    static int32_t rmax(const EscapeLimits *l, int32_t last, int32_t level)
    {
        return l->rmax[last][level];
    }
};

// Where a loop leaves a reader, for the counter to print.
inline uint64_t digest(const Mp4BitReader &r) { return r.bitPos + r.curWord; }
inline uint64_t digest(const ByteReader &r) { return r.bit + r.byte; }

constexpr size_t kRingBytes = 64 * 1024;

// Readers at seeded random positions, for the operations that do not
// consume: a decoder peeks at every bit position, not at one.
constexpr int kPositions = 256;

// A ring of 64 KiB of seeded random bytes.
inline const std::vector<uint8_t> &random_ring()
{
    static const std::vector<uint8_t> ring = [] {
        std::vector<uint8_t> r(kRingBytes);
        std::mt19937 rng(5);
        for (uint8_t &b : r)
            b = uint8_t(rng());
        return r;
    }();
    return ring;
}

// kPositions readers of variant V over the random ring, at the same
// positions for every variant.
template <class V>
const typename V::Reader *positioned()
{
    static const std::vector<typename V::Reader> set = [] {
        std::mt19937 rng(7);
        std::vector<typename V::Reader> readers;
        for (int i = 0; i < kPositions; i++) {
            typename V::Reader r = V::over(random_ring());
            for (uint32_t left = rng() % (8 * (kRingBytes - 64)); left > 0;) {
                uint32_t n = left < 32 ? left : 32;
                V::flush(&r, int(n));
                left -= n;
            }
            readers.push_back(r);
        }
        return readers;
    }();
    return set.data();
}

// kPositions bit offsets into the random ring, for Mp4ResetSwBitsStatus.
inline const std::vector<uint32_t> &reset_offsets()
{
    static const std::vector<uint32_t> offsets = [] {
        std::mt19937 rng(11);
        std::vector<uint32_t> o(kPositions);
        for (uint32_t &v : o)
            v = rng() % (8 * kRingBytes);
        return o;
    }();
    return offsets;
}

}  // namespace zr_bench

#endif
