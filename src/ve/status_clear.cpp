// Clearing the engine's status bits. Kept apart from
// Mp4SetInternalIntrEnableBits so that the call below always goes through the
// exported symbol: a definition elsewhere in the process takes effect here.
#include "ve/ve_internal.h"

using namespace zr::ve;

void Mp4ClearStatusReg(Mp4VeControlRecord *record) {
    volatile uint32_t *const core = lookup_block(record, kCoreBlock);
    volatile uint32_t *const mpeg = lookup_block(record, kMpegBlock);
    volatile uint32_t *const mode2 = lookup_block(record, kMode2Block);
    const uint32_t mode = reg(core, kModeReg) & kModeMask;
    // Status flags clear when written as 1; the other bits go back as read.
    if (mode == kMpegMode)
        reg(mpeg, kStatusReg) = reg(mpeg, kStatusReg) | kMpegStatusClear;
    else if (mode == kMode2)
        reg(mode2, kMode2StatusReg) = reg(mode2, kMode2StatusReg) | kMode2StatusClear;
    Mp4SetInternalIntrEnableBits(record);
}
