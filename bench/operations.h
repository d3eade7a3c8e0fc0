// SPDX-License-Identifier: BSD-2-Clause
// Every measured operation, written once for zr_bench (timed with Google
// Benchmark) and zr_insn_count (instructions counted on AArch64): the kind
// of loop each runs in, the step the loop repeats, and the list of all of
// them under the names both print. Each program has a loop for each kind.
#ifndef ZR_BENCH_OPERATIONS_H
#define ZR_BENCH_OPERATIONS_H

#include "coefficient_ops.h"
#include "variants.h"

#include <string>
#include <type_traits>

namespace zr_bench {

// --- kinds of loop ----------------------------------------------------------

// The step on each of the positioned readers in turn (operations that do
// not consume).
struct AtPositions {};
// The step again and again on one reader walking the random ring.
struct OnOneReader {};
// The step on one reader with each of the reset offsets in turn.
struct AtOffsets {};
// Over the coefficient streams (no step): the lookup alone, fed the
// stream's look-aheads; peek, lookup and sign bit over the table codes;
// the decoder's whole loop, escapes included.
struct Lookups {};
struct SignedLookups {};
struct CoefficientLoop {};

// Runs f() and gives what it returns to keep, if it returns anything.
template <class Keep, class F>
inline void keep_result(Keep keep, F f)
{
    if constexpr (std::is_void_v<decltype(f())>)
        f();
    else
        keep(f());
}

// A step's state that its loop must keep after the last step, if any.
template <class Step>
inline uint64_t tail(const Step &step)
{
    if constexpr (requires { step.tail(); })
        return step.tail();
    else
        return 0;
}

// --- steps: call<V>(reader) is one call of the operation with variant V -----

// Mp4Bytealigned, the cheapest exported call: the floor of any.
struct Floor {
    const uint32_t n = opaque(3u);
    template <class V>
    int32_t call(const Mp4BitReader *r) const
    {
        return Mp4Bytealigned(r, n);
    }
};

template <int N>
struct Show {
    template <class V>
    uint32_t call(const typename V::Reader *r) const
    {
        return V::show(r, N);
    }
};

constexpr int kAlignedBits = 17;  // a resync marker's length

struct NextbitsAligned {
    int32_t stuff = 0;
    template <class V>
    uint32_t call(const typename V::Reader *r)
    {
        return V::nextbits_aligned(r, kAlignedBits, &stuff);
    }
    uint64_t tail() const { return uint64_t(stuff); }
};

template <int N>
struct Get {
    template <class V>
    uint32_t call(typename V::Reader *r) const
    {
        return V::get(r, N);
    }
};

struct Get1 {
    template <class V>
    uint32_t call(typename V::Reader *r) const
    {
        return V::get1(r);
    }
};

template <int N>
struct Flush {
    template <class V>
    auto call(typename V::Reader *r) const
    {
        V::flush(r, N);
        // Inlined flushes of a constant width would fold into fewer: each
        // one's position is kept.
        if constexpr (V::kInlined)
            return r->bitPos;
    }
};

struct Reset {
    template <class V>
    uint32_t call(Mp4BitReader *r, uint32_t offset) const
    {
        Mp4ResetSwBitsStatus(r, offset);
        return r->curWord;
    }
};

// --- the list ---------------------------------------------------------------

// NAME/exported, NAME/inline and NAME/bytewise.
template <class Kind, class Step, class Table>
void add_variants(Table &t, const std::string &name)
{
    t.template add<Kind, Step, Exported>(name + "/exported");
    t.template add<Kind, Step, Inline>(name + "/inline");
    t.template add<Kind, Step, Bytewise>(name + "/bytewise");
}

// Every operation, in the order the tables show them, as
// t.add<Kind, Step, Variant>(name): "floor/..." for the floors, else
// "<operation>/<variant>".
template <class Table>
void add_operations(Table &t)
{
    t.template add<OnOneReader, Floor, Exported>("floor/Mp4Bytealigned");
    t.template add<AtPositions, Floor, Exported>("floor/Mp4Bytealigned@positions");
    add_variants<AtPositions, Show<12>>(t, "Mp4Showbits(12)");
    add_variants<AtPositions, Show<32>>(t, "Mp4Showbits(32)");
    add_variants<OnOneReader, Get<1>>(t, "Mp4Getbits(1)");
    add_variants<OnOneReader, Get<5>>(t, "Mp4Getbits(5)");
    add_variants<OnOneReader, Get<12>>(t, "Mp4Getbits(12)");
    add_variants<OnOneReader, Get<32>>(t, "Mp4Getbits(32)");
    add_variants<OnOneReader, Get1>(t, "Mp4Getbits1");
    add_variants<OnOneReader, Flush<5>>(t, "Mp4Flushbits(5)");
    add_variants<OnOneReader, Flush<32>>(t, "Mp4Flushbits(32)");
    add_variants<AtPositions, NextbitsAligned>(t, "Mp4NextbitsBytealigned(17)");
    t.template add<AtOffsets, Reset, Exported>("Mp4ResetSwBitsStatus/exported");
    add_variants<Lookups, void>(t, "Mp4VldTableB17");
    add_variants<SignedLookups, void>(t, "Mp4VldTableB17+sign");
    add_variants<CoefficientLoop, void>(t, "coefficient loop");
}

}  // namespace zr_bench

#endif
