// SPDX-License-Identifier: BSD-2-Clause
// The shadows' initial values: the vecore shadows and the base pointers are
// the callers' and keep theirs.
#include "ve/ve_internal.h"

extern "C" {

void Mp4InitGlobalVariable(void)
{
#define ZR_ZERO_SHADOW(name) name = 0;
#define ZR_SKIP_SHADOW(name)
    ZR_MPEG_SHADOWS(ZR_ZERO_SHADOW, ZR_SKIP_SHADOW)
#undef ZR_SKIP_SHADOW
#undef ZR_ZERO_SHADOW
    mp4vectrl_reg14 = zr::ve::kControlShadowInit;
}

}  // extern "C"
