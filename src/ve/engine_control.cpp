// SPDX-License-Identifier: BSD-2-Clause
// Engine reset, mode selection and interrupt enables through the platform's
// VE operations table.
#include "ve/ve_internal.h"

using namespace zr::ve;

extern "C" {

ZR_VE_PLATFORM_CALL int32_t Mp4ResetVeCore(Mp4VeResetRecord *record)
{
    return record->veOps->reset(record->veHandle);
}

void Mp4VeModeSelect(Mp4VeControlRecord *record, int32_t mode)
{
    volatile uint32_t *const core = lookup_block(record, kCoreBlock);
    const uint32_t selected = static_cast<uint8_t>(mode);
    if (selected == kMode2 || selected == kMpegMode)
        reg(core, kModeReg) = (reg(core, kModeReg) & ~kModeMask) | selected;
}

void Mp4SetInternalIntrEnableBits(Mp4VeControlRecord *record)
{
    set_mode_bits(record, {kControlReg, kMpegIntrEnable}, {kMode2IntrReg, kMode2IntrEnable});
}

}  // extern "C"
