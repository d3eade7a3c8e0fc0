// SPDX-License-Identifier: BSD-2-Clause
// Mp4NextbitsBytealigned in a program that defines a global named msk of its
// own (foreign_msk.c): the library's reads of its masks must not reach it.
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The n bits after the stuffing at `at`, read off the bit string itself.
uint32_t bits_after_stuffing(const std::string &bits, uint32_t at, uint32_t stuffing, uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++)
        v = v << 1 | uint32_t(bits[at + stuffing + i] == '1');
    return v;
}

TEST(ForeignMsk, NextbitsBytealignedKeepsItsOwnMasks)
{
    // Valid stuffing at every bit position of the first byte: a '0', then
    // '1' bits to the boundary; then a varied tail.
    const std::string tail = "1100101001110001010110100011101101001011100100111010110001101001";
    for (uint32_t at = 0; at < 8; at++) {
        std::string bits(at, '1');
        bits += '0';
        bits.append(7 - at, '1');
        bits += tail;
        const zr::test::AlignedRing ring = zr::test::ring_from_bits(bits);
        Mp4BitReader r = ring.reader_at(0);
        Mp4Flushbits(&r, at);
        for (int32_t n = 1; n <= 32; n++) {
            int32_t stuffLen = -1;
            const uint32_t got = Mp4NextbitsBytealigned(&r, n, 0, &stuffLen);
            EXPECT_EQ(stuffLen, int32_t(8 - at)) << "from bit " << at << ", n " << n;
            EXPECT_EQ(got, bits_after_stuffing(bits, at, 8 - at, uint32_t(n)))
                << "from bit " << at << ", n " << n;
        }
    }
}

}  // namespace
