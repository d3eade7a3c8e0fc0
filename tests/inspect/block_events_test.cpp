// SPDX-License-Identifier: BSD-2-Clause
// A block's coefficient events read untraced (from one look-ahead, by the
// packed table words, one flush) against the same read traced (element by
// element through the library's lookups): the same events, escapes, end
// position and fault, over random data bounded anywhere. And the tool's
// short code lists, decoded by their look-up table, against a plain search.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "syntax/bit_source.h"
#include "syntax/coefficients.h"
#include "syntax/ring_feed.h"
#include "syntax/vlc.h"

namespace {

using inspect::BitSource;
using inspect::BlockCoding;
using inspect::ParseError;
using inspect::RingFeed;

class Discard : public inspect::Trace {
public:
    void element(int64_t, const char *, uint32_t, int) override { ++elements; }
    int elements = 0;
};

struct Outcome {
    int events = -1;
    std::string fault;
    int escapes[3] = {};
    int16_t levels[64] = {};
    uint64_t coded = 0;
    int64_t pos = 0;
    int traced = 0;  // elements the trace was given
};

// Reads blocks one after the other from data's bit skip on, bounded at
// bound bits, until one fails or four were read.
Outcome readBlocks(const std::vector<uint8_t> &data, int skip, int64_t bound, BlockCoding coding,
                   int first, bool modifiedQuant, bool traced)
{
    RingFeed feed(RingFeed::kMinRingBytes);
    Discard trace;
    BitSource bs(feed, data, 0,
                 traced ? inspect::TraceTarget{&trace, true} : inspect::TraceTarget{});
    bs.bound(bound);
    bs.flush(skip);
    Outcome out;
    try {
        for (int block = 0; block < 4; ++block) {
            int16_t scan[64] = {};
            uint64_t coded = 0;
            out.events = inspect::decodeBlockEvents(bs, coding, first, modifiedQuant, out.escapes,
                                                    scan, coded);
            for (int k = 0; k < 64; ++k)
                out.levels[k] = static_cast<int16_t>(out.levels[k] * 3 + scan[k]);
            out.coded ^= coded << block;
            uint64_t nonzero = 0;
            for (int k = 0; k < 64; ++k)
                nonzero |= uint64_t{scan[k] != 0} << k;
            EXPECT_EQ(coded, nonzero) << "the mask is the nonzero levels";
        }
    } catch (const ParseError &e) {
        out.fault = e.what();
    }
    out.pos = bs.pos();
    out.traced = trace.elements;
    return out;
}

void expectSame(const Outcome &a, const Outcome &b, const std::string &where)
{
    EXPECT_EQ(a.fault, b.fault) << where;
    EXPECT_EQ(a.events, b.events) << where;
    EXPECT_EQ(a.pos, b.pos) << where;
    EXPECT_EQ(a.coded, b.coded) << where;
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(a.escapes[m], b.escapes[m]) << where << " escape mode " << m + 1;
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(a.levels[k], b.levels[k]) << where << " index " << k;
}

// Random bytes with the escape code (0000011) and runs of zeros planted
// often, so that every escape mode, invalid codes and faults come up.
std::vector<uint8_t> plantedBytes(std::mt19937 &rng)
{
    std::vector<uint8_t> d(40);
    for (auto &b : d)
        b = static_cast<uint8_t>(rng());
    for (int i = 0; i < 6; ++i) {
        const std::size_t at = rng() % (d.size() - 2);
        const uint32_t v = (rng() % 3 == 0) ? 0u : (0x03u << 9 | (rng() & 0x1ff));
        const int shift = static_cast<int>(rng() % 8);
        const uint32_t word = v << (8 - shift);
        d[at] = static_cast<uint8_t>((d[at] & ~(0xffu >> shift)) | ((word >> 16) & 0xff));
        d[at + 1] = static_cast<uint8_t>(word >> 8);
        d[at + 2] = static_cast<uint8_t>((d[at + 2] & (0xffu >> shift)) | (word & 0xff));
    }
    return d;
}

TEST(BlockEvents, UntracedReadEqualsTheTracedOneOnRandomData)
{
    struct Case {
        BlockCoding coding;
        int first;
        bool modifiedQuant;
    };
    const Case cases[] = {
        {BlockCoding::Mpeg4Inter, 0, false},   {BlockCoding::Mpeg4Intra, 0, false},
        {BlockCoding::Mpeg4Intra, 1, false},   {BlockCoding::H263, 0, false},
        {BlockCoding::H263, 1, true},          {BlockCoding::H263Advanced, 0, true},
        {BlockCoding::H263Advanced, 0, false},
    };
    std::mt19937 rng(20261226);
    int faults = 0, whole = 0, traced = 0;
    for (const Case &c : cases) {
        for (int trial = 0; trial < 3000; ++trial) {
            const auto data = plantedBytes(rng);
            const int skip = static_cast<int>(rng() % 16);
            const int64_t bound =
                skip +
                static_cast<int64_t>(rng() % (data.size() * 8 - static_cast<std::size_t>(skip)));
            const Outcome fast =
                readBlocks(data, skip, bound, c.coding, c.first, c.modifiedQuant, false);
            const Outcome checked =
                readBlocks(data, skip, bound, c.coding, c.first, c.modifiedQuant, true);
            expectSame(fast, checked,
                       "coding " + std::to_string(static_cast<int>(c.coding)) + " trial " +
                           std::to_string(trial));
            (fast.fault.empty() ? whole : faults) += 1;
            EXPECT_EQ(fast.traced, 0);
            traced += checked.traced;
        }
    }
    // Both outcomes were met often enough for the comparison to mean something.
    EXPECT_GT(whole, 1000);
    EXPECT_GT(faults, 1000);
    EXPECT_GT(traced, 10000);
}

// Every look-ahead of a list with codes shorter and longer than the table's
// direct reach, against a search of the list in order.
TEST(CodeTable, DecodesEveryLookAheadAsASearchOfTheListDoes)
{
    const std::vector<inspect::CodeWord> list = {
        {"1", 0},         {"011", 1},        {"010", 2},           {"0011", 3},
        {"00101", 4},     {"001001", 5},     {"0010001", 6},       {"00100001", 7},
        {"001000001", 8}, {"0010000001", 9}, {"000000000111", 10}, {"0000001", 11},
    };
    const inspect::CodeTable table("test code",
                                   {list[0], list[1], list[2], list[3], list[4], list[5], list[6],
                                    list[7], list[8], list[9], list[10], list[11]});
    ASSERT_EQ(table.maxLength(), 12);
    for (uint32_t look = 0; look < 4096; ++look) {
        const std::vector<uint8_t> data = {
            static_cast<uint8_t>(look >> 4), static_cast<uint8_t>(look << 4), 0, 0, 0, 0};
        int want = -1, wantLen = 0;
        for (const inspect::CodeWord &w : list) {
            const int len = static_cast<int>(std::string(w.bits).size());
            uint32_t code = 0;
            for (const char *p = w.bits; *p; ++p)
                code = code << 1 | static_cast<uint32_t>(*p == '1');
            if ((look >> (12 - len)) == code) {
                want = w.value;
                wantLen = len;
                break;
            }
        }
        RingFeed feed(RingFeed::kMinRingBytes);
        BitSource bs(feed, data);
        int got = -1;
        try {
            got = table.decode(bs);
        } catch (const ParseError &e) {
            EXPECT_EQ(std::string(e.what()), "invalid test code code");
        }
        EXPECT_EQ(got, want) << "look-ahead " << look;
        EXPECT_EQ(bs.pos(), want < 0 ? 0 : wantLen) << "look-ahead " << look;
    }
}

}  // namespace
