// SPDX-License-Identifier: BSD-2-Clause
// The intra_dc_vlc_thr rule of ISO/IEC 14496-2.
#include "zrmpeg4base.h"

// Codes 1 to 6 switch at 13, 15, ..., 23: 11 + 2 * code.
extern "C" int32_t Mp4GetUseIntraDcVlc(int32_t qp, uint32_t thr)
{
    const uint32_t code = thr & 7;
    if (code == 0)
        return 1;
    if (code == 7)
        return 0;
    return qp < int32_t(11 + 2 * code) ? 1 : 0;
}
