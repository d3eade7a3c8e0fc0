// SPDX-License-Identifier: BSD-2-Clause
// Clearing the engine's status bits; in a file apart from
// Mp4SetInternalIntrEnableBits, which it calls (see ve/ve_internal.h).
#include "ve/ve_internal.h"

using namespace zr::ve;

extern "C" {

void Mp4ClearStatusReg(Mp4VeControlRecord *record)
{
    // Status flags clear when written as 1; the other bits go back as read.
    set_mode_bits(record, {kStatusReg, kMpegStatusClear}, {kMode2StatusReg, kMode2StatusClear});
    Mp4SetInternalIntrEnableBits(record);
}

}  // extern "C"
