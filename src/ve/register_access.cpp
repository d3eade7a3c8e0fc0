// SPDX-License-Identifier: BSD-2-Clause
// One-access operations on the MPEG block.
#include "ve/ve_internal.h"

using zr::ve::reg;

extern "C" {

// The offset counts bytes, not words; no shadow word is updated here.
void Mp4VERegWriteD(uint32_t offset, uint32_t value) { reg(zr::ve::mpeg_block(), offset) = value; }

uint32_t Mp4GetMba(void) { return reg(zr::ve::mpeg_block(), zr::ve::kMbaReg); }

uint32_t Mp4GetBitoffset(void) { return reg(zr::ve::mpeg_block(), zr::ve::kVldBitOffsetReg); }

// Samples the status once without waiting: 1 if any of bits 8 to 13 is set, so 0x2000 gives 1 and
// 0x4000 gives 0.
int32_t Mp4CheckVEBusy(void)
{
    volatile void *const mpeg = zr::ve::mpeg_block();
    volatile uint32_t status = 0;
    status = reg(mpeg, zr::ve::kStatusReg);
    return (status & zr::ve::kBusyBits) != 0 ? 1 : 0;
}

}  // extern "C"
