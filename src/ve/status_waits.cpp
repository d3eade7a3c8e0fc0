// SPDX-License-Identifier: BSD-2-Clause
// Bounded waits on bits of the MPEG block's status register.
#include "ve/ve_internal.h"

namespace {

using namespace zr::ve;

// Reads the status register into `status` until `met` holds for the value
// read, at most kWaitReads times. True when it held.
template <class Condition>
inline bool wait_status(volatile void *mpeg, volatile uint32_t &status, Condition met)
{
    status = reg(mpeg, kStatusReg);
    if (met(status))
        return true;
    for (uint32_t left = kWaitReads; --left != 0;) {
        status = reg(mpeg, kStatusReg);
        if (met(status))
            return true;
    }
    return false;
}

template <uint32_t Bit>
constexpr auto bit_clear = [](uint32_t status) { return (status & Bit) == 0; };
template <uint32_t Bit>
constexpr auto bit_set = [](uint32_t status) { return (status & Bit) != 0; };

template <class Condition>
inline int32_t wait_for(Condition met)
{
    volatile void *const mpeg = mpeg_block();
    volatile uint32_t status = 0;
    return wait_status(mpeg, status, met) ? 1 : 0;
}

}  // namespace

extern "C" {

int32_t Mp4CheckMcFree(void) { return wait_for(bit_clear<kMcBusy>); }

int32_t Mp4CheckVEFree(void) { return wait_for(bit_clear<kVeBusy>); }

int32_t Mp4CheckIdctInEmpty(void) { return wait_for(bit_set<kIdctInEmpty>); }

int32_t Mp4CheckIqisInEmpty(void) { return wait_for(bit_set<kIqisInEmpty>); }

// The acknowledgement is made from a fresh read, not from the value that met
// the condition: bits that changed meanwhile go back as they now are.
int32_t Mp4CheckFinishFlag(void)
{
    volatile void *const mpeg = mpeg_block();
    volatile uint32_t status = 0;
    if (!wait_status(mpeg, status, bit_set<kFinishFlag>))
        return 0;
    const uint32_t ack = reg(mpeg, kStatusReg) | kFinishFlag;
    // Volatile so that the shadow is written before the register.
    *static_cast<volatile uint32_t *>(&mp4vestat_reg1c) = ack;
    reg(mpeg, kStatusReg) = ack;
    return 1;
}

}  // extern "C"
