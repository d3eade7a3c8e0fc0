// SPDX-License-Identifier: BSD-2-Clause
// The five bounded waits on the status register, with a plain model of each
// one's condition.
#ifndef TESTS_VE_WAIT_TABLE_H
#define TESTS_VE_WAIT_TABLE_H

#include <cstdint>

#include "zrmpeg4base.h"

namespace vetest {

inline constexpr uint32_t kStatusReg = 0x1C;
// Status reads a wait makes before it gives up.
inline constexpr uint64_t kWaitReads = 2097153;

struct WaitCase {
    const char *name;
    int32_t (*wait)(void);
    uint32_t bit;       // the status bit it waits on
    bool wait_for_set;  // true: waits for the bit to be 1, else for 0
    uint32_t meets;     // a status word that meets the condition
    uint32_t fails;     // one that does not
    bool acknowledges;  // Mp4CheckFinishFlag: a further read and a write
};

inline const WaitCase kWaits[] = {
    {"Mp4CheckMcFree", Mp4CheckMcFree, 0x1000, false, 0xEFFF, 0xFFFFFFFF, false},
    {"Mp4CheckVEFree", Mp4CheckVEFree, 0x2000, false, 0x1000, 0xFFFFFFFF, false},
    {"Mp4CheckIdctInEmpty", Mp4CheckIdctInEmpty, 0x4000, true, 0x4000, 0xFFFFBFFF, false},
    {"Mp4CheckIqisInEmpty", Mp4CheckIqisInEmpty, 0x8000, true, 0x8000, 0xFFFF7FFF, false},
    {"Mp4CheckFinishFlag", Mp4CheckFinishFlag, 0x1, true, 0x1, 0xFFFFFFFE, true},
};

inline bool meets(const WaitCase &w, uint32_t status)
{
    return ((status & w.bit) != 0) == w.wait_for_set;
}

}  // namespace vetest

#endif  // TESTS_VE_WAIT_TABLE_H
