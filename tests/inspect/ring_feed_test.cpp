// SPDX-License-Identifier: BSD-2-Clause
// The inspector's ring feed with the library's reader against a plain bit
// array: every read across every seam of rings of several sizes, and data
// that continues the ring where earlier data stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "syntax/bit_source.h"
#include "syntax/ring_feed.h"
#include "syntax/vlc.h"

namespace {

using inspect::BitSource;
using inspect::ParseError;
using inspect::RingFeed;
using inspect::Tcoef;
using inspect::TcoefReader;
using inspect::TcoefTable;

// Bit i of the data, zeros past its end.
uint32_t modelBits(const std::vector<uint8_t> &d, int64_t pos, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t p = pos + i;
        const uint32_t bit =
            p / 8 < static_cast<int64_t>(d.size()) ? (d[p / 8] >> (7 - p % 8)) & 1 : 0;
        v = (v << 1) | bit;
    }
    return v;
}

std::vector<uint8_t> randomBytes(std::mt19937 &rng, std::size_t n)
{
    std::vector<uint8_t> d(n);
    for (auto &b : d)
        b = static_cast<uint8_t>(rng());
    return d;
}

TEST(InspectRingFeed, ReadsAndPositionEqualTheBitArrayAcrossSeams)
{
    std::mt19937 rng(7);
    for (std::size_t ring : {64u, 67u, 100u, 257u, 4096u}) {
        RingFeed feed(ring);
        // Three streams one after the other: each starts where the ring
        // stopped, at a different alignment.
        for (int stream = 0; stream < 3; ++stream) {
            const auto data = randomBytes(rng, 3000 + rng() % 5000);
            BitSource bs(feed, data);
            int64_t pos = 0;
            int ops = 0;
            while (bs.bitsLeft() >= 32) {
                const int n = 1 + static_cast<int>(rng() % 32);
                const uint32_t want = modelBits(data, pos, n);
                const auto where = [&](const char *op) {
                    return testing::Message() << op << "(" << n << ") at bit " << pos << ", ring "
                                              << ring << ", stream " << stream;
                };
                // Every way of consuming: the source's reads, a peek then
                // its bits consumed, a library lookup that consumes what it
                // finds, and the library consuming on its own.
                switch (rng() % 8) {
                case 0:
                case 1:
                    ASSERT_EQ(bs.show(n), want) << where("show");
                    break;
                case 2:
                case 3:
                    ASSERT_EQ(bs.get(n, "test"), want) << where("get");
                    pos += n;
                    break;
                case 4:
                    ASSERT_EQ(bs.get1("test"), want >> (n - 1)) << where("get1");
                    pos += 1;
                    break;
                case 5:
                    ASSERT_EQ(bs.consume(n, "test", bs.show(n)), want) << where("consume");
                    pos += n;
                    break;
                case 6: {
                    const Mp4VlcEntry *e =
                        bs.lookup(Mp4VldTableB17, static_cast<int32_t>(bs.show(12)));
                    pos += e ? e->len : 0;
                    break;
                }
                default:
                    Mp4Flushbits(bs.reader(), static_cast<uint32_t>(n));
                    pos += n;
                    break;
                }
                ASSERT_EQ(bs.pos(), pos) << where("position after");
                ASSERT_EQ(Mp4Bitpos(bs.reader()), pos) << where("library's position after");
                ++ops;
            }
            EXPECT_GT(ops, 500);
            // The last bits, then the end: peeks read zeros, reads fail.
            const int rest = static_cast<int>(bs.bitsLeft());
            if (rest > 0) {
                EXPECT_EQ(bs.get(rest, "test"), modelBits(data, pos, rest));
            }
            EXPECT_TRUE(bs.atEnd());
            EXPECT_EQ(bs.show(32), 0u);
            EXPECT_THROW(bs.get(1, "test"), ParseError);
            EXPECT_THROW(bs.consume(1, "test", 0), ParseError);
            EXPECT_EQ(bs.pos(), pos + rest) << "a failed read consumes nothing";
        }
    }
}

TEST(InspectRingFeed, StartCodeSearchStopsAtEveryPrefixAndAtTheEnd)
{
    std::mt19937 rng(11);
    auto data = randomBytes(rng, 9000);
    for (auto &b : data)
        b |= 0x80;  // no accidental prefixes
    const std::vector<std::size_t> at = {0, 5, 63, 127, 1000, 4093, 4100, 8990};
    for (std::size_t p : at) {
        data[p] = 0;
        data[p + 1] = 0;
        data[p + 2] = 1;
    }
    for (std::size_t ring : {64u, 67u, 4096u}) {
        RingFeed feed(ring);
        BitSource bs(feed, data);
        for (std::size_t p : at) {
            ASSERT_TRUE(bs.seekStartCode()) << "prefix at byte " << p << ", ring " << ring;
            EXPECT_EQ(bs.pos(), static_cast<int64_t>(p) * 8) << "ring " << ring;
            bs.skip(9, "test");  // off the byte boundary on purpose
        }
        EXPECT_FALSE(bs.seekStartCode());
        EXPECT_TRUE(bs.atEnd());
    }
}

// The coefficient reader, which takes codes and signs from 32-bit peeks,
// against one code at a time from the bit array: the B-17 entry of the next
// 12 bits, then the sign bit. Escapes are followed by 15 bits read apart
// (H.263's fixed-length fields), which the reader must not take from its
// peek; an invalid code is stepped over by a bit. Read to the data's end:
// each error is the one the model predicts, where it predicts it (a code
// that runs past the end has been consumed, as the lookup consumes it).
TEST(InspectRingFeed, CoefficientReaderEqualsOneCodeAtATime)
{
    std::mt19937 rng(23);
    for (std::size_t ring : {64u, 4096u}) {
        RingFeed feed(ring);
        for (int stream = 0; stream < 4; ++stream) {
            const auto data = randomBytes(rng, 500 + rng() % 1500);
            const int64_t end = static_cast<int64_t>(data.size()) * 8;
            BitSource bs(feed, data);
            int64_t pos = 0;
            int events = 0, escapes = 0, invalid = 0;
            for (bool atEnd = false; !atEnd;) {
                std::string expected;
                int64_t failsAt = pos;
                try {
                    TcoefReader codes(bs, TcoefTable::B17Inter);
                    for (int k = 0; k < 8; ++k) {
                        const Mp4VlcEntry *e =
                            inspect::probeThreeRange(mp4_tableB17_1, mp4_tableB17_2, mp4_tableB17_3,
                                                     modelBits(data, pos, 12));
                        const bool escape = e && e->val == inspect::kTcoefEscapeVal;
                        if (!e)
                            expected = "invalid coefficient code";
                        else if (pos + e->len > end)
                            expected = "data ends inside a coefficient code";
                        else if (!escape && pos + e->len + 1 > end)
                            expected = "data ends inside sign";
                        failsAt = e ? pos + e->len : pos;
                        const Tcoef t = codes.next();
                        ASSERT_TRUE(expected.empty()) << "no error at bit " << pos;
                        pos += e->len;
                        ASSERT_EQ(t.escape, escape) << "at bit " << pos;
                        if (escape) {
                            expected = "data ends inside escape";
                            failsAt = pos;
                            ASSERT_EQ(bs.get(15, "escape"), modelBits(data, pos, 15));
                            expected.clear();
                            pos += 15;
                            ++escapes;
                        } else {
                            const int v = e->val;
                            EXPECT_EQ(t.last, (v >> 12) & 1);
                            EXPECT_EQ(t.run, (v >> 4) & 255);
                            EXPECT_EQ(t.level, v & 15);
                            EXPECT_EQ(t.negative, modelBits(data, pos, 1) == 1) << "at bit " << pos;
                            pos += 1;
                        }
                        ASSERT_EQ(bs.pos(), pos);
                        ++events;
                    }
                } catch (const ParseError &err) {
                    ASSERT_EQ(err.what(), expected) << "at bit " << pos << ", ring " << ring;
                    ASSERT_EQ(bs.pos(), failsAt) << "after the error";
                    // Zeros past the end read as an invalid code.
                    atEnd = expected.rfind("data ends", 0) == 0 || pos >= end;
                    if (!atEnd) {
                        bs.get(1, "step");
                        ++pos;
                        ++invalid;
                    }
                }
            }
            EXPECT_GT(events, 500);
            EXPECT_GT(escapes, 2);
            EXPECT_GT(invalid, 0);
        }
    }
}

}  // namespace
