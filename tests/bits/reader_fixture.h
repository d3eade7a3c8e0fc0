// SPDX-License-Identifier: BSD-2-Clause
// Small fixtures for the reader's case tables: a 4-byte aligned ring whose
// bytes are chosen by the test.
#ifndef ZR_TESTS_READER_FIXTURE_H
#define ZR_TESTS_READER_FIXTURE_H

#include "zrmpeg4base.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zr::test {

struct alignas(16) AlignedRing {
    uint8_t bytes[4096];
    size_t size;

    explicit AlignedRing(size_t n)
        : size(n)
    {
        for (size_t i = 0; i < n; i++)
            bytes[i] = uint8_t(0x11 * (i % 15) + i / 15);
    }
    AlignedRing(size_t n, std::initializer_list<uint8_t> head)
        : AlignedRing(n)
    {
        size_t i = 0;
        for (uint8_t b : head)
            bytes[i++] = b;
    }
    const uint8_t *begin() const { return bytes; }
    const uint8_t *end() const { return bytes + size - 1; }
    uint32_t be32(size_t i) const
    {
        return uint32_t(bytes[i % size]) << 24 | uint32_t(bytes[(i + 1) % size]) << 16 |
               uint32_t(bytes[(i + 2) % size]) << 8 | bytes[(i + 3) % size];
    }
    // A reader over the whole ring, started at byte `start`.
    Mp4BitReader reader_at(size_t start, uint32_t len = 1000) const
    {
        Mp4BitReader r;
        Mp4Initbits(&r, bytes + start, len, begin(), end());
        return r;
    }
};

// Bytes from a string of '0' and '1' (padded with '0' bits to whole bytes)
// at the start of a ring.
inline AlignedRing ring_from_bits(const std::string &bits, size_t size = 64)
{
    AlignedRing ring(size);
    for (size_t i = 0; i < size; i++)
        ring.bytes[i] = 0;
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i] == '1')
            ring.bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    return ring;
}

}  // namespace zr::test

#endif
