// SPDX-License-Identifier: BSD-2-Clause
// A long stream of inter-block coefficient codes (ISO/IEC 14496-2 Table
// B-17), written from the code list with the event mix of a real stream, and
// the decode loop that a decoder runs over it.
#ifndef ZR_BENCH_COEFFICIENT_STREAM_H
#define ZR_BENCH_COEFFICIENT_STREAM_H

#include "zrmpeg4base.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr_bench {

constexpr int32_t kEscapeVal = 7167;

// LMAX and RMAX of the inter table, worked out from the code list: the
// largest level of each (last, run) and the largest run of each
// (last, level).
struct EscapeLimits {
    int32_t lmax[2][64] = {};
    int32_t rmax[2][64] = {};
};

struct CoefficientStream {
    std::vector<uint8_t> ring;  // the coded stream, then zero bytes
    uint64_t bits = 0;          // coded bits
    size_t events = 0;          // coefficient events, escaped ones included
    size_t escapes = 0;
    std::vector<uint16_t> lookaheads;  // the 12-bit look-ahead of every table lookup
    uint64_t checksum = 0;             // what decode_events gives over the whole stream
    EscapeLimits limits;
};

// `events` events drawn with seed `seed`. Each code of the list (the escape
// included, unless withEscapes is false) is drawn with probability
// 2^-length, the distribution the code was built for; an escape goes on as
// type 1 (level offset), type 2 (run offset) or type 3 (fixed length) in
// 4:3:3 proportion.
CoefficientStream make_coefficient_stream(const std::string &codeList, size_t events, uint32_t seed,
                                          bool withEscapes = true);

inline uint64_t mix_event(uint64_t h, int32_t last, int32_t run, int32_t level)
{
    return h * 0x9E3779B97F4A7C15ull +
           uint32_t(last << 24 | run << 16 | (uint32_t(level) & 0xFFFF));
}

// One table code and its (last, run, level); false for an invalid code or a
// second escape.
template <class Ops>
inline bool table_event(Ops &o, int32_t *last, int32_t *run, int32_t *level)
{
    const Mp4VlcEntry *e = o.vld(int32_t(o.show(12)));
    if (e == nullptr || e->val == kEscapeVal)
        return false;
    *last = e->val >> 12;
    *run = (e->val >> 4) & 0xFF;
    *level = e->val & 0xF;
    return true;
}

// The decoder's coefficient loop over `events` events, with the reader
// operations of Ops: show(n), get(n), get1(), flush(n), vld(code),
// lmax(last, run), rmax(last, level). Gives the checksum of the decoded
// events, or 0 at an invalid code.
template <class Ops>
inline uint64_t decode_events(Ops &o, size_t events)
{
    uint64_t h = 0;
    for (size_t i = 0; i < events; i++) {
        const Mp4VlcEntry *e = o.vld(int32_t(o.show(12)));
        if (e == nullptr)
            return 0;
        int32_t last, run, level;
        if (e->val != kEscapeVal) {
            last = e->val >> 12;
            run = (e->val >> 4) & 0xFF;
            level = e->val & 0xF;
            if (o.get1())
                level = -level;
        } else if (o.get1() == 0) {
            // Type 1: a table code whose level is offset by LMAX.
            if (!table_event(o, &last, &run, &level))
                return 0;
            level += o.lmax(last, run);
            if (o.get1())
                level = -level;
        } else if (o.get1() == 0) {
            // Type 2: a table code whose run is offset by RMAX + 1.
            if (!table_event(o, &last, &run, &level))
                return 0;
            run += o.rmax(last, level) + 1;
            if (o.get1())
                level = -level;
        } else {
            // Type 3: last, run, marker, a signed 12-bit level, marker.
            last = int32_t(o.get1());
            run = int32_t(o.get(6));
            o.flush(1);
            level = int32_t(o.get(12) << 20) >> 20;
            o.flush(1);
        }
        h = mix_event(h, last, run, level);
    }
    return h;
}

}  // namespace zr_bench

#endif
