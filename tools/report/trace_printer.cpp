// SPDX-License-Identifier: BSD-2-Clause
// One --trace line per syntax element.
#include "report/trace_printer.h"

#include <cstdio>

namespace inspect {

void TracePrinter::element(int64_t bit, const char *name, uint32_t value, int bits)
{
    char code[33];
    const int n = bits > 0 && bits <= 32 ? bits : 0;
    for (int i = 0; i < n; ++i)
        code[i] = static_cast<char>('0' + ((value >> (n - 1 - i)) & 1));
    code[n] = '\0';
    char line[160];
    std::snprintf(line, sizeof line, "%-10lld  %-44s %32s = %u\n", static_cast<long long>(bit),
                  name, code, value);
    os_ << line;
}

}  // namespace inspect
