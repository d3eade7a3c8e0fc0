// SPDX-License-Identifier: BSD-2-Clause
// The full bound of the waits, counted on the shipped library with hardware
// breakpoints on the status register, or where there are none (AArch64
// under qemu-user) with the page trap: 2097153 reads and nothing else on
// time-out (every wait), and success when only the 2097153rd read meets the
// condition (the finish flag, whose acknowledgement follows). A full run
// takes seconds, so each is one ctest entry; device_access_test.cpp counts
// shorter waits of every kind exactly.
#include <gtest/gtest.h>

#include "ve/device_model.h"
#include "ve/wait_table.h"

namespace vetest {
namespace {

class WaitBound : public ::testing::TestWithParam<WaitCase> {
protected:
    void SetUp() override
    {
        if (const char *why = CountingBlock::unavailable())
            GTEST_SKIP() << why;
        saved_base_ = nMp4BaseMpegRegisterAddr;
        nMp4BaseMpegRegisterAddr = block_.device();
    }
    void TearDown() override { nMp4BaseMpegRegisterAddr = saved_base_; }

    CountingBlock block_;
    void *saved_base_ = nullptr;
};

TEST_P(WaitBound, TimesOutAfterExactlyAllReadsAndWritesNothing)
{
    const WaitCase &w = GetParam();
    block_.set(kStatusReg, w.fails);
    mp4vestat_reg1c = 0xA5A5A5A5;
    ASSERT_TRUE(block_.arm(kStatusReg));
    const int32_t result = w.wait();
    block_.disarm();
    EXPECT_EQ(result, 0) << w.name << " with status 0x" << std::hex << w.fails;
    EXPECT_EQ(block_.accesses(), kWaitReads) << w.name << ": status accesses on time-out";
    EXPECT_EQ(block_.writes(), 0u) << w.name << ": status writes on time-out";
    EXPECT_EQ(block_.get(kStatusReg), w.fails) << w.name;
    EXPECT_EQ(mp4vestat_reg1c, 0xA5A5A5A5u) << w.name << ": shadow written on time-out";
}

class LastRead : public WaitBound {};

TEST_P(LastRead, SucceedsWhenOnlyTheLastReadMeetsTheCondition)
{
    const WaitCase &w = GetParam();
    block_.set(kStatusReg, w.fails);
    const uint32_t last = w.meets | 0x1000000;
    ASSERT_TRUE(block_.arm(kStatusReg, kWaitReads - 1, last));
    const int32_t result = w.wait();
    block_.disarm();
    EXPECT_EQ(result, 1) << w.name << " when read " << kWaitReads << " gives 0x" << std::hex
                         << last;
    // The finish flag adds its acknowledgement: one more read, one write.
    const uint64_t extra = w.acknowledges ? 2 : 0;
    EXPECT_EQ(block_.accesses(), kWaitReads + extra) << w.name << ": status accesses";
    EXPECT_EQ(block_.writes(), w.acknowledges ? 1u : 0u) << w.name << ": status writes";
}

std::string wait_name(const ::testing::TestParamInfo<WaitCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllWaits, WaitBound, ::testing::ValuesIn(kWaits), wait_name);
INSTANTIATE_TEST_SUITE_P(FinishFlag, LastRead, ::testing::Values(kWaits[4]), wait_name);

}  // namespace
}  // namespace vetest
