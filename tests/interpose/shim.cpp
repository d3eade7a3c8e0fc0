// SPDX-License-Identifier: BSD-2-Clause
#include "interpose/shim.h"

#include <dlfcn.h>

namespace zr::test::shim {

std::vector<FlushCall> flush_calls;
uint32_t flush_extra = 0;
std::function<void(Mp4VeControlRecord *)> on_set_intr_enable_bits;

FlushFn library_flushbits()
{
    static const FlushFn next = reinterpret_cast<FlushFn>(dlsym(RTLD_NEXT, "Mp4Flushbits"));
    return next;
}

SetIntrFn library_set_intr_enable_bits()
{
    static const SetIntrFn next =
        reinterpret_cast<SetIntrFn>(dlsym(RTLD_NEXT, "Mp4SetInternalIntrEnableBits"));
    return next;
}

}  // namespace zr::test::shim

extern "C" {

void Mp4Flushbits(Mp4BitReader *reader, uint32_t n)
{
    using namespace zr::test::shim;
    flush_calls.push_back({reader, n});
    const uint32_t extra = flush_extra;
    flush_extra = 0;
    library_flushbits()(reader, n + extra);
}

void Mp4SetInternalIntrEnableBits(Mp4VeControlRecord *record)
{
    using namespace zr::test::shim;
    if (on_set_intr_enable_bits)
        on_set_intr_enable_bits(record);
    library_set_intr_enable_bits()(record);
}

}  // extern "C"
