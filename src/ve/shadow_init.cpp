#include "ve/ve_internal.h"

// Zeroes the 58 MPEG-block shadows, then gives the control shadow its initial
// bits. The vecore shadows and the base pointers keep their values.
void Mp4InitGlobalVariable(void)
{
#define ZR_ZERO_SHADOW(name) name = 0;
#define ZR_SKIP_SHADOW(name)
    ZR_MPEG_SHADOWS(ZR_ZERO_SHADOW, ZR_SKIP_SHADOW)
#undef ZR_SKIP_SHADOW
#undef ZR_ZERO_SHADOW
    mp4vectrl_reg14 = zr::ve::kControlShadowInit;
}
