// SPDX-License-Identifier: BSD-2-Clause
// A trace that keeps every syntax element the tools' parsers report, for
// tests that look for an element by name or check the order of a header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/bit_source.h"

namespace zr::test {

struct TracedElement {
    int64_t bit;
    std::string name;
    uint32_t value;
    int bits;
};

class TraceRecorder : public inspect::Trace {
public:
    void element(int64_t bit, const char *name, uint32_t value, int bits) override
    {
        elements.push_back({bit, name, value, bits});
    }
    std::vector<TracedElement> elements;
};

}  // namespace zr::test
