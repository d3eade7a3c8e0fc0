// SPDX-License-Identifier: BSD-2-Clause
// The AArch64 access recorder's decoder against the encodings the assembler
// gives (the names as binutils spells them), and on AArch64 the recorder
// itself: each instruction of the table run on a trapped page, an accepted
// one performed exactly once, a refused one named.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ve/a64_access.h"
#include "ve/device_model.h"

namespace vetest {
namespace {

// Registers of every case: x0 the base, w1/x1 the data, x2 the index. The
// address is x0 + delta.
struct Case {
    uint32_t insn;
    const char *text;  // what decode() names it, refusal reason included
    // Run on the trapped page too: it accesses memory at x0 (not at SP, not
    // a prefetch or literal) and needs no extension beyond ARMv8.0.
    bool live;
    bool accepted = false;
    bool load = false;
    uint32_t bytes = 0;
    uint64_t x2 = 0;
    int64_t delta = 0;
};

constexpr uint64_t kJunkHigh = 0xFFFFFFFF00000000ull;

const Case kCases[] = {
    // Accepted: W and X with unsigned, unscaled and register offsets.
    {0xb9400001, "ldr w1, [x0]", true, true, true, 4, 0, 0},
    {0xb9401c01, "ldr w1, [x0, #28]", true, true, true, 4, 0, 28},
    {0xb97fffe1, "ldr w1, [sp, #16380]", false, true, true, 4, 0, 16380},
    {0xb900141f, "str wzr, [x0, #20]", true, true, false, 4, 0, 20},
    {0xb940081f, "ldr wzr, [x0, #8]", true, true, true, 4, 0, 8},
    {0xb85fc001, "ldur w1, [x0, #-4]", true, true, true, 4, 0, -4},
    {0xb8100001, "stur w1, [x0, #-256]", true, true, false, 4, 0, -256},
    {0xb80ff001, "stur w1, [x0, #255]", true, true, false, 4, 0, 255},
    {0xb8624801, "ldr w1, [x0, w2, uxtw]", true, true, true, 4, kJunkHigh | 4, 4},
    {0xb8224801, "str w1, [x0, w2, uxtw]", true, true, false, 4, kJunkHigh | 0x7FC, 0x7FC},
    {0xb8625801, "ldr w1, [x0, w2, uxtw #2]", true, true, true, 4, kJunkHigh | 3, 12},
    {0xb8626801, "ldr w1, [x0, x2]", true, true, true, 4, uint64_t(-4), -4},
    {0xb8227801, "str w1, [x0, x2, lsl #2]", true, true, false, 4, uint64_t(-4), -16},
    {0xb862d801, "ldr w1, [x0, w2, sxtw #2]", true, true, true, 4, 0x1FFFFFFFEull, -8},
    {0xb862c801, "ldr w1, [x0, w2, sxtw]", true, true, true, 4, 0x1FFFFFFFCull, -4},
    {0xb822e801, "str w1, [x0, x2, sxtx]", true, true, false, 4, uint64_t(-8), -8},
    {0xf9400401, "ldr x1, [x0, #8]", true, true, true, 8, 0, 8},
    {0xf8227801, "str x1, [x0, x2, lsl #3]", true, true, false, 8, uint64_t(-2), -16},
    // Refused.
    {0xb8404c01, "ldr w1, [x0, #4]! (pre-index: writes the base register back)", true, false},
    {0xb8404401, "ldr w1, [x0], #4 (post-index: writes the base register back)", true, false},
    {0xb81f8c01, "str w1, [x0, #-8]! (pre-index: writes the base register back)", true, false},
    {0x29400801, "ldp w1, w2, [x0] (a pair of registers in one instruction)", true, false},
    {0x29010801, "stp w1, w2, [x0, #8] (a pair of registers in one instruction)", true, false},
    {0x28000801, "stnp w1, w2, [x0] (a pair of registers in one instruction)", true, false},
    {0xa9ff0be1, "ldp x1, x2, [sp, #-16]! (a pair of registers, pre-index: writes the base back)",
     false},
    {0x39400001, "ldrb w1, [x0] (an 8-bit access)", true, false},
    {0x79400401, "ldrh w1, [x0, #2] (a 16-bit access)", true, false},
    {0x38226801, "strb w1, [x0, x2] (an 8-bit access)", true, false},
    {0xb9800001, "ldrsw x1, [x0] (a sign-extending load into an X register)", true, false},
    {0xb89fc001, "ldursw x1, [x0, #-4] (a sign-extending load into an X register)", true, false},
    {0xbd400000, "ldr s0, [x0] (a SIMD&FP register access)", true, false},
    {0x3dc00400, "ldr q0, [x0, #16] (a SIMD&FP register access)", true, false},
    {0xb8400801, "ldtr w1, [x0] (an unprivileged access)", true, false},
    {0xf9800000, "prfm #0, [x0] (a prefetch)", false, false},
    {0x88dffc01, "0x88dffc01 (an exclusive or ordered access (ldxr, stxr, ldar, stlr))", true,
     false},
    {0x885f7c01, "0x885f7c01 (an exclusive or ordered access (ldxr, stxr, ldar, stlr))", true,
     false},
    {0x889ffc01, "0x889ffc01 (an exclusive or ordered access (ldxr, stxr, ldar, stlr))", true,
     false},
    {0xb8220001, "0xb8220001 (an atomic memory operation (ldadd, swp, ...))", false, false},
    {0xb8228001, "0xb8228001 (an atomic memory operation (ldadd, swp, ...))", false, false},
    {0x99400001, "0x99400001 (an ordered unscaled access (ldapur, stlur))", false, false},
    {0x18000001, "0x18000001 (a load from a PC-relative literal)", false, false},
    {0x4c407800, "0x4c407800 (a SIMD structure load or store)", true, false},
    {0x11000400, "0x11000400 (not a load or store of one register)", false, false},
};

std::string hex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

TEST(A64Decode, NamesEveryFormAndComputesTheAddress)
{
    constexpr uint64_t kBase = 0x10000, kSp = 0x7FFF0000;
    for (const Case &c : kCases) {
        a64::Access a;
        char text[160];
        const bool ok = a64::decode(c.insn, &a, text, sizeof text);
        EXPECT_EQ(ok, c.accepted) << hex(c.insn) << " " << text;
        EXPECT_STREQ(text, c.text) << hex(c.insn);
        if (!ok || !c.accepted)
            continue;
        EXPECT_EQ(a.load, c.load) << c.text;
        EXPECT_EQ(a.bytes, c.bytes) << c.text;
        uint64_t regs[31] = {};
        for (int i = 0; i < 31; ++i)
            regs[i] = 0xDEAD0000u + uint64_t(i);
        regs[0] = kBase;
        regs[2] = c.x2;
        const uint64_t base = a.rn == 31 ? kSp : kBase;
        EXPECT_EQ(a64::address(a, regs, kSp), base + uint64_t(c.delta)) << c.text;
    }
}

// Register 31 is the zero register as an index and the stack pointer as a
// base; the extend of a W index ignores bits 32 to 63 of the register.
TEST(A64Decode, RegisterThirtyOneAndExtends)
{
    const struct {
        uint32_t insn;
        uint64_t x2, sp;
        uint64_t address;
    } cases[] = {
        {0xb87f6801, 0, 0, 0x10000},                           // ldr w1, [x0, xzr]
        {0xb9400be1, 0, 0x5000, 0x5008},                       // ldr w1, [sp, #8]
        {0xb8626be1, 0x20, 0x5000, 0x5020},                    // ldr w1, [sp, x2]
        {0xb8624801, 0x123456780000000Cull, 0, 0x1000C},       // uxtw: low word only
        {0xb862c801, 0x12345678FFFFFFF0ull, 0, 0x10000 - 16},  // sxtw
    };
    for (const auto &c : cases) {
        a64::Access a;
        char text[160];
        ASSERT_TRUE(a64::decode(c.insn, &a, text, sizeof text)) << hex(c.insn) << " " << text;
        uint64_t regs[31] = {};
        regs[0] = 0x10000;
        regs[2] = c.x2;
        EXPECT_EQ(a64::address(a, regs, c.sp), c.address) << text;
    }
}

#if defined(__aarch64__) && defined(__linux__)

// One instruction as a function: the instruction, then x0 = x1, ret. It is
// called with x0 the base, x1 the data and x2 the index, and returns x1.
class Stub {
public:
    Stub()
    {
        void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        code_ = p == MAP_FAILED ? nullptr : static_cast<uint32_t *>(p);
    }
    ~Stub()
    {
        if (code_)
            munmap(code_, 4096);
    }
    bool ok() const { return code_ != nullptr; }
    uint64_t run(uint32_t insn, uint64_t x0, uint64_t x1, uint64_t x2)
    {
        code_[0] = insn;
        code_[1] = 0xaa0103e0;  // mov x0, x1
        code_[2] = 0xd65f03c0;  // ret
        __builtin___clear_cache(reinterpret_cast<char *>(code_),
                                reinterpret_cast<char *>(code_ + 3));
        using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t);
        return reinterpret_cast<Fn>(code_)(x0, x1, x2);
    }

private:
    uint32_t *code_ = nullptr;
};

struct LiveRun {
    Stub *stub;
    uint32_t insn;
    uint64_t x0, x1, x2;
    uint64_t result;
};

void live_run(void *raw)
{
    auto *r = static_cast<LiveRun *>(raw);
    r->result = r->stub->run(r->insn, r->x0, r->x1, r->x2);
}

TEST(A64Recorder, PerformsAcceptedAccessesOnceAndNamesRefusedOnes)
{
    if (const char *why = TrappedBlock::unavailable())
        FAIL() << why;
    Stub stub;
    ASSERT_TRUE(stub.ok()) << "no executable page for the instruction stubs";
    TrappedBlock page;
    constexpr uint32_t kAt = 0x800;
    constexpr uint64_t kData = 0xFFFFFFFFA5A5A5A5ull;  // bits 32 to 63 must not be stored
    const auto base = reinterpret_cast<uint64_t>(page.device()) + kAt;
    for (const Case &c : kCases) {
        if (!c.live)
            continue;
        page.reset();
        for (uint32_t off = 0; off < TrappedBlock::kBytes; off += 4)
            page.set(off, 0xC0DE0000u | off);
        LiveRun r = {&stub, c.insn, base, kData, c.x2, 0};
        const char *refused = TrappedBlock::guarded(live_run, &r);
        const bool performs = c.accepted && c.bytes == 4 && c.delta % 4 == 0;
        if (!performs) {
            ASSERT_NE(refused, nullptr) << c.text << ": not refused";
            EXPECT_NE(strstr(refused, c.text), nullptr)
                << c.text << ": the refusal does not name it: " << refused;
            if (c.accepted) {
                const char *why = c.bytes == 8 ? "(a 64-bit access)" : "(not word-aligned)";
                EXPECT_NE(strstr(refused, why), nullptr) << refused;
            }
            EXPECT_EQ(page.accesses(), 0u) << c.text << ": a refused instruction was performed";
            continue;
        }
        ASSERT_EQ(refused, nullptr) << c.text;
        const uint32_t offset = uint32_t(int64_t(kAt) + c.delta);
        ASSERT_EQ(page.logged(), 1u) << c.text;
        const TrappedBlock::Access &a = page.log(0);
        EXPECT_EQ(a.offset, offset) << c.text;
        EXPECT_EQ(a.write, !c.load) << c.text;
        const bool zr = (c.insn & 31) == 31;
        if (c.load) {
            EXPECT_EQ(a.value, 0xC0DE0000u | offset) << c.text;
            // A W load clears bits 32 to 63; a load into WZR leaves x1 alone.
            EXPECT_EQ(r.result, zr ? kData : uint64_t(0xC0DE0000u | offset)) << c.text;
        } else {
            const uint32_t stored = zr ? 0 : uint32_t(kData);
            EXPECT_EQ(a.value, stored) << c.text;
            EXPECT_EQ(page.get(offset), stored) << c.text;
            EXPECT_EQ(page.writes(), 1u) << c.text;
        }
    }
}

// Outside guarded(), a refused instruction ends the process with its name.
void run_pair_on_trapped_page()
{
    Stub stub;
    TrappedBlock page;
    LiveRun r = {&stub, 0x29400801, reinterpret_cast<uint64_t>(page.device()), 0, 0, 0};
    live_run(&r);
}

TEST(A64RecorderDeathTest, ARefusedInstructionEndsTheProcessNamingIt)
{
    EXPECT_DEATH(run_pair_on_trapped_page(),
                 "refused ldp w1, w2, \\[x0\\] \\(a pair of registers in one instruction\\)");
}

#endif

}  // namespace
}  // namespace vetest
