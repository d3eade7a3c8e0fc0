// The reader operations that the coefficient loop (decode_events) runs on,
// three ways: through the exported symbols, with the rules inlined, and
// with the byte-at-a-time reader. Shared by zr_bench and zr_insn_count.
#ifndef ZR_BENCH_COEFFICIENT_OPS_H
#define ZR_BENCH_COEFFICIENT_OPS_H

#include "baselines.h"
#include "coefficient_stream.h"

namespace zr_bench {

inline uint64_t mix_entry(uint64_t h, const Mp4VlcEntry *e, uint32_t sign)
{
    int32_t level = e->val & 0xF;
    return mix_event(h, e->val >> 12, (e->val >> 4) & 0xFF, sign ? -level : level);
}

struct ExportedOps {
    Mp4BitReader *r;
    uint32_t show(int n) { return Mp4Showbits(r, n); }
    uint32_t get(int n) { return Mp4Getbits(r, n); }
    uint32_t get1() { return Mp4Getbits1(r); }
    void flush(int n) { Mp4Flushbits(r, uint32_t(n)); }
    const Mp4VlcEntry *vld(int32_t code) { return Mp4VldTableB17(r, code); }
    int32_t lmax(int32_t last, int32_t run) { return Mp4VldTableB20(last, run); }
    int32_t rmax(int32_t last, int32_t level) { return Mp4VldTableB22(last, level); }
};

struct InlineOps {
    Mp4BitReader r;
    const EscapeLimits *limits;
    uint32_t show(int n) { return inlined::show(&r, uint32_t(n)); }
    uint32_t get(int n) { return inlined::get(&r, uint32_t(n)); }
    uint32_t get1() { return inlined::get1(&r); }
    void flush(int n) { inlined::flush(&r, uint32_t(n)); }
    const Mp4VlcEntry *vld(int32_t code) { return inlined::vld_b17(&r, code); }
    int32_t lmax(int32_t last, int32_t run) { return limits->lmax[last][run]; }
    int32_t rmax(int32_t last, int32_t level) { return limits->rmax[last][level]; }
};

struct BytewiseOps {
    ByteReader r;
    const EscapeLimits *limits;
    uint32_t show(int n) { return byte_show(&r, uint32_t(n)); }
    uint32_t get(int n) { return byte_get(&r, uint32_t(n)); }
    uint32_t get1() { return byte_get1(&r); }
    void flush(int n) { byte_flush(&r, uint32_t(n)); }
    const Mp4VlcEntry *vld(int32_t code)
    {
        const Mp4VlcEntry *e = probe_b17(code);
        if (e != nullptr)
            byte_flush(&r, uint32_t(e->len));
        return e;
    }
    int32_t lmax(int32_t last, int32_t run) { return limits->lmax[last][run]; }
    int32_t rmax(int32_t last, int32_t level) { return limits->rmax[last][level]; }
};

}  // namespace zr_bench

#endif
