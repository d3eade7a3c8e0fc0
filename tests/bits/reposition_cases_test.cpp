// SPDX-License-Identifier: BSD-2-Clause
// Telling cases of repositioning to an absolute bit offset.
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

using zr::test::AlignedRing;

TEST(ResetSwBitsStatus, TellingOffsetsInARingOf64Bytes)
{
    AlignedRing ring(64);
    struct Case {
        uint32_t bitOffset;
        size_t window;  // ring byte of curWord's first byte
        uint32_t bitPos;
        size_t readPtr;
        int32_t loaded;
    } cases[] = {
        {0, 0, 0, 8, 8},
        {509, 60, 29, 4, 68},         // the ring's last byte, k = 3
        {19, 0, 19, 8, 8},            // the four bytes before the target run back past ringStart
        {8 * 64 + 12, 0, 12, 8, 72},  // one wrap
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("bitOffset " + std::to_string(c.bitOffset));
        Mp4BitReader r = ring.reader_at(0);
        Mp4Getbits(&r, 13);
        Mp4ResetSwBitsStatus(&r, c.bitOffset);
        EXPECT_EQ(r.curWord, ring.be32(c.window));
        EXPECT_EQ(r.nextWord, ring.be32(c.window + 4));
        EXPECT_EQ(r.bitPos, c.bitPos);
        EXPECT_EQ(r.readPtr, ring.begin() + c.readPtr);
        EXPECT_EQ(r.loadedBytes, c.loaded);
        EXPECT_EQ(Mp4Bitpos(&r), int32_t(c.bitOffset));
    }
}

TEST(ResetSwBitsStatus, WindowBeforeRingStartAfterOneWrap)
{
    AlignedRing ring(13);
    Mp4BitReader r = ring.reader_at(0);
    Mp4ResetSwBitsStatus(&r, 8 * 14 + 5);  // ring byte 1 after one wrap, k = 2
    EXPECT_EQ(r.curWord, uint32_t(ring.bytes[12]) << 24 | uint32_t(ring.bytes[0]) << 16 |
                             uint32_t(ring.bytes[1]) << 8 | ring.bytes[2]);
    EXPECT_EQ(r.nextWord, ring.be32(3));
    EXPECT_EQ(Mp4Showbits(&r, 3), ring.bytes[1] & 7u);
    // Reading on crosses into the bytes after the window, from the wrapped
    // readPtr.
    Mp4Flushbits(&r, 32);
    EXPECT_EQ(r.nextWord, ring.be32(7));
}

TEST(ResetSwBitsStatus, OriginAfterRingStartShiftsTheBitPosition)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(10);
    Mp4ResetSwBitsStatus(&r, 200);
    EXPECT_EQ(Mp4Bitpos(&r), 200 - 80);
    EXPECT_EQ(Mp4Showbits(&r, 8), uint32_t(ring.be32(25) >> 24));
}

TEST(ResetSwBitsStatus, OutsideTheLimitsStaysInsideTheRing)
{
    // A ring under 11 bytes, and targets two ring sizes or more away: the
    // bytes come by ring order modulo the ring's size.
    for (size_t size : {1, 3, 7, 10, 16}) {
        AlignedRing ring(size);
        for (uint32_t byte : {0u, 5u, uint32_t(2 * size), uint32_t(7 * size + 3), 100000u}) {
            SCOPED_TRACE("ring " + std::to_string(size) + ", byte " + std::to_string(byte));
            Mp4BitReader r = ring.reader_at(0);
            Mp4ResetSwBitsStatus(&r, 8 * byte + 2);
            size_t t = byte % size;
            size_t k = byte % 4;
            EXPECT_EQ(r.curWord, ring.be32((t + 4 * size - k) % size));
            EXPECT_GE(r.readPtr, ring.begin());
            EXPECT_LE(r.readPtr, ring.end());
            EXPECT_EQ(Mp4Showbits(&r, 6), (ring.bytes[t] & 0x3Fu));
        }
    }
}

}  // namespace
