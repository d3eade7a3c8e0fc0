// SPDX-License-Identifier: BSD-2-Clause
// Mp4ClearStatusReg calls the process's first Mp4SetInternalIntrEnableBits
// (the shim's), last, after clearing the status bits.
#include "interpose/shim.h"
#include "ve/ve_ops_double.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

using zr::test::shim::library_flushbits;
using zr::test::shim::library_set_intr_enable_bits;

struct Call {
    Mp4VeControlRecord *record;
    size_t lookups_before;  // lookups the double had served at the call
    uint32_t mpeg_status;   // MPEG register 0x1C at the call
};

// The shim forwards to the library's definitions, not to itself.
TEST(Interposition, ForwardTargetsAreTheLibrary)
{
    const struct {
        const char *name;
        void *target;
    } targets[] = {
        {"Mp4Flushbits", reinterpret_cast<void *>(library_flushbits())},
        {"Mp4SetInternalIntrEnableBits", reinterpret_cast<void *>(library_set_intr_enable_bits())},
    };
    for (const auto &t : targets) {
        ASSERT_NE(t.target, nullptr) << t.name << ": " << dlerror();
        Dl_info info = {};
        ASSERT_NE(dladdr(t.target, &info), 0) << t.name;
        EXPECT_NE(std::string(info.dli_fname).find("libzrmpeg4base"), std::string::npos)
            << t.name << ": dlsym(RTLD_NEXT) found " << info.dli_fname;
    }
}

TEST(Interposition, ClearStatusRegCallsTheProcessDefinition)
{
    for (uint32_t mode : {0u, 2u, 1u}) {
        vetest::VeOpsDouble d;
        std::vector<Call> calls;
        zr::test::shim::on_set_intr_enable_bits = [&](Mp4VeControlRecord *record) {
            calls.push_back({record, d.lookups.size(), vetest::VeOpsDouble::at(d.mpeg, 0x1C)});
        };
        d.core[0] = mode;
        vetest::VeOpsDouble::at(d.mpeg, 0x14) = 0x1;
        vetest::VeOpsDouble::at(d.mpeg, 0x1C) = 0x30;
        vetest::VeOpsDouble::at(d.mode2, 0x24) = 0x10;
        Mp4ClearStatusReg(&d.control);
        zr::test::shim::on_set_intr_enable_bits = nullptr;
        ASSERT_EQ(calls.size(), 1u)
            << "mode " << mode << ": calls of this executable's Mp4SetInternalIntrEnableBits";
        EXPECT_EQ(calls[0].record, &d.control) << "mode " << mode;
        // Called last, after the status bits were cleared.
        EXPECT_EQ(calls[0].lookups_before, 3u) << "mode " << mode;
        EXPECT_EQ(calls[0].mpeg_status, mode == 0 ? 0x3Fu : 0x30u) << "mode " << mode;
        // The forwarded call did the library's work.
        EXPECT_EQ(d.selectors(), (std::vector<int32_t>{0, 1, 3, 0, 1, 3})) << "mode " << mode;
        EXPECT_EQ(vetest::VeOpsDouble::at(d.mpeg, 0x14), mode == 0 ? 0x7Du : 0x1u);
        EXPECT_EQ(vetest::VeOpsDouble::at(d.mode2, 0x24), mode == 2 ? 0x1Fu : 0x10u);
    }
}

}  // namespace
