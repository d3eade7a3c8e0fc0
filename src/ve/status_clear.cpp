// Clearing the engine's status bits. Kept apart from
// Mp4SetInternalIntrEnableBits so that the call below always goes through the
// exported symbol: a definition elsewhere in the process takes effect here.
#include "ve/ve_internal.h"

using namespace zr::ve;

void Mp4ClearStatusReg(Mp4VeControlRecord *record)
{
    // Status flags clear when written as 1; the other bits go back as read.
    set_mode_bits(record, {kStatusReg, kMpegStatusClear}, {kMode2StatusReg, kMode2StatusClear});
    Mp4SetInternalIntrEnableBits(record);
}
