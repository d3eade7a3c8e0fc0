// SPDX-License-Identifier: BSD-2-Clause
// Every register access of the MPEG-block operations, seen on the shipped
// library: the page trap logs each access with its kind, offset and value;
// longer waits and the loads of the base pointer are counted by hardware
// breakpoints where they work, else by the page trap.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ve/access_log.h"
#include "ve/device_model.h"
#include "ve/wait_table.h"

namespace vetest {
namespace {

std::vector<Expected> status_reads(const std::vector<uint32_t> &values)
{
    std::vector<Expected> reads;
    for (uint32_t v : values)
        reads.push_back({false, kStatusReg, v});
    return reads;
}

class PageTrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char *why = TrappedBlock::unavailable())
            GTEST_SKIP() << why;
        block_ = new TrappedBlock;
        saved_base_ = nMp4BaseMpegRegisterAddr;
        nMp4BaseMpegRegisterAddr = block_->device();
    }
    void TearDown() override
    {
        if (block_) {
            nMp4BaseMpegRegisterAddr = saved_base_;
            delete block_;
        }
    }
    TrappedBlock *block_ = nullptr;
    void *saved_base_ = nullptr;
};

TEST_F(PageTrap, RegisterReadsAndWriteAreSingleAccesses)
{
    block_->set(0x10, 0x12345678);
    block_->set(0x2C, 0x80000001);
    EXPECT_EQ(Mp4GetMba(), 0x12345678u);
    expect_accesses(*block_, {{false, 0x10, 0x12345678}}, "Mp4GetMba");

    block_->clear_log();
    EXPECT_EQ(Mp4GetBitoffset(), 0x80000001u);
    expect_accesses(*block_, {{false, 0x2C, 0x80000001}}, "Mp4GetBitoffset");

    const struct {
        uint32_t offset, value;
    } writes[] = {{0x14, 0x7C}, {0x00, 0xFFFFFFFF}, {0xDC, 0x80000000}, {0xFFC, 0x1}};
    for (const auto &w : writes) {
        block_->clear_log();
        mp4vectrl_reg14 = 0x5555;
        Mp4VERegWriteD(w.offset, w.value);
        char what[48];
        snprintf(what, sizeof what, "Mp4VERegWriteD(0x%X, 0x%X)", w.offset, w.value);
        expect_accesses(*block_, {{true, w.offset, w.value}}, what);
        EXPECT_EQ(mp4vectrl_reg14, 0x5555u) << "Mp4VERegWriteD changed the shadow";
    }
}

TEST_F(PageTrap, BusyTestReadsTheStatusOnce)
{
    const struct {
        uint32_t status;
        int32_t busy;
    } cases[] = {{0x100, 1}, {0x2000, 1}, {0x3F00, 1}, {0xC0FF, 0}, {0, 0}, {0xFFFFC0FF, 0}};
    for (const auto &c : cases) {
        block_->clear_log();
        block_->set(kStatusReg, c.status);
        EXPECT_EQ(Mp4CheckVEBusy(), c.busy)
            << "Mp4CheckVEBusy with status 0x" << std::hex << c.status;
        expect_accesses(*block_, status_reads({c.status}), "Mp4CheckVEBusy");
    }
}

// The accesses a wait makes when its status reads give `values` in turn (the
// condition first met by the last one), and for the finish flag then a read
// of `ack_read`.
std::vector<Expected> wait_model(const WaitCase &w, const std::vector<uint32_t> &values,
                                 uint32_t ack_read)
{
    std::vector<Expected> expected;
    for (uint32_t v : values) {
        expected.push_back({false, kStatusReg, v});
        if (meets(w, v))
            break;
    }
    if (w.acknowledges) {
        expected.push_back({false, kStatusReg, ack_read});
        expected.push_back({true, kStatusReg, ack_read | 1});
    }
    return expected;
}

std::string sequence(const std::vector<uint32_t> &values)
{
    std::string text;
    char item[16];
    for (uint32_t v : values) {
        snprintf(item, sizeof item, " 0x%X", v);
        text += item;
    }
    return text;
}

// A wait whose condition is first met by read n makes n reads, and the
// finish flag then one more read and one write.
TEST_F(PageTrap, WaitsReadUntilTheConditionIsMet)
{
    for (const WaitCase &w : kWaits) {
        for (size_t n : {1u, 2u, 3u, 7u}) {
            std::vector<uint32_t> values(n - 1, w.fails);
            values.push_back(w.meets);
            std::vector<uint32_t> script = values;
            script.push_back(0x1000);  // read by the acknowledgement only
            block_->reset();
            block_->script(kStatusReg, script.data(), script.size());
            EXPECT_EQ(w.wait(), 1) << w.name << " with status reads" << sequence(values);
            expect_accesses(*block_, wait_model(w, values, 0x1000),
                            std::string(w.name) + " with status reads" + sequence(values));
        }
    }
}

// Seeded random status sequences against the plain model of each wait.
TEST_F(PageTrap, RandomStatusSequencesMatchTheModel)
{
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 300; ++trial) {
        const WaitCase &w = kWaits[rng() % 5];
        std::vector<uint32_t> values(1 + rng() % 12);
        for (uint32_t &v : values)
            v = static_cast<uint32_t>(rng());
        // Make sure the sequence ends the wait.
        uint32_t &last = values.back();
        last = w.wait_for_set ? (last | w.bit) : (last & ~w.bit);
        const uint32_t ack_read = static_cast<uint32_t>(rng());
        std::vector<uint32_t> script = values;
        for (size_t i = 0; i < values.size(); ++i)
            if (meets(w, values[i])) {
                script.resize(i + 1);
                break;
            }
        const std::vector<uint32_t> seen = script;
        script.push_back(ack_read);
        block_->reset();
        block_->script(kStatusReg, script.data(), script.size());
        mp4vestat_reg1c = 0x0BADF00D;
        const std::string what = std::string(w.name) + " (trial " + std::to_string(trial) +
                                 ") with status reads" + sequence(seen);
        EXPECT_EQ(w.wait(), 1) << what;
        expect_accesses(*block_, wait_model(w, seen, ack_read), what);
        EXPECT_EQ(mp4vestat_reg1c, w.acknowledges ? (ack_read | 1) : 0x0BADF00Du)
            << what << ": shadow mp4vestat_reg1c";
    }
}

TEST_F(PageTrap, FinishFlagAcknowledgesAFreshReadThroughShadowThenRegister)
{
    const struct {
        std::vector<uint32_t> reads;  // the last one is the acknowledgement's
        uint32_t ack;
    } cases[] = {
        {{0x0, 0x1, 0x1000}, 0x1001},
        {{0x1, 0x5}, 0x5},
        {{0xFFFFFFFE, 0xFFFFFFFF, 0x80000000}, 0x80000001},
        {{0x1, 0x0}, 0x1},
    };
    for (const auto &c : cases) {
        block_->reset();
        block_->script(kStatusReg, c.reads.data(), c.reads.size());
        block_->watch(&mp4vestat_reg1c);
        mp4vestat_reg1c = 0xDEADBEEF;
        const std::string what = "Mp4CheckFinishFlag with status reads" + sequence(c.reads);
        EXPECT_EQ(Mp4CheckFinishFlag(), 1) << what;
        std::vector<Expected> expected = status_reads(c.reads);
        expected.push_back({true, kStatusReg, c.ack});
        expect_accesses(*block_, expected, what);
        EXPECT_EQ(mp4vestat_reg1c, c.ack) << what << ": shadow";
        const size_t n = block_->logged();
        ASSERT_EQ(n, c.reads.size() + 1) << what;
        // The shadow is stored after the last read and before the register.
        EXPECT_EQ(block_->log(n - 2).watched, 0xDEADBEEFu) << what << ": shadow at the last read";
        EXPECT_EQ(block_->log(n - 1).watched, c.ack) << what << ": shadow at the register write";
    }
}

struct BaseSwitch {
    size_t at;
    void *other;
};

void switch_base(size_t n, void *context)
{
    auto *s = static_cast<BaseSwitch *>(context);
    if (n == s->at)
        nMp4BaseMpegRegisterAddr = s->other;
}

// The base address is loaded once, on entry: a store into the variable after
// the wait's third read leaves it reading the first block.
TEST_F(PageTrap, WaitIgnoresABaseChangedWhileItRuns)
{
    alignas(16) static uint32_t other[64];
    for (const WaitCase &w : kWaits) {
        for (uint32_t &v : other)
            v = 0;
        other[kStatusReg / 4] = w.meets;  // would end the wait at once
        BaseSwitch change = {3, other};
        const std::vector<uint32_t> values = {w.fails, w.fails, w.fails, w.fails,
                                              w.fails, w.meets, 0x1000};
        block_->reset();
        nMp4BaseMpegRegisterAddr = block_->device();
        block_->script(kStatusReg, values.data(), values.size());
        block_->on_access(switch_base, &change);
        EXPECT_EQ(w.wait(), 1) << w.name;
        expect_accesses(*block_, wait_model(w, {values.begin(), values.begin() + 6}, 0x1000),
                        std::string(w.name) + " with the base changed at read 3");
        EXPECT_EQ(other[kStatusReg / 4], w.meets) << w.name << " wrote the new block";
    }
}

class Counted : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char *why = CountingBlock::unavailable())
            GTEST_SKIP() << why;
        saved_base_ = nMp4BaseMpegRegisterAddr;
    }
    void TearDown() override { nMp4BaseMpegRegisterAddr = saved_base_; }
    void *saved_base_ = nullptr;
};

// Each operation loads nMp4BaseMpegRegisterAddr exactly once, however long
// it waits (the time-outs run on plain memory), and never stores into it.
TEST_F(Counted, BaseAddressIsLoadedOncePerOperation)
{
    alignas(16) static uint32_t plain[64];
    nMp4BaseMpegRegisterAddr = plain;
    struct Op {
        std::string name;
        void (*run)(void *);
        uint32_t status;
        uint64_t loads;
    };
    std::vector<Op> ops = {
        {"Mp4InitGlobalVariable", [](void *) { Mp4InitGlobalVariable(); }, 0, 0},
        {"Mp4VERegWriteD", [](void *) { Mp4VERegWriteD(0x20, 7); }, 0, 1},
        {"Mp4GetMba", [](void *) { (void)Mp4GetMba(); }, 0, 1},
        {"Mp4GetBitoffset", [](void *) { (void)Mp4GetBitoffset(); }, 0, 1},
        {"Mp4CheckVEBusy", [](void *) { (void)Mp4CheckVEBusy(); }, 0x100, 1},
    };
    for (size_t i = 0; i < 5; ++i) {
        auto run = [](void *wait) { (void)reinterpret_cast<int32_t (*)(void)>(wait)(); };
        ops.push_back({std::string(kWaits[i].name) + " (met)", run, kWaits[i].meets, 1});
        ops.push_back({std::string(kWaits[i].name) + " (time-out)", run, kWaits[i].fails, 1});
    }
    for (size_t i = 0; i < ops.size(); ++i) {
        const Op &op = ops[i];
        plain[kStatusReg / 4] = op.status;
        void *context = i >= 5 ? reinterpret_cast<void *>(kWaits[(i - 5) / 2].wait) : nullptr;
        uint64_t all = 0, writes = 0;
        const char *why = nullptr;
        ASSERT_TRUE(count_accesses(&nMp4BaseMpegRegisterAddr, op.run, context, &all, &writes, &why))
            << why;
        EXPECT_EQ(all, op.loads) << op.name << ": accesses to nMp4BaseMpegRegisterAddr";
        EXPECT_EQ(writes, 0u) << op.name << ": stores into nMp4BaseMpegRegisterAddr";
    }
}

// Exact counts of waits that end at read k, the register changing after
// read k - 1.
TEST_F(Counted, WaitsEndingAtReadKMakeKReads)
{
    CountingBlock block;
    nMp4BaseMpegRegisterAddr = block.device();
    for (const WaitCase &w : kWaits) {
        for (uint64_t k : {2u, 3u, 1000u, 65537u}) {
            block.set(kStatusReg, w.fails);
            ASSERT_TRUE(block.arm(kStatusReg, k - 1, w.meets));
            const int32_t result = w.wait();
            block.disarm();
            EXPECT_EQ(result, 1) << w.name << " met at read " << k;
            EXPECT_EQ(block.accesses(), k + (w.acknowledges ? 2 : 0))
                << w.name << " met at read " << k << ": status accesses";
            EXPECT_EQ(block.writes(), w.acknowledges ? 1u : 0u)
                << w.name << " met at read " << k << ": status writes";
        }
    }
}

void switch_base_now(void *other) { nMp4BaseMpegRegisterAddr = other; }

TEST_F(Counted, LongWaitIgnoresABaseChangedWhileItRuns)
{
    CountingBlock block;
    alignas(16) static uint32_t other[64];
    constexpr uint64_t kSwitchAt = 20000;
    for (const WaitCase &w : kWaits) {
        other[kStatusReg / 4] = w.meets;
        nMp4BaseMpegRegisterAddr = block.device();
        block.set(kStatusReg, w.fails);
        // After read kSwitchAt the base moves to a block that meets the
        // condition, and the first block meets it from the next read on.
        ASSERT_TRUE(block.arm(kStatusReg, kSwitchAt, w.meets, switch_base_now, other));
        const int32_t result = w.wait();
        block.disarm();
        EXPECT_EQ(result, 1) << w.name;
        EXPECT_EQ(block.accesses(), kSwitchAt + 1 + (w.acknowledges ? 2 : 0))
            << w.name << ": status accesses with the base changed after read " << kSwitchAt;
        EXPECT_EQ(other[kStatusReg / 4], w.meets) << w.name << " wrote the new block";
    }
}

}  // namespace
}  // namespace vetest
