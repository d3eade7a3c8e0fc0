// SPDX-License-Identifier: BSD-2-Clause
// Internals of the video-engine register subsystem: register offsets and bits,
// the shadow list, and the single-access helpers that every operation uses.
//
// Two rules that every file of src/ve/ follows:
//
// - A status value read for a test is held in a volatile local, set to 0 on
//   entry, and the test reads it from there. The compiler must then store
//   every read to that slot and load the test from it: each register read
//   stays exactly one access, with its own test, in program order, at every
//   optimisation level (no read merged with the next, none moved out of a
//   wait loop), and a debugger stopped in a wait finds the last value read
//   (0 before the first).
// - A function that calls Mp4SetInternalIntrEnableBits (Mp4ClearStatusReg)
//   lives in a file of its own, apart from the definition. Within one
//   translation unit a compiler may inline or bind the call to the local
//   definition whatever the interposition flags say; across translation
//   units, without link-time optimisation, it can only call the exported
//   symbol, which a definition elsewhere in the process takes over. The bit
//   reader keeps its callers of Mp4Flushbits apart from its definition for
//   the same reason.
#ifndef ZR_VE_VE_INTERNAL_H
#define ZR_VE_VE_INTERNAL_H

#include <cstdint>

#include "zrmpeg4base.h"

namespace zr::ve {

// Byte offsets of the MPEG block's registers.
inline constexpr uint32_t kMbaReg = 0x10;
inline constexpr uint32_t kControlReg = 0x14;
inline constexpr uint32_t kStatusReg = 0x1C;
inline constexpr uint32_t kVldBitOffsetReg = 0x2C;

// Status register bits.
inline constexpr uint32_t kFinishFlag = 0x1;
inline constexpr uint32_t kBusyBits = 0x3F00;
inline constexpr uint32_t kMcBusy = 0x1000;
inline constexpr uint32_t kVeBusy = 0x2000;
inline constexpr uint32_t kIdctInEmpty = 0x4000;
inline constexpr uint32_t kIqisInEmpty = 0x8000;

// Status reads a bounded wait makes before it gives up: one before the loop
// and 0x200000 in it.
inline constexpr uint32_t kWaitReads = 0x200001;

// Value that Mp4InitGlobalVariable gives the control shadow (bits 3 and 4).
inline constexpr uint32_t kControlShadowInit = 0x18;

// Register-block selectors of VeOps::getRegisterBlock.
inline constexpr int32_t kCoreBlock = 0;
inline constexpr int32_t kMpegBlock = 1;
inline constexpr int32_t kMode2Block = 3;

// Core block: register 0x00 holds the engine mode in bits 0 to 3.
inline constexpr uint32_t kModeReg = 0x00;
inline constexpr uint32_t kModeMask = 0xF;
inline constexpr uint32_t kMpegMode = 0;
inline constexpr uint32_t kMode2 = 2;

// Interrupt-enable and status bits that engine control sets.
inline constexpr uint32_t kMpegIntrEnable = 0x7C;  // MPEG block 0x14, bits 2..6
inline constexpr uint32_t kMpegStatusClear = 0xF;  // MPEG block 0x1C, bits 0..3
inline constexpr uint32_t kMode2IntrReg = 0x24;
inline constexpr uint32_t kMode2IntrEnable = 0xF;
inline constexpr uint32_t kMode2StatusReg = 0x2C;
inline constexpr uint32_t kMode2StatusClear = 0x7;

// The 32-bit register at `offset` bytes into a block. Every use of the result
// is one device access.
inline volatile uint32_t &reg(volatile void *block, uint32_t offset)
{
    return *reinterpret_cast<volatile uint32_t *>(static_cast<volatile uint8_t *>(block) + offset);
}

// The MPEG block's base address, loaded from nMp4BaseMpegRegisterAddr in
// exactly one access; an operation calls this once and keeps the result.
inline volatile void *mpeg_block()
{
    void *volatile const &base = nMp4BaseMpegRegisterAddr;
    return base;
}

// Calls into the platform's VeOps table. Clang's -fsanitize=function would
// type-check them with a C++-only runtime that this library does not link.
#if defined(__clang__)
#define ZR_VE_PLATFORM_CALL __attribute__((no_sanitize("function")))
#else
#define ZR_VE_PLATFORM_CALL
#endif

// A block from the access layer; reads veOps and veHandle from the record
// anew on every call.
ZR_VE_PLATFORM_CALL inline volatile uint32_t *lookup_block(const Mp4VeControlRecord *record,
                                                           int32_t selector)
{
    return record->veOps->getRegisterBlock(record->veHandle, selector);
}

// Sets `bits` in the register of the engine's current mode: the three
// lookups (core, MPEG and mode-2 blocks, always all three, in that order),
// one read of the mode, then one read and one write of the MPEG block's
// register in mode 0 or of the mode-2 block's in mode 2; other modes touch
// nothing more.
struct ModeRegister {
    uint32_t offset;
    uint32_t bits;
};
inline void set_mode_bits(const Mp4VeControlRecord *record, ModeRegister mpeg, ModeRegister mode2)
{
    volatile uint32_t *const core = lookup_block(record, kCoreBlock);
    volatile uint32_t *const mpegBlock = lookup_block(record, kMpegBlock);
    volatile uint32_t *const mode2Block = lookup_block(record, kMode2Block);
    const uint32_t mode = reg(core, kModeReg) & kModeMask;
    if (mode == kMpegMode)
        reg(mpegBlock, mpeg.offset) = reg(mpegBlock, mpeg.offset) | mpeg.bits;
    else if (mode == kMode2)
        reg(mode2Block, mode2.offset) = reg(mode2Block, mode2.offset) | mode2.bits;
}

}  // namespace zr::ve

// The 58 shadows of MPEG-block registers, in register order; the two vecore
// shadows are not in the list. CONTROL(name) is applied to the control
// register's shadow, X(name) to each of the others.
// One shadow a line, which the formatter would refill.
// clang-format off
#define ZR_MPEG_SHADOWS(X, CONTROL) \
    X(mp4mphr_reg00) \
    X(mp4mvophr_reg04) \
    X(mp4fsize_reg08) \
    X(mp4picsize_reg0c) \
    X(mp4mbaddr_reg10) \
    CONTROL(mp4vectrl_reg14) \
    X(mp4vetrigger_reg18) \
    X(mp4vestat_reg1c) \
    X(mp4trbtrdfld_reg20) \
    X(mp4trbtrdfrm_reg24) \
    X(mp4vldbaddr_reg28) \
    X(mp4vldoffset_reg2c) \
    X(mp4vldlen_reg30) \
    X(mp4vbvsize_reg34) \
    X(mp4mbhaddr_reg38) \
    X(mp4vldoffset_reg38) \
    X(mp4vldlen_reg3c) \
    X(mp4dcacaddr_reg3c) \
    X(mp4dblkaddr_reg40) \
    X(mp4ncfaddr_reg44) \
    X(mp4rec_yframaddr_reg48) \
    X(mp4rec_cframaddr_reg4c) \
    X(mp4for_yframaddr_reg50) \
    X(mp4for_cframaddr_reg54) \
    X(mp4back_yframaddr_reg58) \
    X(mp4back_cframaddr_reg5c) \
    X(mp4socx_reg60) \
    X(mp4socy_reg64) \
    X(mp4sol_reg68) \
    X(mp4sdlx_reg6c) \
    X(mp4sdly_reg70) \
    X(mp4spriteshifter_reg74) \
    X(mp4sdcx_reg78) \
    X(mp4sdcy_reg7c) \
    X(mp4iqminput_reg80) \
    X(mp4qcinput_reg84) \
    X(mp4msmpeg4_pichdr_reg88) \
    X(mp4vp6pichdr_reg8c) \
    X(mp4iqidctinput_reg90) \
    X(mp4mbh_reg94) \
    X(mp4mv1_reg98) \
    X(mp4mv2_reg9c) \
    X(mp4mv3_rega0) \
    X(mp4mv4_rega4) \
    X(mp4mv5_rega8) \
    X(mp4mv6_regac) \
    X(mp4mv7_regb0) \
    X(mp4mv8_regb4) \
    X(mp4jpeg_sdctl_regb8) \
    X(mp4jpeg_mcu_regbc) \
    X(mp4jpeg_resintc0) \
    X(mp4errflag_regc4) \
    X(mp4crtmb_regc8) \
    X(mp4rotf_yfrmaddr_regcc) \
    X(mp4rotf_cfrmaddr_regd0) \
    X(mp4extra_func_ctrl_regd4) \
    X(mp4Jpg_start_mcuco_regd8) \
    X(mp4Jpg_end_mcuco_regdc)
// clang-format on

#endif  // ZR_VE_VE_INTERNAL_H
