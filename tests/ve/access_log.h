// SPDX-License-Identifier: BSD-2-Clause
// Comparing a TrappedBlock's log with the accesses a test expects.
#ifndef TESTS_VE_ACCESS_LOG_H
#define TESTS_VE_ACCESS_LOG_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ve/device_model.h"

namespace vetest {

struct Expected {
    bool write;
    uint32_t offset;
    uint32_t value;
};

inline std::string describe(const TrappedBlock &block)
{
    std::string text;
    char item[64];
    for (size_t i = 0; i < block.logged(); ++i) {
        const TrappedBlock::Access &a = block.log(i);
        snprintf(item, sizeof item, " %s 0x%02X=0x%X", a.write ? "W" : "R", a.offset, a.value);
        text += item;
    }
    if (block.accesses() > block.logged())
        text += " ...";
    return text.empty() ? " (none)" : text;
}

// With ZR_ACCESS_LOG naming a file, every log compared below is also written
// there, one operation a line, so that the logs of two builds (another
// target, another compiler) can be compared.
inline void transcribe(const std::string &operation, const TrappedBlock &block)
{
    static FILE *const file = [] {
        const char *path = getenv("ZR_ACCESS_LOG");
        return path ? fopen(path, "w") : nullptr;
    }();
    if (file) {
        fprintf(file, "%s:%s\n", operation.c_str(), describe(block).c_str());
        fflush(file);
    }
}

// The accesses logged are exactly `expected`, in order.
inline void expect_accesses(const TrappedBlock &block, const std::vector<Expected> &expected,
                            const std::string &operation)
{
    std::string want;
    char item[64];
    for (const Expected &e : expected) {
        snprintf(item, sizeof item, " %s 0x%02X=0x%X", e.write ? "W" : "R", e.offset, e.value);
        want += item;
    }
    bool same = block.accesses() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i) {
        const TrappedBlock::Access &a = block.log(i);
        same = a.write == expected[i].write && a.offset == expected[i].offset &&
               a.value == expected[i].value;
    }
    transcribe(operation, block);
    EXPECT_TRUE(same) << operation << ": expected accesses" << want << "\n  actual accesses"
                      << describe(block);
}

}  // namespace vetest

#endif  // TESTS_VE_ACCESS_LOG_H
