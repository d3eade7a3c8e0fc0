// SPDX-License-Identifier: BSD-2-Clause
// Telling cases of start codes, stuffing and sprite warping-point codes.
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

using zr::test::ring_from_bits;

// A reader over `bits`, advanced by `skip` bits.
Mp4BitReader reader_over(const zr::test::AlignedRing &ring, uint32_t skip)
{
    // The record keeps pointers into `ring`, so the ring must outlive the reader; that is why the
    // tests below give each ring a name first and never pass a temporary.
    Mp4BitReader r = ring.reader_at(0);
    while (skip > 0) {
        // A single flush moves the window by one word at most, so a longer skip has to go in steps
        // of up to 32 bits: a skip of 40 runs as 32 and then 8.
        uint32_t n = skip > 32 ? 32 : skip;
        Mp4Flushbits(&r, n);
        skip -= n;
    }
    return r;
}

// The exported masks, which callers use on their own values too.
TEST(Msk, EntryIIsTwoToTheIMinusOne)
{
    // The loop includes 32, the width of a full word. The shift is done in 64 bits because
    // shifting a 32-bit one by 32 is undefined; at i = 32 it gives 2^32 - 1, which is 0xFFFFFFFF.
    for (uint32_t i = 0; i <= 32; i++)
        EXPECT_EQ(msk[i], uint32_t((uint64_t(1) << i) - 1)) << "msk[" << i << "]";
}

TEST(NextStartCode, SkipsOneBitThenToTheByteBoundary)
{
    auto ring = ring_from_bits("1111111111111111111111111111111111111111");
    // A reader already on a byte boundary still moves on by a whole byte, so 0 goes to 8 and 24 to
    // 32. From 24 and from 31 the target is bit 32, which also makes the window shift to its next
    // word.
    for (auto [at, skipped] : {std::pair{0u, 8u}, {7u, 1u}, {3u, 5u}, {24u, 8u}, {31u, 1u}}) {
        Mp4BitReader a = reader_over(ring, at);
        Mp4BitReader b = a;
        Mp4NextStartCode(&a);
        Mp4NextResyncMarker(&b);
        EXPECT_EQ(Mp4Bitpos(&a), int32_t(at + skipped)) << "from bit " << at;
        // b began as a copy of a, so equal bytes show that both calls leave the same whole record,
        // not just the same position.
        EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    }
}

TEST(CheckStuffingcode, PatternIsAZeroThenOnes)
{
    // The answer is 1 just when the next n bits are one 0 followed by n - 1 ones. With n = 1 no
    // ones are left to check, so a lone 0 passes. The two 32-bit rows differ in their last bit
    // alone.
    struct Case {
        const char *bits;
        int32_t n, want;
    } cases[] = {{"01111111", 8, 1},
                 {"11111111", 8, 0},
                 {"00000000", 8, 0},
                 {"01", 2, 1},
                 {"11", 2, 0},
                 {"0", 1, 1},
                 {"1", 1, 0},
                 {"01111111111111111111111111111111", 32, 1},
                 {"01111111111111111111111111111110", 32, 0}};
    for (const Case &c : cases) {
        auto ring = ring_from_bits(c.bits);
        Mp4BitReader r = reader_over(ring, 0);
        EXPECT_EQ(Mp4CheckStuffingcode(&r, c.n), c.want) << c.bits;
    }
}

TEST(NextbitsBytealigned, StuffingLengthValidationAndValue)
{
    // From bit 3 the rest of the byte is the stuffing: 01111 is a zero and then ones, so the
    // length is 5 and the value is the next byte, 0xCC. 01101 breaks the pattern, which gives
    // 0xFFFFFFFF and leaves the length unwritten, unless skipCheck is set. On a byte boundary a
    // byte other than 0x7F is not stuffing but data, so the length is 0 and the value starts at
    // the position itself.
    struct Case {
        const char *bits;  // stream from bit 0
        uint32_t at;       // bits consumed first
        int32_t n, skipCheck;
        uint32_t want;
        int32_t stuffLen;  // -9: left as it was
    } cases[] = {
        {"10110011110000001", 0, 8, 0, 0xB3, 0},  // no 0x7F: no stuffing
        {"1111111101111111"
         "10100101",
         8, 8, 0, 0xA5, 8},  // 0x7F at a boundary
        {"111"
         "01111"
         "11001100",
         3, 8, 0, 0xCC, 5},
        {"111"
         "01101"
         "11001100",
         3, 8, 0, 0xFFFFFFFF, -9},
        {"111"
         "01101"
         "11001100",
         3, 8, 1, 0xCC, 5},  // check skipped
        {"1111111"
         "0"
         "10000001",
         7, 8, 0, 0x81, 1},
        {"1111111"
         "1"
         "10000001",
         7, 8, 0, 0xFFFFFFFF, -9},
        {"111"
         "01111"
         "11001100",
         3, 0, 0, 0, 5},  // n = 0 learns c alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bits) + " from bit " + std::to_string(c.at));
        auto ring = ring_from_bits(c.bits);
        Mp4BitReader r = reader_over(ring, c.at);
        // -9 is no possible length, so a call that leaves the variable alone can be told from one
        // that stores 0.
        int32_t len = -9;
        EXPECT_EQ(Mp4NextbitsBytealigned(&r, c.n, c.skipCheck, &len), c.want);
        EXPECT_EQ(len, c.stuffLen);
        // The length pointer may be null; the value must not depend on it.
        EXPECT_EQ(Mp4NextbitsBytealigned(&r, c.n, c.skipCheck, nullptr), c.want);
        EXPECT_EQ(Mp4Bitpos(&r), int32_t(c.at)) << "nothing is consumed";
    }
}

TEST(NextbitsBytealigned, StuffingByteFillingCurWordLeavesNextWordWhole)
{
    // bitPos 24 and a 0x7F byte: the 32 bits after it are exactly nextWord.
    auto ring = ring_from_bits("000000000000000000000000"
                               "01111111"
                               "10000000000000000000000000000001");
    Mp4BitReader r = reader_over(ring, 24);
    int32_t len = 0;
    EXPECT_EQ(Mp4NextbitsBytealigned(&r, 32, 0, &len), 0x80000001u);
    EXPECT_EQ(len, 8);
    // Seven bits from the same place are the top of 10000000, so 1000000, or 0x40.
    EXPECT_EQ(Mp4NextbitsBytealigned(&r, 7, 0, &len), 0x40u);
}

TEST(ReadDmvLength, CodeTable)
{
    // From 1110 on, a run of k ones closed by a zero means k + 3 and takes k + 1 bits: seven ones
    // give 10 in 8 bits, eleven give 14 in 12. Twelve ones are too many, so the result is -1
    // whatever the thirteenth bit is, and all 13 bits are consumed.
    struct Case {
        const char *bits;
        int32_t want;
        int32_t consumed;
    } cases[] = {{"00", 0, 2},
                 {"010", 1, 3},
                 {"011", 2, 3},
                 {"100", 3, 3},
                 {"101", 4, 3},
                 {"110", 5, 3},
                 {"1110", 6, 4},
                 {"11111110", 10, 8},
                 {"111111111110", 14, 12},
                 {"1111111111110", -1, 13},
                 {"1111111111111", -1, 13}};
    // From bit 29 a 3-bit code ends exactly at the word's end, 29 + 3 = 32, and the longer codes
    // run on into the next word.
    for (uint32_t at : {0u, 31u, 29u}) {  // 31: the 2-bit prefix straddles the words
        for (const Case &c : cases) {
            auto ring = ring_from_bits(std::string(at, '0') + c.bits);
            Mp4BitReader r = reader_over(ring, at);
            EXPECT_EQ(Mp4ReadDmvLength(&r), c.want) << c.bits << " from bit " << at;
            EXPECT_EQ(Mp4Bitpos(&r), int32_t(at) + c.consumed) << c.bits;
        }
    }
}

TEST(ReadDmvCode, SignedValues)
{
    // A code whose top bit is 1 is its own value; one whose top bit is 0 has 2^len - 1 subtracted.
    // So 01 in two bits is 1 - 3 = -2, and 01111111111111 in 14 bits is 8191 - 16383 = -8192.
    struct Case {
        const char *bits;
        int32_t len, want;
    } cases[] = {{"0", 1, -1},
                 {"1", 1, 1},
                 {"00", 2, -3},
                 {"01", 2, -2},
                 {"10", 2, 2},
                 {"11", 2, 3},
                 {"000", 3, -7},
                 {"011", 3, -4},
                 {"100", 3, 4},
                 {"111", 3, 7},
                 {"00000000000000", 14, -16383},
                 {"10000000000000", 14, 8192},
                 {"01111111111111", 14, -8192},
                 {"11111111111111", 14, 16383},
                 {"0000000000000000000000000000000", 31, -2147483647},
                 {"1111111111111111111111111111111", 31, 2147483647}};
    for (const Case &c : cases) {
        // The extra leading bit makes each code start at bit 1, so the 31-bit codes end exactly at
        // the end of the first word.
        auto ring = ring_from_bits(std::string("1") + c.bits);
        Mp4BitReader r = reader_over(ring, 1);
        EXPECT_EQ(Mp4ReadDmvCode(&r, c.len), c.want) << c.bits;
        EXPECT_EQ(Mp4Bitpos(&r), 1 + c.len);
    }
    auto ring = ring_from_bits("1010");
    Mp4BitReader z = reader_over(ring, 0);
    Mp4BitReader before = z;
    EXPECT_EQ(Mp4ReadDmvCode(&z, 0), 0);
    EXPECT_EQ(0, memcmp(&z, &before, sizeof z)) << "length 0 reads nothing";
}

}  // namespace
