// SPDX-License-Identifier: BSD-2-Clause
// Decimal parse and substring search on zero-terminated byte strings.
#include "zrmpeg4base.h"

#include <stddef.h>
#include <stdint.h>

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" uint32_t strnum(const char *s)
{
    uint32_t value = 0;
    for (; is_digit(*s); ++s)
        value = value * 10 + uint32_t(*s - '0');
    return value;
}

// The comparison at a position stops at the first mismatch, and a haystack
// byte of 0 always mismatches a needle byte that is not 0: no byte past
// either terminating zero is read.
extern "C" char *STR_STR(const char *haystack, const char *needle)
{
    if (*needle == '\0')
        return const_cast<char *>(haystack);
    for (const char *h = haystack; *h != '\0'; ++h) {
        size_t i = 0;
        while (needle[i] != '\0' && h[i] == needle[i])
            ++i;
        if (needle[i] == '\0')
            return const_cast<char *>(h);
    }
    return nullptr;
}
