// Rounding division and ceiling base-2 logarithm.
#include "zrmpeg4base.h"

#include <stdint.h>

// (a + b / 2) / b, both divisions truncating, the sum wrapping modulo 2^32.
// The two divisions without a quotient are defined: b = 0 gives 0, and
// INT32_MIN / -1 gives INT32_MIN.
extern "C" int32_t divround(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    const int32_t t = int32_t(uint32_t(a) + uint32_t(b / 2));
    if (b == -1)
        return int32_t(0u - uint32_t(t));
    return t / b;
}

// The smallest k with 2^k >= n; 0 for n below 2, 31 above 2^30.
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
