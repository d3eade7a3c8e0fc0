// SPDX-License-Identifier: BSD-2-Clause
// Rounding division and ceiling base-2 logarithm.
#include "zrmpeg4base.h"

#include <stdint.h>

// The sum is formed unsigned: signed overflow would be undefined. The two
// divisions that have no quotient (by 0, and INT32_MIN by -1) trap on most
// targets, so they are answered before dividing.
extern "C" int32_t divround(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    const int32_t t = int32_t(uint32_t(a) + uint32_t(b / 2));
    if (b == -1)
        return int32_t(0u - uint32_t(t));
    return t / b;
}

// Above 2^30 the doubling below would overflow: 31 continues the rule.
extern "C" int32_t Mp4Log2ceil(int32_t n)
{
    if (n < 2)
        return 0;
    if (n > (int32_t(1) << 30))
        return 31;
    int32_t k = 0;
    for (int32_t p = 1; p < n; p <<= 1)
        ++k;
    return k;
}
