// SPDX-License-Identifier: BSD-2-Clause
// This executable is built without position independence, so that its
// references to the library's variables are copy relocations: the process's
// nMp4BaseMpegRegisterAddr and shadows live in the executable, and the
// library must use those copies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "zrmpeg4base.h"

namespace {

std::string object_of(const void *address)
{
    Dl_info info = {};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "?";
    return info.dli_fname;
}

void in_executable() {}

TEST(CopyRelocation, VariablesLiveInTheExecutable)
{
    const std::string executable = object_of(reinterpret_cast<void *>(&in_executable));
    ASSERT_EQ(executable.find("libzrmpeg4base"), std::string::npos) << executable;
    EXPECT_EQ(object_of(&nMp4BaseMpegRegisterAddr), executable)
        << "nMp4BaseMpegRegisterAddr is not copy-relocated; this test would prove nothing";
    EXPECT_EQ(object_of(&mp4vestat_reg1c), executable);
    EXPECT_EQ(object_of(&mp4vectrl_reg14), executable);
}

TEST(CopyRelocation, LibraryUsesTheExecutablesCopies)
{
    alignas(16) static uint32_t block[64];
    block[0x10 / 4] = 0x1234;
    block[0x1C / 4] = 0x1001;
    nMp4BaseMpegRegisterAddr = block;  // a direct store into the copy
    EXPECT_EQ(Mp4GetMba(), 0x1234u);
    Mp4VERegWriteD(0x20, 0xABCD);
    EXPECT_EQ(block[0x20 / 4], 0xABCDu);
    mp4vestat_reg1c = 0;
    EXPECT_EQ(Mp4CheckFinishFlag(), 1);
    EXPECT_EQ(mp4vestat_reg1c, 0x1001u) << "the acknowledgement missed the executable's shadow";
    mp4vectrl_reg14 = 0;
    mp4mphr_reg00 = 0x77;
    Mp4InitGlobalVariable();
    EXPECT_EQ(mp4vectrl_reg14, 0x18u);
    EXPECT_EQ(mp4mphr_reg00, 0u);
    nMp4BaseMpegRegisterAddr = nullptr;
}

}  // namespace
