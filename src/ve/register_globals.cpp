// SPDX-License-Identifier: BSD-2-Clause
// The exported register base pointers and shadow words. Nothing in this file
// reads or writes them: the operations live in other files and reach them
// through their exported symbols, so that they act on the copies a caller's
// executable may hold.
#include "ve/ve_internal.h"

extern "C" {

void *nMp4BaseMpegRegisterAddr;
void *nMp4BaseVC1RegisterAddr;

#define ZR_DEFINE_SHADOW(name) uint32_t name;
ZR_MPEG_SHADOWS(ZR_DEFINE_SHADOW, ZR_DEFINE_SHADOW)
#undef ZR_DEFINE_SHADOW

uint32_t mp4vecore_modesel_reg00;
uint32_t mp4vecore_status_reg1c;

}  // extern "C"
