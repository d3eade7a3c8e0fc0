// SPDX-License-Identifier: BSD-2-Clause
// Differential motion vectors of sprite warping points: a length code, then
// that many bits of value.
#include "bits/reader.h"

using namespace zr::bits;

namespace {

// The longest valid length code is eleven '1' bits and a '0' (length 14);
// twelve '1' bits and one more bit of any value are invalid.
constexpr int32_t kLongestLength = 14;
constexpr int32_t kInvalidLength = -1;

uint32_t read_bit(Mp4BitReader *r)
{
    uint32_t b = peek_bit(r);
    Mp4Flushbits(r, 1);
    return b;
}

}  // namespace

extern "C" {

int32_t Mp4ReadDmvLength(Mp4BitReader *reader)
{
    uint32_t prefix = peek(reader, 2);
    Mp4Flushbits(reader, 2);
    switch (prefix) {
    case 0:
        return 0;
    case 1:
        return read_bit(reader) ? 2 : 1;
    case 2:
        return read_bit(reader) ? 4 : 3;
    default:
        break;
    }
    for (int32_t len = 5;; len++) {
        uint32_t b = read_bit(reader);
        if (len > kLongestLength)
            return kInvalidLength;
        if (b == 0)
            return len;
    }
}

int32_t Mp4ReadDmvCode(Mp4BitReader *reader, int32_t len)
{
    if (len == 0)
        return 0;
    const uint32_t n = uint32_t(len);
    // A leading '1' gives 2^(len-1) .. 2^len - 1; a leading '0' gives
    // -(2^len - 1) .. -2^(len-1).
    uint32_t value = read_bit(reader) ? shl(1, n - 1) : shl(0xFFFFFFFFu, n) + 1;
    if (len >= 2) {
        value += peek(reader, n - 1);
        Mp4Flushbits(reader, n - 1);
    }
    return int32_t(value);
}

}  // extern "C"
