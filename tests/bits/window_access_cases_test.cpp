// SPDX-License-Identifier: BSD-2-Clause
// Telling cases of window loading, flushing, peeks and position reporting.
#include "reader_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using zr::test::AlignedRing;

TEST(WindowStart, EveryStartAlignmentTakesBytesSinglyUpToAWordBoundary)
{
    AlignedRing ring(64);
    // The ring is 16-byte aligned, so an index modulo 4 is also the address modulo 4. Start 17
    // takes bytes 17, 18 and 19 singly: bitPos is 32 - 8 * 3 = 8, and with the four bytes of
    // nextWord 7 bytes are loaded. An aligned start loads two full words, 8 bytes.
    struct Case {
        size_t start;
        uint32_t bitPos, loaded, singles;
    } cases[] = {{16, 0, 8, 0}, {17, 8, 7, 3}, {18, 16, 6, 2}, {19, 24, 5, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("start at 4k + " + std::to_string(c.start % 4));
        Mp4BitReader r = ring.reader_at(c.start);
        EXPECT_EQ(r.bitPos, c.bitPos);
        EXPECT_EQ(uint32_t(r.loadedBytes), c.loaded);
        EXPECT_EQ(r.readPtr, ring.begin() + c.start + c.loaded);
        EXPECT_EQ(Mp4Bitpos(&r), 0);
        EXPECT_EQ(Mp4Showbits(&r, 8), ring.bytes[c.start]);
        if (c.singles != 0) {
            // For start 17 this reads bytes 16 to 19 and masks with 0xFFFFFFFF >> 8, which drops
            // byte 16. With no single bytes the shift would be 32, which is undefined, hence the
            // separate branch for aligned starts.
            uint32_t low =
                ring.be32(c.start + c.singles - 4) & (0xFFFFFFFFu >> (32 - 8 * c.singles));
            EXPECT_EQ(r.curWord, low) << "single bytes sit in the low bits, zeros above";
            EXPECT_EQ(r.nextWord, ring.be32(c.start + c.singles));
        } else {
            EXPECT_EQ(r.curWord, ring.be32(c.start));
            EXPECT_EQ(r.nextWord, ring.be32(c.start + 4));
        }
    }
}

TEST(WindowStart, SixBytesBeforeTheRingEndWrapInsideNextWord)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(56);  // ringEnd - 7
    EXPECT_EQ(r.curWord, ring.be32(56));
    EXPECT_EQ(r.nextWord, ring.be32(60));
    EXPECT_EQ(r.readPtr, ring.end() + 1) << "a word ending at ringEnd leaves readPtr past it";
    Mp4Flushbits(&r, 32);
    EXPECT_EQ(r.nextWord, ring.be32(0)) << "the next load wraps before its first byte";
    EXPECT_EQ(r.readPtr, ring.begin() + 4);

    // Eight bytes from 56 are 56 to 61 and then 0 and 1, so the wrap falls in the middle of
    // nextWord. readPtr ends at index 2, while loadedBytes goes on counting bytes taken and is 8.
    AlignedRing odd(62);  // start 56 = ringEnd - 5
    Mp4BitReader s = odd.reader_at(56);
    EXPECT_EQ(s.curWord, odd.be32(56));
    EXPECT_EQ(s.nextWord, uint32_t(odd.bytes[60]) << 24 | uint32_t(odd.bytes[61]) << 16 |
                              uint32_t(odd.bytes[0]) << 8 | odd.bytes[1]);
    EXPECT_EQ(s.readPtr, odd.begin() + 2);
    EXPECT_EQ(s.loadedBytes, 8);
}

TEST(Flushbits, AdvancesAtMostOneWord)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(0);
    Mp4BitReader before = r;
    Mp4Flushbits(&r, 0);
    EXPECT_EQ(0, memcmp(&r, &before, sizeof r)) << "flushing 0 bits changes nothing";

    Mp4Flushbits(&r, 32);
    EXPECT_EQ(r.curWord, before.nextWord);
    EXPECT_EQ(r.bitPos, 0u);
    EXPECT_EQ(r.loadedBytes, 12);

    // After the 32-bit flush the current word is the one at byte 4. 30 + 5 = 35 bits pass its end
    // once, leaving 35 - 32 = 3 in the word at byte 8.
    Mp4Flushbits(&r, 30);
    Mp4Flushbits(&r, 5);
    EXPECT_EQ(r.bitPos, 3u);
    EXPECT_EQ(r.curWord, ring.be32(8));
}

TEST(SetSliceAndSetldOffset, RestartTheWindowAndKeepTheOrigin)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(8);
    Mp4Getbits(&r, 3);
    // The first window took bytes 8 to 15, so the new one starts at byte 16. Its position is 8 *
    // (16 - 8) = 64 bits from the origin, not the 3 bits that were read.
    Mp4SetldOffset(&r);
    EXPECT_EQ(r.loadedBytes, 16);
    EXPECT_EQ(Mp4Bitpos(&r), 64) << "the rest of the old window is dropped";
    EXPECT_EQ(Mp4Showbits(&r, 32), ring.be32(16));

    // A slice may start before the origin: (2 - 8) * 8 = -48, so the position has to be signed.
    // Byte 2 is two bytes short of a word boundary, and reading those 16 bits brings the position
    // to -32.
    Mp4SetSlice(&r, ring.begin() + 2);
    EXPECT_EQ(Mp4Bitpos(&r), -48);
    EXPECT_EQ(r.origin, ring.begin() + 8);
    EXPECT_EQ(Mp4Getbits(&r, 16), ring.be32(2) >> 16);
    EXPECT_EQ(Mp4Bitpos(&r), -32);
}

TEST(Peek, WordBoundariesAndWidths)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(0);
    EXPECT_EQ(Mp4Showbits(&r, 32), r.curWord);
    EXPECT_EQ(Mp4Showbits(&r, 0), 0u) << "a peek of 0 bits is 0";
    Mp4Flushbits(&r, 31);
    // At bitPos 31 one bit of curWord is left; it becomes the top bit, and the upper 31 bits of
    // nextWord follow.
    EXPECT_EQ(Mp4Showbits(&r, 32), (ring.be32(0) & 1) << 31 | ring.be32(4) >> 1);
    EXPECT_EQ(Mp4Showbits(&r, 1), ring.be32(0) & 1) << "bitPos + n = 32: the rest of curWord";
    EXPECT_EQ(Mp4Showbits(&r, 0), 0u);

    Mp4BitReader g = ring.reader_at(0);
    EXPECT_EQ(Mp4Getbits(&g, 32), ring.be32(0));
    EXPECT_EQ(g.curWord, ring.be32(4));
    Mp4Flushbits(&g, 30);
    // Two bits remain in the word at byte 4 and three come from the word at byte 8, so the first
    // two are shifted up by 3.
    EXPECT_EQ(Mp4Getbits(&g, 5), (ring.be32(4) & 3) << 3 | ring.be32(8) >> 29);
    EXPECT_EQ(g.bitPos, 3u);

    AlignedRing start3(64);
    Mp4BitReader s = start3.reader_at(3);
    // One byte sits in curWord at bitPos 24: an 8-bit peek uses it up exactly, and a 16-bit peek
    // must join it with nextWord.
    EXPECT_EQ(Mp4Showbits(&s, 8), start3.bytes[3]);
    EXPECT_EQ(Mp4Showbits(&s, 16), uint32_t(start3.bytes[3]) << 8 | start3.bytes[4]);
}

TEST(Peek, ArgumentsOutsideTheDomainGiveAValueWithoutUndefinedBehaviour)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(0);
    Mp4Flushbits(&r, 17);
    for (int32_t n : {33, 40, 63, 64, 100, -1, INT32_MIN, INT32_MAX})
        (void)Mp4Showbits(&r, n);  // UBSan checks the shifts
    // Flushing up to 32 bits keeps bitPos in 0 to 31, so 40 can only come from outside. The calls
    // below must still return; their values are not compared.
    r.bitPos = 40;                 // a record left out of step by a caller
    (void)Mp4Showbits(&r, 8);
    (void)Mp4Showbits1(&r);
    int32_t len = 0;
    (void)Mp4NextbitsBytealigned(&r, 40, 0, &len);
    (void)Mp4CheckStuffingcode(&r, 0);
}

TEST(Position, BitposLeftDataAndAlignment)
{
    AlignedRing ring(64);
    Mp4BitReader r = ring.reader_at(4, 20);
    // A byte counts as used once its first bit is consumed, so the rest is 20 less the position in
    // bits divided by 8 and rounded up. Bits 1 to 8 give 19, bit 9 gives 18 and bit 17 gives 17.
    // The flush column holds steps, which `pos` adds up.
    struct Case {
        uint32_t flush;
        int32_t left;
    } cases[] = {{0, 20}, {1, 19}, {7, 19}, {1, 18}, {8, 17}, {0, 17}};
    int32_t pos = 0;
    for (const Case &c : cases) {
        Mp4Flushbits(&r, c.flush);
        pos += int32_t(c.flush);
        EXPECT_EQ(Mp4Bitpos(&r), pos);
        EXPECT_EQ(Mp4GetLeftData(&r), c.left) << "at bit " << pos;
    }
    Mp4BitReader over = ring.reader_at(4, 2);
    // 25 bits touch four bytes of a stream of two, so 2 - 4 = -2.
    Mp4Flushbits(&over, 25);
    EXPECT_EQ(Mp4GetLeftData(&over), -2) << "negative once more bytes are touched";

    Mp4BitReader a = ring.reader_at(0);
    Mp4Flushbits(&a, 5);
    // The second argument is a distance ahead of the position: 5 + 3 = 8 is a byte boundary, 5 + 0
    // is not.
    EXPECT_EQ(Mp4Bytealigned(&a, 3), 1);
    EXPECT_EQ(Mp4Bytealigned(&a, 0), 0);
    EXPECT_EQ(Mp4Bytealign(&a), 3);
    EXPECT_EQ(a.bitPos, 8u);
    EXPECT_EQ(Mp4Bytealign(&a), 0);
    // 8 + 17 = 25, so aligning takes 7 bits and reaches 32, which moves the window on to the word
    // at byte 4.
    Mp4Flushbits(&a, 17);
    EXPECT_EQ(Mp4Bytealign(&a), 7);
    EXPECT_EQ(a.bitPos, 0u);
    EXPECT_EQ(a.curWord, ring.be32(4));
}

}  // namespace
