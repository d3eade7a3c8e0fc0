// The intra_dc_vlc_thr rule of ISO/IEC 14496-2.
#include "zrmpeg4base.h"

// 1 when an intra block codes its DC coefficient with the intra DC VLC, 0
// when it codes it as an ordinary coefficient. Only the low 3 bits of `thr`
// count: 0 always uses the DC VLC, 7 never, 1 to 6 switch away from it once
// the running quantiser reaches 13, 15, ..., 23 (a negative qp is below
// every threshold).
extern "C" int32_t Mp4GetUseIntraDcVlc(int32_t qp, uint32_t thr)
{
    const uint32_t code = thr & 7;
    if (code == 0)
        return 1;
    if (code == 7)
        return 0;
    return qp < int32_t(11 + 2 * code) ? 1 : 0;
}
