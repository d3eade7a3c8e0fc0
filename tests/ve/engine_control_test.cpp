// SPDX-License-Identifier: BSD-2-Clause
// Engine reset, mode selection and interrupt bits through a VeOps double that
// records every lookup and serves blocks of plain words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "ve/access_log.h"
#include "ve/device_model.h"
#include "ve/ve_ops_double.h"

namespace vetest {
namespace {

using Selectors = std::vector<int32_t>;

// Formats a word for the failure messages in the same 0x notation as the tables. The longest
// result, "0xFFFFFFFF", takes 11 bytes with its terminator, so 16 are enough.
std::string hex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "0x%X", v);
    return text;
}
constexpr size_t kWords = VeOpsDouble::kWords;

// The registers that these operations touch, as a plain model holds them.
struct Blocks {
    // Each array is as long as the double's own block, so whole blocks can be copied and compared
    // word by word. An index is the byte offset divided by 4: register 0x1C is word 7.
    uint32_t core[kWords];
    uint32_t mpeg[kWords];
    uint32_t mode2[kWords];
};

// The result is an independent copy. Tests take it after seeding the inputs and then edit the few
// words that should change, so later writes to the double don't alter the expectation.
Blocks blocks_of(const VeOpsDouble &d)
{
    Blocks b;
    memcpy(b.core, d.core, sizeof b.core);
    memcpy(b.mpeg, d.mpeg, sizeof b.mpeg);
    memcpy(b.mode2, d.mode2, sizeof b.mode2);
    return b;
}

// Copies registers only; the control record, the lookup log and the callback keep their state.
void load(VeOpsDouble &d, const Blocks &b)
{
    memcpy(d.core, b.core, sizeof b.core);
    memcpy(d.mpeg, b.mpeg, sizeof b.mpeg);
    memcpy(d.mode2, b.mode2, sizeof b.mode2);
}

// Plain models of the three register rules.
void model_mode_select(Blocks &b, int32_t mode)
{
    // The low byte alone decides. The cast makes negative modes well defined: -254 is 0xFFFFFF02,
    // so its low byte is 2 and it selects mode 2.
    const uint32_t low = static_cast<uint32_t>(mode) & 0xFF;
    // The whole byte must be 0 or 2, so 0x12 is ignored although its low nibble is 2. An accepted
    // value fits in the four cleared bits: 0x5A31 with mode 2 gives 0x5A32.
    if (low == 0 || low == 2)
        b.core[0] = (b.core[0] & ~0xFu) | low;
}

// The bits are ORed in, so those already set survive: 0x1 becomes 0x7D in mode 0, and 0x10 becomes
// 0x1F in mode 2. Other modes leave both registers alone.
void model_set_intr(Blocks &b)
{
    const uint32_t mode = b.core[0] & 0xF;
    if (mode == 0)
        b.mpeg[0x14 / 4] |= 0x7C;
    else if (mode == 2)
        b.mode2[0x24 / 4] |= 0xF;
}

// Status bits are set, not zeroed: 0x30 becomes 0x3F in mode 0, and 0x8 becomes 0xF in mode 2.
void model_clear_status(Blocks &b)
{
    const uint32_t mode = b.core[0] & 0xF;
    if (mode == 0)
        b.mpeg[0x1C / 4] |= 0xF;
    else if (mode == 2)
        b.mode2[0x2C / 4] |= 0x7;
    // Runs in every mode. The two steps touch different registers, so final values can't reveal
    // their order; the access lists in EachRuleIsOneReadAndOneWrite do.
    model_set_intr(b);
}

// Compares the three blocks in full, so a stray write to a register that no rule mentions fails
// too. The message gives the byte offset, not the word index.
void expect_blocks(const VeOpsDouble &d, const Blocks &want, const std::string &what)
{
    const struct {
        const char *name;
        const uint32_t *actual;
        const uint32_t *expected;
    } blocks[] = {
        {"core", d.core, want.core}, {"MPEG", d.mpeg, want.mpeg}, {"mode-2", d.mode2, want.mode2}};
    for (const auto &b : blocks) {
        for (size_t i = 0; i < kWords; ++i) {
            EXPECT_EQ(b.actual[i], b.expected[i])
                << what << ": " << b.name << " register 0x" << std::hex << i * 4;
        }
    }
    // SetUp puts no pattern in this block, so a nonzero word means something was stored there.
    for (size_t i = 0; i < kWords; ++i)
        EXPECT_EQ(d.unknown[i], 0u) << what << " wrote a block of an unknown selector";
}

// Fixture that gives the three blocks recognisable contents and copies both records, then checks
// at the end that the calls under test left the records as they were.
class EngineControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The top digit names the block and the low bits the index, so a misplaced value shows
        // where it came from. Word 0 of the core block becomes 0xC0000000, whose low four bits
        // select mode 0 unless a test overwrites it.
        for (size_t i = 0; i < kWords; ++i) {
            d_.core[i] = 0xC0000000u + static_cast<uint32_t>(i);
            d_.mpeg[i] = 0xA0000000u + static_cast<uint32_t>(i);
            d_.mode2[i] = 0x30000000u + static_cast<uint32_t>(i);
        }
        // TearDown compares these copies byte for byte, so a test that edits a record itself has
        // to put it back before it ends.
        memcpy(&control_before_, &d_.control, sizeof control_before_);
        memcpy(&reset_before_, &d_.reset_record, sizeof reset_before_);
    }
    void TearDown() override
    {
        EXPECT_EQ(d_.unexpected_slot_calls, 0) << "a VeOps slot other than 4 and 8 was called";
        EXPECT_EQ(memcmp(&control_before_, &d_.control, sizeof control_before_), 0)
            << "the control record was written";
        EXPECT_EQ(memcmp(&reset_before_, &d_.reset_record, sizeof reset_before_), 0)
            << "the reset record was written";
    }
    // Checks the number and order of the lookups, then the handle and table of each. It assumes
    // the first table and handle throughout, so the test that swaps them compares by hand.
    void expect_lookups(const Selectors &want, const std::string &what)
    {
        EXPECT_EQ(d_.selectors(), want) << what << ": getRegisterBlock selectors";
        for (const VeOpsDouble::Lookup &l : d_.lookups) {
            EXPECT_EQ(l.handle, d_.handle()) << what << ": handle of a lookup";
            EXPECT_EQ(l.ops, &d_.table) << what << ": table of a lookup";
        }
    }

    VeOpsDouble d_;
    Mp4VeControlRecord control_before_;
    Mp4VeResetRecord reset_before_;
};

TEST_F(EngineControl, ModeSelectWritesOnlyTheModeField)
{
    // Covers accepted values, values with higher bits set, and rejected ones. 0x102 counts as 2
    // and 0x100 as 0, while 1, 3, 0x12 and 0xFF leave the register unchanged.
    const struct {
        int32_t mode;
        uint32_t before, after;
    } cases[] = {
        {2, 0x5A31, 0x5A32},
        {0, 0x5A31, 0x5A30},
        {1, 0x5A31, 0x5A31},
        {0x102, 0x5A31, 0x5A32},
        {0x100, 0x5A31, 0x5A30},
        {3, 0x5A31, 0x5A31},
        {0x12, 0x5A31, 0x5A31},
        {-254, 0xFFFFFFFF, 0xFFFFFFF2},
        {-256, 0xFFFFFFFF, 0xFFFFFFF0},
        {0xFF, 0x5A30, 0x5A30},
        {2, 0x2, 0x2},
        {0, 0xF, 0x0},
    };
    for (const auto &c : cases) {
        // Called again so that every case starts from the full pattern. It doesn't empty the
        // lookup log, hence the separate clear.
        SetUp();
        d_.lookups.clear();
        d_.core[0] = c.before;
        Blocks want = blocks_of(d_);
        want.core[0] = c.after;
        const std::string what =
            "Mp4VeModeSelect(mode " + std::to_string(c.mode) + ", core " + hex(c.before) + ")";
        Mp4VeModeSelect(&d_.control, c.mode);
        expect_blocks(d_, want, what);
        // The core block is looked up once even when the mode is rejected.
        expect_lookups({0}, what);
    }
}

TEST_F(EngineControl, InterruptEnablesFollowTheMode)
{
    // The upper bits of the core word vary on purpose: 0xFFF0 is still mode 0, 0x12 mode 2 and
    // 0x11 mode 1.
    const struct {
        uint32_t core;  // core register 0x00; the mode is bits 0 to 3
        uint32_t mpeg14, mode2_24;
    } cases[] = {
        {0x0, 0x7D, 0x10}, {0xFFF0, 0x7D, 0x10}, {0x2, 0x1, 0x1F},
        {0x12, 0x1, 0x1F}, {0x1, 0x1, 0x10},     {0x11, 0x1, 0x10},
        {0xF, 0x1, 0x10},  {0x3, 0x1, 0x10},     {0xFFFFFFF2, 0x1, 0x1F},
    };
    for (const auto &c : cases) {
        SetUp();
        d_.lookups.clear();
        d_.core[0] = c.core;
        // These seeds lie outside the masks 0x7C and 0xF, so a plain store in place of an OR would
        // lose them and fail.
        VeOpsDouble::at(d_.mpeg, 0x14) = 0x1;
        VeOpsDouble::at(d_.mode2, 0x24) = 0x10;
        Blocks want = blocks_of(d_);
        want.mpeg[0x14 / 4] = c.mpeg14;
        want.mode2[0x24 / 4] = c.mode2_24;
        const std::string what = "Mp4SetInternalIntrEnableBits(core " + hex(c.core) + ")";
        Mp4SetInternalIntrEnableBits(&d_.control);
        expect_blocks(d_, want, what);
        // Three blocks are looked up whatever the mode, including modes that write nothing.
        expect_lookups({0, 1, 3}, what);
    }
}

TEST_F(EngineControl, ClearStatusThenSetsTheInterruptEnables)
{
    // Each row gives all four registers, so a write to the block of the wrong mode shows up as
    // well. Modes 1 and 5 keep the seeds 0x1, 0x30, 0x10 and 0x8.
    const struct {
        uint32_t core;
        uint32_t mpeg14, mpeg1c, mode2_24, mode2_2c;
    } cases[] = {
        {0x0, 0x7D, 0x3F, 0x10, 0x8}, {0xFFF0, 0x7D, 0x3F, 0x10, 0x8}, {0x2, 0x1, 0x30, 0x1F, 0xF},
        {0x12, 0x1, 0x30, 0x1F, 0xF}, {0x1, 0x1, 0x30, 0x10, 0x8},     {0x5, 0x1, 0x30, 0x10, 0x8},
    };
    for (const auto &c : cases) {
        SetUp();
        d_.lookups.clear();
        d_.core[0] = c.core;
        VeOpsDouble::at(d_.mpeg, 0x14) = 0x1;
        VeOpsDouble::at(d_.mpeg, 0x1C) = 0x30;
        VeOpsDouble::at(d_.mode2, 0x24) = 0x10;
        VeOpsDouble::at(d_.mode2, 0x2C) = 0x8;
        Blocks want = blocks_of(d_);
        want.mpeg[0x14 / 4] = c.mpeg14;
        want.mpeg[0x1C / 4] = c.mpeg1c;
        want.mode2[0x24 / 4] = c.mode2_24;
        want.mode2[0x2C / 4] = c.mode2_2c;
        const std::string what = "Mp4ClearStatusReg(core " + hex(c.core) + ")";
        Mp4ClearStatusReg(&d_.control);
        expect_blocks(d_, want, what);
        // The first three lookups belong to the status step, the last three to the interrupt
        // enables, which look the blocks up afresh.
        expect_lookups({0, 1, 3, 0, 1, 3}, what);
    }
}

// Seeded random registers and modes against the plain models.
TEST_F(EngineControl, RandomRegistersMatchTheModel)
{
    // The fixed seed makes a trial number in a failure message reproducible.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 600; ++trial) {
        d_.lookups.clear();
        Blocks b;
        for (size_t i = 0; i < kWords; ++i) {
            b.core[i] = static_cast<uint32_t>(rng());
            b.mpeg[i] = static_cast<uint32_t>(rng());
            b.mode2[i] = static_cast<uint32_t>(rng());
        }
        // Picks 0, 2 or a random nibble with about equal chance. A plain random nibble would hit
        // one of the two writing modes in just 2 of 16 trials.
        const uint32_t modes[] = {0, 2, static_cast<uint32_t>(rng()) & 0xF};
        b.core[0] = (b.core[0] & ~0xFu) | modes[rng() % 3];
        // The double gets the registers before the model changes b; from here on b turns into the
        // expected result.
        load(d_, b);
        const int op = static_cast<int>(rng() % 3);
        std::string what = "trial " + std::to_string(trial) + ": ";
        if (op == 0) {
            int32_t mode = static_cast<int32_t>(rng());
            // About half the trials force the low byte to 2 or 0 and keep the random upper bits,
            // since a random byte is accepted in only 2 of 256 cases.
            if (rng() % 2)
                mode = static_cast<int32_t>((static_cast<uint32_t>(mode) & ~0xFFu) |
                                            (rng() % 2 ? 2 : 0));
            what += "Mp4VeModeSelect(" + std::to_string(mode) + ")";
            model_mode_select(b, mode);
            Mp4VeModeSelect(&d_.control, mode);
            expect_lookups({0}, what);
        } else if (op == 1) {
            what += "Mp4SetInternalIntrEnableBits";
            model_set_intr(b);
            Mp4SetInternalIntrEnableBits(&d_.control);
            expect_lookups({0, 1, 3}, what);
        } else {
            what += "Mp4ClearStatusReg";
            model_clear_status(b);
            Mp4ClearStatusReg(&d_.control);
            expect_lookups({0, 1, 3, 0, 1, 3}, what);
        }
        expect_blocks(d_, b, what);
        // Stops at the first failing trial, so one wrong rule doesn't flood the output with
        // mismatched words.
        if (HasFailure())
            break;
    }
}

// veOps and veHandle are read from the record anew for every lookup.
TEST_F(EngineControl, EachLookupReadsTheRecordAgain)
{
    // n counts lookups from 1, and the change takes effect for the next one. After lookup 1 the
    // record holds the second pair, so the entry at index 1 must show it, index 2 the first pair
    // again, and so on.
    d_.on_lookup = [this](size_t n, int32_t) {
        const bool second = n % 2 == 1;  // alternate after every call
        d_.control.veOps = second ? &d_.second_table : &d_.table;
        d_.control.veHandle = second ? d_.second_handle() : d_.handle();
    };
    Mp4ClearStatusReg(&d_.control);
    ASSERT_EQ(d_.selectors(), (Selectors{0, 1, 3, 0, 1, 3}));
    for (size_t i = 0; i < d_.lookups.size(); ++i) {
        const bool second = i % 2 == 1;
        EXPECT_EQ(d_.lookups[i].ops, second ? &d_.second_table : &d_.table) << "lookup " << i;
        EXPECT_EQ(d_.lookups[i].handle, second ? d_.second_handle() : d_.handle())
            << "lookup " << i;
    }
    // Leave the record as SetUp made it.
    d_.control.veOps = &d_.table;
    // TearDown compares the record with SetUp's copy, so it has to hold the first table and handle
    // again by now.
    d_.control.veHandle = d_.handle();
}

// The mode is read after the three lookups, and Mp4ClearStatusReg reads it
// again for the interrupt enables.
TEST_F(EngineControl, ModeIsReadAfterTheLookups)
{
    // Mode 1 would write nothing. The enables can appear only if the mode is read after the third
    // lookup has changed it to 0.
    d_.core[0] = 0x1;
    d_.on_lookup = [this](size_t n, int32_t) {
        if (n == 3)
            d_.core[0] = 0x0;
    };
    Blocks want = blocks_of(d_);
    want.core[0] = 0x0;
    // With the pattern from SetUp, 0xA0000005 becomes 0xA000007D.
    want.mpeg[0x14 / 4] |= 0x7C;
    Mp4SetInternalIntrEnableBits(&d_.control);
    expect_blocks(d_, want, "Mp4SetInternalIntrEnableBits, mode 1 changed to 0 by lookup 3");

    d_.lookups.clear();
    // The first half left mode 0 behind, so mode 1 is set again. The status step must then see 0
    // and the enable step 2, which puts their writes in different blocks.
    d_.core[0] = 0x1;
    d_.on_lookup = [this](size_t n, int32_t) {
        if (n == 3)
            d_.core[0] = 0x0;
        if (n == 6)
            d_.core[0] = 0x2;
    };
    want = blocks_of(d_);
    want.core[0] = 0x2;
    want.mpeg[0x1C / 4] |= 0xF;
    want.mode2[0x24 / 4] |= 0xF;
    Mp4ClearStatusReg(&d_.control);
    expect_blocks(d_, want, "Mp4ClearStatusReg, mode 0 at lookup 3 and 2 at lookup 6");
}

TEST_F(EngineControl, ResetHandsBackTheResult)
{
    // Negative and extreme values show that the result comes back unchanged, not reduced to a
    // success flag.
    for (int32_t result : {0, 1, -1, 0x12345678, INT32_MIN, INT32_MAX}) {
        d_.resets.clear();
        d_.reset_result = result;
        EXPECT_EQ(Mp4ResetVeCore(&d_.reset_record), result);
        ASSERT_EQ(d_.resets.size(), 1u) << "reset calls";
        EXPECT_EQ(d_.resets[0], d_.handle()) << "reset's handle";
    }
    // The handle is the one at byte 256 of the record.
    d_.resets.clear();
    char other = 0;
    // A different address proves that the handle is taken from this record at the call. It points
    // to a local variable, so the old handle goes back before the test ends.
    d_.reset_record.veHandle = &other;
    EXPECT_EQ(Mp4ResetVeCore(&d_.reset_record), d_.reset_result);
    ASSERT_EQ(d_.resets.size(), 1u);
    EXPECT_EQ(d_.resets[0], &other);
    d_.reset_record.veHandle = d_.handle();
    EXPECT_TRUE(d_.lookups.empty()) << "Mp4ResetVeCore made a lookup";
}

// The register accesses themselves, on blocks served from a trapped page:
// core block at 0x000, MPEG block at 0x400, mode-2 block at 0x800.
TEST(EngineControlAccesses, EachRuleIsOneReadAndOneWrite)
{
    if (const char *why = TrappedBlock::unavailable())
        GTEST_SKIP() << why;
    constexpr uint32_t kCore = 0x000, kMpeg = 0x400, kMode2 = 0x800;
    using Run = void (*)(Mp4VeControlRecord *);
    // An access holds a write flag, an offset in the page and the value read or written. An empty
    // list means that a rejected mode doesn't even read the core register, whereas
    // Mp4ClearStatusReg in mode 3 still reads it twice.
    const struct {
        const char *what;
        Run run;
        uint32_t core;
        std::vector<Expected> accesses;
    } cases[] = {
        {"Mp4VeModeSelect(2)",
         [](Mp4VeControlRecord *r) { Mp4VeModeSelect(r, 2); },
         0x5A31,
         {{false, kCore, 0x5A31}, {true, kCore, 0x5A32}}},
        {"Mp4VeModeSelect(0x100)",
         [](Mp4VeControlRecord *r) { Mp4VeModeSelect(r, 0x100); },
         0x5A31,
         {{false, kCore, 0x5A31}, {true, kCore, 0x5A30}}},
        {"Mp4VeModeSelect(1)", [](Mp4VeControlRecord *r) { Mp4VeModeSelect(r, 1); }, 0x5A31, {}},
        {"Mp4VeModeSelect(0x12)",
         [](Mp4VeControlRecord *r) { Mp4VeModeSelect(r, 0x12); },
         0x5A31,
         {}},
        {"Mp4SetInternalIntrEnableBits, mode 0",
         Mp4SetInternalIntrEnableBits,
         0xFFF0,
         {{false, kCore, 0xFFF0}, {false, kMpeg + 0x14, 0x1}, {true, kMpeg + 0x14, 0x7D}}},
        {"Mp4SetInternalIntrEnableBits, mode 2",
         Mp4SetInternalIntrEnableBits,
         0x12,
         {{false, kCore, 0x12}, {false, kMode2 + 0x24, 0x10}, {true, kMode2 + 0x24, 0x1F}}},
        {"Mp4SetInternalIntrEnableBits, mode 1",
         Mp4SetInternalIntrEnableBits,
         0x11,
         {{false, kCore, 0x11}}},
        {"Mp4ClearStatusReg, mode 0",
         Mp4ClearStatusReg,
         0x0,
         {{false, kCore, 0x0},
          {false, kMpeg + 0x1C, 0x30},
          {true, kMpeg + 0x1C, 0x3F},
          {false, kCore, 0x0},
          {false, kMpeg + 0x14, 0x1},
          {true, kMpeg + 0x14, 0x7D}}},
        {"Mp4ClearStatusReg, mode 2",
         Mp4ClearStatusReg,
         0x2,
         {{false, kCore, 0x2},
          {false, kMode2 + 0x2C, 0x8},
          {true, kMode2 + 0x2C, 0xF},
          {false, kCore, 0x2},
          {false, kMode2 + 0x24, 0x10},
          {true, kMode2 + 0x24, 0x1F}}},
        {"Mp4ClearStatusReg, mode 3",
         Mp4ClearStatusReg,
         0x3,
         {{false, kCore, 0x3}, {false, kCore, 0x3}}},
    };
    TrappedBlock page;
    VeOpsDouble d;
    auto *base = static_cast<volatile uint32_t *>(page.device());
    // The index is the selector and the pointer counts words, hence the division: 0x400 bytes is
    // word 256.
    d.serve[0] = base + kCore / 4;
    d.serve[1] = base + kMpeg / 4;
    d.serve[3] = base + kMode2 / 4;
    for (const auto &c : cases) {
        // Each case starts from a reset page with the same seeds. The expected lists hold just the
        // accesses made by the run, not these set calls.
        page.reset();
        page.set(kCore, c.core);
        page.set(kMpeg + 0x14, 0x1);
        page.set(kMpeg + 0x1C, 0x30);
        page.set(kMode2 + 0x24, 0x10);
        page.set(kMode2 + 0x2C, 0x8);
        c.run(&d.control);
        expect_accesses(page, c.accesses, c.what);
    }
    // An empty list: the reset goes through the ops table and touches no register in the page.
    page.reset();
    EXPECT_EQ(Mp4ResetVeCore(&d.reset_record), d.reset_result);
    expect_accesses(page, {}, "Mp4ResetVeCore");
}

}  // namespace
}  // namespace vetest
