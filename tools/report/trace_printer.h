// SPDX-License-Identifier: BSD-2-Clause
// The --trace output: every syntax element the parsers read, one a line.
#pragma once

#include <ostream>

#include "syntax/bit_source.h"

namespace inspect {

// "POSITION  NAME  BITS = VALUE": the element's first bit in the file, its
// name, its bits as read (none for a value worked out from several codes)
// and its value.
class TracePrinter : public Trace {
public:
    explicit TracePrinter(std::ostream &os)
        : os_(os)
    {
    }
    void element(int64_t bit, const char *name, uint32_t value, int bits) override;

private:
    std::ostream &os_;
};

}  // namespace inspect
