// SPDX-License-Identifier: BSD-2-Clause
// The one interposition shim of the suite: this executable defines its own
// Mp4Flushbits and Mp4SetInternalIntrEnableBits (shim.cpp), ahead of the
// library's in the process's symbol search order. Each records its calls and
// then forwards to the library's definition, found with dlsym(RTLD_NEXT). The
// library's own calls of the two functions must arrive here.
#ifndef ZR_TESTS_INTERPOSE_SHIM_H
#define ZR_TESTS_INTERPOSE_SHIM_H

#include "zrmpeg4base.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zr::test::shim {

using FlushFn = void (*)(Mp4BitReader *, uint32_t);
using SetIntrFn = void (*)(Mp4VeControlRecord *);

// The library's definitions, behind the shim's; null if not found.
FlushFn library_flushbits();
SetIntrFn library_set_intr_enable_bits();

struct FlushCall {
    Mp4BitReader *reader;
    uint32_t n;
};

// Every call of the shim's Mp4Flushbits since the last clear.
extern std::vector<FlushCall> flush_calls;
// Extra bits that the next call consumes beyond its amount, as a replacement
// that skips bits of its own would; back to 0 after one call.
extern uint32_t flush_extra;

// Called by the shim's Mp4SetInternalIntrEnableBits before it forwards, when
// set.
extern std::function<void(Mp4VeControlRecord *)> on_set_intr_enable_bits;

}  // namespace zr::test::shim

#endif
