// This executable defines its own Mp4SetInternalIntrEnableBits, which records
// each call and forwards to the library's. Mp4ClearStatusReg must reach it:
// the library calls that function through its exported symbol.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ve/ve_ops_double.h"

namespace {

struct Call {
    Mp4VeControlRecord *record;
    size_t lookups_before;  // lookups the double had served at the call
    uint32_t mpeg_status;   // MPEG register 0x1C at the call
};
std::vector<Call> g_calls;
vetest::VeOpsDouble *g_double = nullptr;

using SetIntrFn = void (*)(Mp4VeControlRecord *);

SetIntrFn library_definition()
{
    static const SetIntrFn next =
        reinterpret_cast<SetIntrFn>(dlsym(RTLD_NEXT, "Mp4SetInternalIntrEnableBits"));
    return next;
}

}  // namespace

extern "C" void Mp4SetInternalIntrEnableBits(Mp4VeControlRecord *record)
{
    g_calls.push_back({record, g_double ? g_double->lookups.size() : 0,
                       g_double ? vetest::VeOpsDouble::at(g_double->mpeg, 0x1C) : 0});
    library_definition()(record);
}

namespace {

TEST(Interposition, ForwardTargetIsTheLibrary)
{
    ASSERT_NE(library_definition(), nullptr) << dlerror();
    Dl_info info = {};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(library_definition()), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libzrmpeg4base"), std::string::npos)
        << "dlsym(RTLD_NEXT) found " << info.dli_fname;
}

TEST(Interposition, ClearStatusRegCallsTheProcessDefinition)
{
    for (uint32_t mode : {0u, 2u, 1u}) {
        vetest::VeOpsDouble d;
        g_double = &d;
        g_calls.clear();
        d.core[0] = mode;
        vetest::VeOpsDouble::at(d.mpeg, 0x14) = 0x1;
        vetest::VeOpsDouble::at(d.mpeg, 0x1C) = 0x30;
        vetest::VeOpsDouble::at(d.mode2, 0x24) = 0x10;
        Mp4ClearStatusReg(&d.control);
        g_double = nullptr;
        ASSERT_EQ(g_calls.size(), 1u)
            << "mode " << mode << ": calls of this executable's Mp4SetInternalIntrEnableBits";
        EXPECT_EQ(g_calls[0].record, &d.control) << "mode " << mode;
        // Called last, after the status bits were cleared.
        EXPECT_EQ(g_calls[0].lookups_before, 3u) << "mode " << mode;
        EXPECT_EQ(g_calls[0].mpeg_status, mode == 0 ? 0x3Fu : 0x30u) << "mode " << mode;
        // The forwarded call did the library's work.
        EXPECT_EQ(d.selectors(), (std::vector<int32_t>{0, 1, 3, 0, 1, 3})) << "mode " << mode;
        EXPECT_EQ(vetest::VeOpsDouble::at(d.mpeg, 0x14), mode == 0 ? 0x7Du : 0x1u);
        EXPECT_EQ(vetest::VeOpsDouble::at(d.mode2, 0x24), mode == 2 ? 0x1Fu : 0x10u);
    }
}

}  // namespace
