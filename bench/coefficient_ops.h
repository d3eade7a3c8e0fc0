// SPDX-License-Identifier: BSD-2-Clause
// The coefficient operations over the streams of real B-17 codes, written
// once for zr_bench and zr_insn_count: a variant's reader bound to a stream
// (the operations decode_events runs on), the streams, and the loops of the
// lookup alone and of the lookup with its sign bit.
#ifndef ZR_BENCH_COEFFICIENT_OPS_H
#define ZR_BENCH_COEFFICIENT_OPS_H

#include "coefficient_stream.h"
#include "variants.h"

namespace zr_bench {

// Events of each stream; the most that the counter runs.
constexpr size_t kEvents = 1 << 16;

// Every code of the list, escapes included.
inline const CoefficientStream &coefficient_stream()
{
    static const CoefficientStream s = make_coefficient_stream(ZR_B17_CODE_LIST, kEvents, 1);
    return s;
}

// Table codes only.
inline const CoefficientStream &table_code_stream()
{
    static const CoefficientStream s =
        make_coefficient_stream(ZR_B17_CODE_LIST, kEvents, 2, /*withEscapes=*/false);
    return s;
}

// A reader of variant V at the start of a stream, with the operations of
// decode_events.
template <class V>
struct CoefficientOps {
    typename V::Reader r;
    const EscapeLimits *limits;

    explicit CoefficientOps(const CoefficientStream &s)
        : r(V::over(s.ring))
        , limits(&s.limits)
    {
    }
    uint32_t show(int n) { return V::show(&r, n); }
    uint32_t get(int n) { return V::get(&r, n); }
    uint32_t get1() { return V::get1(&r); }
    void flush(int n) { V::flush(&r, n); }
    const Mp4VlcEntry *vld(int32_t code) { return V::vld(&r, code); }
    int32_t lmax(int32_t last, int32_t run) { return V::lmax(limits, last, run); }
    int32_t rmax(int32_t last, int32_t level) { return V::rmax(limits, last, level); }
};

// The lookup alone, fed the first n look-aheads of the stream in order;
// keep(entry) keeps each result alive.
template <class Ops, class Keep>
inline void lookups(Ops &o, const CoefficientStream &s, size_t n, Keep keep)
{
    const uint16_t *la = s.lookaheads.data();
    for (size_t i = 0; i < n; i++)
        keep(o.vld(la[i]));
}

inline uint64_t mix_entry(uint64_t h, const Mp4VlcEntry *e, uint32_t sign)
{
    int32_t level = e->val & 0xF;
    return mix_event(h, e->val >> 12, (e->val >> 4) & 0xFF, sign ? -level : level);
}

// Peek, lookup and sign bit over n table codes: the checksum of the events.
template <class Ops>
inline uint64_t signed_lookups(Ops &o, size_t n)
{
    uint64_t h = 0;
    for (size_t i = 0; i < n; i++) {
        const Mp4VlcEntry *e = o.vld(int32_t(o.show(12)));
        h = mix_entry(h, e, o.get1());
    }
    return h;
}

}  // namespace zr_bench

#endif
