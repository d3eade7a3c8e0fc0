// SPDX-License-Identifier: BSD-2-Clause
// The tables: the references first, then each kernel replaced by the best
// version the CPU runs. On x86-64 SSE2 is part of the architecture; AVX2
// is asked of the CPU. On AArch64 NEON is part of the architecture.
#include <cstdlib>
#include <cstring>

#include "reconstruction/dsp/kernels.h"

namespace decode::dsp {

unsigned cpuFlags()
{
#if defined(__x86_64__)
    unsigned flags = kCpuSse2;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        flags |= kCpuAvx2;
    return flags;
#elif defined(__aarch64__)
    return kCpuNeon;
#else
    return 0;
#endif
}

Table tableFor(unsigned flags)
{
    Table t{};
    t.idctPut = idctPutC;
    t.idctAdd = idctAddC;
    t.halfSample[0] = halfSamplePutC;
    t.halfSample[1] = halfSampleAverageC;
    t.qpelH[0] = qpelHPutC;
    t.qpelH[1] = qpelHAverageC;
    t.qpelV[0] = qpelVPutC;
    t.qpelV[1] = qpelVAverageC;
    t.obmc = obmcC;
    t.deblockH = deblockHC;
    t.deblockV = deblockVC;
    t.warp = warpC;
    t.emulateEdge = emulateEdgeC;
#if defined(__x86_64__)
    if (flags & kCpuSse2) {
        t.idctPut = idctPutSse2;
        t.idctAdd = idctAddSse2;
        t.halfSample[0] = halfSamplePutSse2;
        t.halfSample[1] = halfSampleAverageSse2;
        t.qpelH[0] = qpelHPutSse2;
        t.qpelH[1] = qpelHAverageSse2;
        t.qpelV[0] = qpelVPutSse2;
        t.qpelV[1] = qpelVAverageSse2;
        t.obmc = obmcSse2;
        t.deblockH = deblockHSse2;
        t.deblockV = deblockVSse2;
    }
    if (flags & kCpuAvx2) {
        t.idctPut = idctPutAvx2;
        t.idctAdd = idctAddAvx2;
        t.qpelH[0] = qpelHPutAvx2;
        t.qpelH[1] = qpelHAverageAvx2;
        t.qpelV[0] = qpelVPutAvx2;
        t.qpelV[1] = qpelVAverageAvx2;
    }
#elif defined(__aarch64__)
    if (flags & kCpuNeon) {
        t.idctPut = idctPutNeon;
        t.idctAdd = idctAddNeon;
        t.halfSample[0] = halfSamplePutNeon;
        t.halfSample[1] = halfSampleAverageNeon;
        t.qpelH[0] = qpelHPutNeon;
        t.qpelH[1] = qpelHAverageNeon;
        t.qpelV[0] = qpelVPutNeon;
        t.qpelV[1] = qpelVAverageNeon;
        t.obmc = obmcNeon;
        t.deblockH = deblockHNeon;
        t.deblockV = deblockVNeon;
        t.warp = warpNeon;
    }
#else
    (void)flags;
#endif
    return t;
}

const Table &reference()
{
    static const Table t = tableFor(0);
    return t;
}

const Table &table()
{
    static const Table t = [] {
        const char *forced = std::getenv("ZR_DSP");
        return tableFor(forced && std::strcmp(forced, "c") == 0 ? 0 : cpuFlags());
    }();
    return t;
}

}  // namespace decode::dsp
