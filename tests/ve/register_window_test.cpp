// SPDX-License-Identifier: BSD-2-Clause
// The MPEG-block operations on a block of plain words: what they return and
// what they store. Runs on every target; device_access_test.cpp checks the
// accesses themselves.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>

#include "ve/wait_table.h"

namespace vetest {
namespace {

// Points the library's MPEG base pointer at an array of plain words, so that register reads and
// writes land in memory the tests can inspect. SetUp fills the array with a pattern derived from
// the index; a test seeds the register it needs, calls the function, then checks the result, the
// stored word and the untouched rest. The shadow variables are checked alongside, because some
// operations update them and others must not. The last test works without the fixture and uses a
// large address reservation to see where big offsets land.
class PlainBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (size_t i = 0; i < kWords; ++i)
            block_[i] = 0xB0000000u + static_cast<uint32_t>(i);
        saved_base_ = nMp4BaseMpegRegisterAddr;
        nMp4BaseMpegRegisterAddr = block_;
    }
    void TearDown() override { nMp4BaseMpegRegisterAddr = saved_base_; }

    // Every word but the one at `offset` still holds its initial value.
    void expect_untouched_except(uint32_t offset, const char *what)
    {
        // The offset is in bytes, so 0x1C exempts word 7. Comparing the rest with the pattern
        // catches a write at a wrong offset.
        for (size_t i = 0; i < kWords; ++i) {
            if (i != offset / 4) {
                EXPECT_EQ(block_[i], 0xB0000000u + i)
                    << what << " changed the word at 0x" << std::hex << i * 4;
            }
        }
    }

    // 1024 words are 4096 bytes, which makes 0xFFC the last valid offset; the write test uses it.
    static constexpr size_t kWords = 1024;
    alignas(16) uint32_t block_[kWords];
    void *saved_base_ = nullptr;
};

TEST_F(PlainBlock, ReadsReturnTheWholeRegister)
{
    // Values with the top and bottom bits set would expose a mask, a shift or a sign problem in
    // the getters.
    block_[0x10 / 4] = 0xFFFFFFFF;
    block_[0x2C / 4] = 0x80000001;
    EXPECT_EQ(Mp4GetMba(), 0xFFFFFFFFu);
    EXPECT_EQ(Mp4GetBitoffset(), 0x80000001u);
    // A second value in the same register shows that the getter reads it again on every call.
    block_[0x10 / 4] = 0x7;
    EXPECT_EQ(Mp4GetMba(), 0x7u);
}

TEST_F(PlainBlock, WriteStoresAtAByteOffset)
{
    const struct {
        uint32_t offset, value;
    } cases[] = {{0x14, 0x7C}, {0x00, 0x1}, {0xDC, 0xFFFFFFFF}, {0x50, 0x80000000}, {0xFFC, 0x42}};
    for (const auto &c : cases) {
        // Refills the pattern; otherwise the word stored by the previous case would count as a
        // stray write.
        SetUp();
        // This is the shadow of offset 0x14, which the first case writes with 0x7C. It must stay
        // 0x18, as the function stores to the register alone.
        mp4vectrl_reg14 = 0x18;
        Mp4VERegWriteD(c.offset, c.value);
        EXPECT_EQ(block_[c.offset / 4], c.value)
            << "Mp4VERegWriteD(0x" << std::hex << c.offset << ", 0x" << c.value << ")";
        expect_untouched_except(c.offset, "Mp4VERegWriteD");
        EXPECT_EQ(mp4vectrl_reg14, 0x18u) << "Mp4VERegWriteD updated the shadow";
    }
}

TEST_F(PlainBlock, BusyTestMatchesBits8To13)
{
    // The mask is 0x3F00. 0xC0FF sets the bits on both sides of it and still reads as idle, and
    // 0x2000 must give exactly 1, not the masked value.
    const struct {
        uint32_t status;
        int32_t busy;
    } cases[] = {{0x100, 1}, {0x2000, 1}, {0xC0FF, 0}, {0, 0}, {0xFFFFC0FF, 0}, {0x800, 1}};
    for (const auto &c : cases) {
        block_[kStatusReg / 4] = c.status;
        EXPECT_EQ(Mp4CheckVEBusy(), c.busy) << "status 0x" << std::hex << c.status;
    }
    std::mt19937 rng(7);
    // Six random bits are all clear in about 1 of 64 words, so some 30 of the 2000 trials exercise
    // the idle result.
    for (int i = 0; i < 2000; ++i) {
        const uint32_t status = static_cast<uint32_t>(rng());
        block_[kStatusReg / 4] = status;
        EXPECT_EQ(Mp4CheckVEBusy(), (status & 0x3F00) != 0 ? 1 : 0)
            << "status 0x" << std::hex << status;
    }
    expect_untouched_except(kStatusReg, "Mp4CheckVEBusy");
}

// A status word that meets the condition ends the wait at once; the finish
// flag writes the word back with bit 0 set, to the shadow and the register.
TEST_F(PlainBlock, WaitsSucceedOnAMetCondition)
{
    std::mt19937 rng(11);
    for (const WaitCase &w : kWaits) {
        for (int i = 0; i < 200; ++i) {
            uint32_t status = i == 0 ? w.meets : static_cast<uint32_t>(rng());
            // Forces the awaited bit into the state that ends the wait and leaves the other 31
            // bits random, so these must not influence the result.
            status = w.wait_for_set ? (status | w.bit) : (status & ~w.bit);
            block_[kStatusReg / 4] = status;
            // A marker value: if it is still there after the call, the wait didn't store to the
            // shadow.
            mp4vestat_reg1c = 0x0BADF00D;
            EXPECT_EQ(w.wait(), 1) << w.name << " with status 0x" << std::hex << status;
            const uint32_t after = w.acknowledges ? (status | 1) : status;
            EXPECT_EQ(block_[kStatusReg / 4], after) << w.name << ": status register";
            EXPECT_EQ(mp4vestat_reg1c, w.acknowledges ? after : 0x0BADF00Du)
                << w.name << ": shadow mp4vestat_reg1c";
        }
        expect_untouched_except(kStatusReg, w.name);
    }
}

TEST_F(PlainBlock, WaitsTimeOutWithoutWriting)
{
    for (const WaitCase &w : kWaits) {
        // Tries the table's failing word and the simplest one: no bits set when waiting for a set
        // bit, just that bit when waiting for it to clear. Nothing changes the word during the
        // call, so the wait has to give up and return 0.
        for (uint32_t status : {w.fails, w.wait_for_set ? 0u : w.bit}) {
            block_[kStatusReg / 4] = status;
            mp4vestat_reg1c = 0x0BADF00D;
            EXPECT_EQ(w.wait(), 0) << w.name << " with status 0x" << std::hex << status;
            EXPECT_EQ(block_[kStatusReg / 4], status) << w.name << ": status register";
            EXPECT_EQ(mp4vestat_reg1c, 0x0BADF00Du) << w.name << ": shadow mp4vestat_reg1c";
        }
        expect_untouched_except(kStatusReg, w.name);
    }
}

TEST_F(PlainBlock, FinishFlagAcknowledgesOnlyBitZero)
{
    // Bit 0 is set in each word, so the wait succeeds and the word written back equals the one
    // read. 0x1001 must keep bit 12, in the register and in the shadow.
    for (uint32_t status : {0x5u, 0x1u, 0x1001u, 0xFFFFFFFFu, 0x80000003u}) {
        block_[kStatusReg / 4] = status;
        EXPECT_EQ(Mp4CheckFinishFlag(), 1);
        EXPECT_EQ(block_[kStatusReg / 4], status) << "status 0x" << std::hex << status;
        EXPECT_EQ(mp4vestat_reg1c, status) << "shadow after status 0x" << std::hex << status;
    }
}

// The offset is a byte count widened as an unsigned number: 0x80000000 and
// 0xFFFFFFFC lie 2 GiB and 4 GiB - 4 above the base, never below it.
TEST(RegisterWrite, OffsetIsWidenedUnsigned)
{
    constexpr size_t kGiB = size_t{1} << 30;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // PROT_NONE with MAP_NORESERVE claims addresses without committing memory. The base sits 3 GiB
    // in, which leaves room for a negative reading of the offsets below it and exactly 4 GiB
    // above.
    void *area =
        mmap(nullptr, 7 * kGiB, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 7 GiB of address space";
    uint8_t *const base = static_cast<uint8_t *>(area) + 3 * kGiB;
    // Opens the pages where the two writes belong and those they would hit if the offset were
    // sign-extended: 0x80000000 would land 2 GiB below the base, 0xFFFFFFFC 4 bytes below it. A
    // wrong result then shows up as a value, not as a crash.
    uint8_t *const pages[] = {base - 2 * kGiB, base - page, base, base + 2 * kGiB,
                              base + 4 * kGiB - page};
    for (uint8_t *p : pages)
        ASSERT_EQ(mprotect(p, page, PROT_READ | PROT_WRITE), 0);
    auto word = [](uint8_t *p) { return *reinterpret_cast<volatile uint32_t *>(p); };
    void *const saved = nMp4BaseMpegRegisterAddr;
    nMp4BaseMpegRegisterAddr = base;
    Mp4VERegWriteD(0x80000000, 0x11111111);
    Mp4VERegWriteD(0xFFFFFFFC, 0x22222222);
    // Restored before the checks, so the library doesn't keep a pointer into an area that is about
    // to be unmapped.
    nMp4BaseMpegRegisterAddr = saved;
    EXPECT_EQ(word(base + 2 * kGiB), 0x11111111u) << "offset 0x80000000";
    EXPECT_EQ(word(base + 4 * kGiB - 4), 0x22222222u) << "offset 0xFFFFFFFC";
    // Fresh anonymous pages read as zero, so zero here means that nothing was stored.
    EXPECT_EQ(word(base - 2 * kGiB), 0u) << "offset 0x80000000 taken as negative";
    EXPECT_EQ(word(base - 4), 0u) << "offset 0xFFFFFFFC taken as negative";
    munmap(area, 7 * kGiB);
}

}  // namespace
}  // namespace vetest
