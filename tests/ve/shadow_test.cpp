// SPDX-License-Identifier: BSD-2-Clause
// The 60 exported shadow words and the two base pointers: separate
// variables, zero at load, and what Mp4InitGlobalVariable makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zrmpeg4base.h"

namespace {

// Gathers the exported shadow words in one table and runs the same checks over it: zero at load,
// separate storage, and the values left by Mp4InitGlobalVariable. The load-time values are copied
// by a global object before main runs, because the tests overwrite the live variables. The later
// tests write known patterns through the table's pointers and read them back, so they don't depend
// on what an earlier test left behind.
struct Shadow {
    const char *name;
    uint32_t *word;
    uint32_t offset;      // register offset in its block
    uint32_t after_init;  // value after Mp4InitGlobalVariable; kKept: unchanged
};

// The init test fills the shadows with this same value beforehand, so "unchanged" can be checked
// with the same comparison as a reset value.
constexpr uint32_t kKept = 0xFFFFFFFF;

// Builds the name and the address from one token, so a failure message can't name a different
// variable from the one checked.
#define SHADOW(name, offset, init)                                                                 \
    {                                                                                              \
#name, &name, offset, init                                                                 \
    }
// 0x38 and 0x3C each appear twice, for two separate variables. mp4vectrl_reg14 is the one entry
// that ends up nonzero, at 0x18, and the last two are the ones that initialisation leaves alone.
const Shadow kShadows[] = {
    SHADOW(mp4mphr_reg00, 0x00, 0),
    SHADOW(mp4mvophr_reg04, 0x04, 0),
    SHADOW(mp4fsize_reg08, 0x08, 0),
    SHADOW(mp4picsize_reg0c, 0x0C, 0),
    SHADOW(mp4mbaddr_reg10, 0x10, 0),
    SHADOW(mp4vectrl_reg14, 0x14, 0x18),
    SHADOW(mp4vetrigger_reg18, 0x18, 0),
    SHADOW(mp4vestat_reg1c, 0x1C, 0),
    SHADOW(mp4trbtrdfld_reg20, 0x20, 0),
    SHADOW(mp4trbtrdfrm_reg24, 0x24, 0),
    SHADOW(mp4vldbaddr_reg28, 0x28, 0),
    SHADOW(mp4vldoffset_reg2c, 0x2C, 0),
    SHADOW(mp4vldlen_reg30, 0x30, 0),
    SHADOW(mp4vbvsize_reg34, 0x34, 0),
    SHADOW(mp4mbhaddr_reg38, 0x38, 0),
    SHADOW(mp4vldoffset_reg38, 0x38, 0),
    SHADOW(mp4vldlen_reg3c, 0x3C, 0),
    SHADOW(mp4dcacaddr_reg3c, 0x3C, 0),
    SHADOW(mp4dblkaddr_reg40, 0x40, 0),
    SHADOW(mp4ncfaddr_reg44, 0x44, 0),
    SHADOW(mp4rec_yframaddr_reg48, 0x48, 0),
    SHADOW(mp4rec_cframaddr_reg4c, 0x4C, 0),
    SHADOW(mp4for_yframaddr_reg50, 0x50, 0),
    SHADOW(mp4for_cframaddr_reg54, 0x54, 0),
    SHADOW(mp4back_yframaddr_reg58, 0x58, 0),
    SHADOW(mp4back_cframaddr_reg5c, 0x5C, 0),
    SHADOW(mp4socx_reg60, 0x60, 0),
    SHADOW(mp4socy_reg64, 0x64, 0),
    SHADOW(mp4sol_reg68, 0x68, 0),
    SHADOW(mp4sdlx_reg6c, 0x6C, 0),
    SHADOW(mp4sdly_reg70, 0x70, 0),
    SHADOW(mp4spriteshifter_reg74, 0x74, 0),
    SHADOW(mp4sdcx_reg78, 0x78, 0),
    SHADOW(mp4sdcy_reg7c, 0x7C, 0),
    SHADOW(mp4iqminput_reg80, 0x80, 0),
    SHADOW(mp4qcinput_reg84, 0x84, 0),
    SHADOW(mp4msmpeg4_pichdr_reg88, 0x88, 0),
    SHADOW(mp4vp6pichdr_reg8c, 0x8C, 0),
    SHADOW(mp4iqidctinput_reg90, 0x90, 0),
    SHADOW(mp4mbh_reg94, 0x94, 0),
    SHADOW(mp4mv1_reg98, 0x98, 0),
    SHADOW(mp4mv2_reg9c, 0x9C, 0),
    SHADOW(mp4mv3_rega0, 0xA0, 0),
    SHADOW(mp4mv4_rega4, 0xA4, 0),
    SHADOW(mp4mv5_rega8, 0xA8, 0),
    SHADOW(mp4mv6_regac, 0xAC, 0),
    SHADOW(mp4mv7_regb0, 0xB0, 0),
    SHADOW(mp4mv8_regb4, 0xB4, 0),
    SHADOW(mp4jpeg_sdctl_regb8, 0xB8, 0),
    SHADOW(mp4jpeg_mcu_regbc, 0xBC, 0),
    SHADOW(mp4jpeg_resintc0, 0xC0, 0),
    SHADOW(mp4errflag_regc4, 0xC4, 0),
    SHADOW(mp4crtmb_regc8, 0xC8, 0),
    SHADOW(mp4rotf_yfrmaddr_regcc, 0xCC, 0),
    SHADOW(mp4rotf_cfrmaddr_regd0, 0xD0, 0),
    SHADOW(mp4extra_func_ctrl_regd4, 0xD4, 0),
    SHADOW(mp4Jpg_start_mcuco_regd8, 0xD8, 0),
    SHADOW(mp4Jpg_end_mcuco_regdc, 0xDC, 0),
    SHADOW(mp4vecore_modesel_reg00, 0x00, kKept),
    SHADOW(mp4vecore_status_reg1c, 0x1C, kKept),
};
#undef SHADOW
constexpr size_t kCount = sizeof kShadows / sizeof kShadows[0];
// Dropping or adding a row stops the build, so the loops can't silently cover a different number
// of variables.
static_assert(kCount == 60);

// Taken before any test runs.
struct AtLoad {
    uint32_t shadows[kCount];
    void *mpeg_base;
    void *vc1_base;
    AtLoad()
    {
        // Reads through the table, so the table has to be defined above the global object; objects
        // in one source file are initialised in order of definition.
        for (size_t i = 0; i < kCount; ++i)
            shadows[i] = *kShadows[i].word;
        mpeg_base = nMp4BaseMpegRegisterAddr;
        vc1_base = nMp4BaseVC1RegisterAddr;
    }
};
// Constructed during static initialisation. Its values stay valid for the load check even if
// another test runs first and changes the variables.
const AtLoad g_at_load;

TEST(Shadows, AllZeroAtLoad)
{
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(g_at_load.shadows[i], 0u) << kShadows[i].name << " at load";
    EXPECT_EQ(g_at_load.mpeg_base, nullptr) << "nMp4BaseMpegRegisterAddr at load";
    EXPECT_EQ(g_at_load.vc1_base, nullptr) << "nMp4BaseVC1RegisterAddr at load";
}

TEST(Shadows, SixtySeparateWords)
{
    static_assert(sizeof mp4vestat_reg1c == 4 && sizeof mp4vecore_status_reg1c == 4);
    static_assert(sizeof nMp4BaseMpegRegisterAddr == sizeof(void *));
    static_assert(sizeof nMp4BaseVC1RegisterAddr == sizeof(void *));
    std::vector<uintptr_t> at;
    // Addresses are collected as integers, because ordering pointers to unrelated variables with <
    // has no specified result.
    for (const Shadow &s : kShadows)
        at.push_back(reinterpret_cast<uintptr_t>(s.word));
    at.push_back(reinterpret_cast<uintptr_t>(&nMp4BaseMpegRegisterAddr));
    at.push_back(reinterpret_cast<uintptr_t>(&nMp4BaseVC1RegisterAddr));
    std::vector<uintptr_t> sorted = at;
    // Once sorted, comparing neighbours is enough to cover all pairs. Two names for one variable
    // would give a gap of 0, and partly overlapping words a gap below 4.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_GE(sorted[i] - sorted[i - 1], 4u) << "two exported variables overlap";
    // Each word holds its own value: write all, then read all back.
    for (size_t i = 0; i < kCount; ++i)
        *kShadows[i].word = 0x1000u + static_cast<uint32_t>(i);
    // Needs its own loop after the writes are complete. If rows 3 and 5 shared storage, row 3
    // would read 0x1005 here; checking right after each write would miss that.
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(*kShadows[i].word, 0x1000u + i) << kShadows[i].name;
}

TEST(Shadows, InitGlobalVariableResetsTheFiftyEightMpegShadows)
{
    // 64 words span offsets 0x00 to 0xFC, which includes the highest one in the table, 0xDC.
    alignas(16) static uint32_t block[64];
    for (uint32_t &w : block)
        w = 0xC0DE;
    int vc1_dummy = 0;
    // The null base shows that initialisation doesn't need a mapped block; the real one lets the
    // test see whether a register was written.
    for (void *base : {static_cast<void *>(nullptr), static_cast<void *>(block)}) {
        // All ones differs from both reset values, 0 and 0x18, so a shadow that initialisation
        // skipped can't pass by accident.
        for (const Shadow &s : kShadows)
            *s.word = 0xFFFFFFFF;
        nMp4BaseMpegRegisterAddr = base;
        nMp4BaseVC1RegisterAddr = &vc1_dummy;
        Mp4InitGlobalVariable();
        for (const Shadow &s : kShadows)
            EXPECT_EQ(*s.word, s.after_init)
                << s.name << " after Mp4InitGlobalVariable (base " << base << ")";
        // Initialisation resets shadows but must leave both base pointers as the caller set them.
        EXPECT_EQ(nMp4BaseMpegRegisterAddr, base);
        EXPECT_EQ(nMp4BaseVC1RegisterAddr, &vc1_dummy);
    }
    for (uint32_t w : block)
        EXPECT_EQ(w, 0xC0DEu) << "Mp4InitGlobalVariable touched a register";
    // vc1_dummy is a local variable, so its address must not stay in the global pointer after the
    // test.
    nMp4BaseMpegRegisterAddr = nullptr;
    nMp4BaseVC1RegisterAddr = nullptr;

    // The two names of one offset stay two variables.
    mp4mbhaddr_reg38 = 0x38;
    // Both pairs are zero after the initialisation above. Writing one name of each pair and
    // reading 0 from the other proves that they don't share storage.
    mp4dcacaddr_reg3c = 0x3C;
    EXPECT_EQ(mp4vldoffset_reg38, 0u);
    EXPECT_EQ(mp4vldlen_reg3c, 0u);
}

}  // namespace
