// SPDX-License-Identifier: BSD-2-Clause
// Mp4VldTableB17 and Mp4VldTableI2 over every look-ahead, against the code
// lists walked by hand, on readers where the code sits in one word, crosses
// a 32-bit word and crosses the ring's seam; and the B-16 probe rule that
// callers apply themselves.
#include "zrmpeg4base.h"

#include "common/code_list_file.h"
#include "tables/three_range.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using zr::test::ListRow;
// The three-range rule that names an entry of the exported arrays is the
// library's own probe; the code-list walk below checks its choices.
using zr::tables::probe_coefficient;
// Builds the expected decoding of all 4096 twelve-bit look-aheads from a code list file, then
// plants each one in a ring buffer and runs the library's lookup on it. The checks cover the
// returned pointer, its val and len, and how far the reader moved. FamilyCase supplies what
// differs between the two lookup families, Layout where the look-ahead lies, and RingReader the
// buffer and the reader over it. The later tests cover arguments out of range, chosen boundary
// values, and the B-16 tables, which are probed without a reader.
constexpr int32_t kEscape = zr::tables::kCoefEscapeValue;

// What the code list says a look-ahead decodes to.
struct Expected {
    // When false, val and len are zero fillers and the tests expect a null entry instead of
    // comparing them.
    bool found;
    int32_t val;
    int len;
};

std::vector<Expected> walk_code_list(const char *file, int runShift)
{
    const std::vector<ListRow> rows = zr::test::load_code_list(file);
    std::vector<Expected> out(4096);
    for (unsigned v = 0; v < 4096; ++v) {
        const auto begun = zr::test::codes_beginning(rows, zr::test::bit_string(v, 12));
        // A prefix code lets at most one row begin a given look-ahead; with two, begun[0] below
        // would be an arbitrary choice.
        EXPECT_LE(begun.size(), 1u) << file << ": not a prefix code at look-ahead " << v;
        if (begun.empty()) {
            out[v] = {false, 0, 0};
            continue;
        }
        const ListRow &r = *begun[0];
        // Packs last, run and level into one number; the run's place depends on the family. With
        // runShift 4, last 1, run 1, level 2 gives 4096 + 16 + 2 = 4114. With runShift 6, last 1,
        // run 19, level 1 gives 4096 + 1216 + 1 = 5313. An escape row has no such triple and takes
        // the library's escape value.
        const int32_t val =
            r.escape ? kEscape : r.fields[0] * 4096 + r.fields[1] * (1 << runShift) + r.fields[2];
        out[v] = {true, val, int(r.code.size())};
    }
    return out;
}

using Lookup = const Mp4VlcEntry *(*)(Mp4BitReader *, int32_t);

// r1, r2 and r3 are the exported arrays that the lookup must point into; runShift must match the
// way their val is packed, or the values from the code list will not compare equal.
struct FamilyCase {
    const char *name;
    const char *file;
    int runShift;
    Lookup lookup;
    Mp4VlcEntry *r1, *r2, *r3;
};

const FamilyCase kLookups[] = {
    {"Mp4VldTableB17", "iso_b17_inter_tcoef.tsv", 4, Mp4VldTableB17, mp4_tableB17_1, mp4_tableB17_2,
     mp4_tableB17_3},
    {"Mp4VldTableI2", "h263_i2_advanced_intra_tcoef.tsv", 6, Mp4VldTableI2, mp4_tableI2_1,
     mp4_tableI2_2, mp4_tableI2_3},
};

// Where the look-ahead sits: the ring's size, the index of the data's first
// byte in it, and the bits consumed before the code.
struct Layout {
    const char *what;
    int ringSize;
    int startIndex;
    int skipBefore;    // fixed bits before the code
    int seamDistance;  // > 0: the code starts 1 + (v % 11) bits before this bit
};

// For the seam rows, seamDistance is the number of bits from the start to the end of the ring:
// with 16 bytes and start 13, three bytes remain, hence 24. Change ringSize or startIndex and
// seamDistance has to follow.
const Layout kLayouts[] = {
    {"aligned start, code in the first word", 64, 0, 0, 0},
    {"code crosses a word at bitPos 20", 64, 0, 20, 0},
    {"code crosses a word at bitPos 25", 64, 4, 25, 0},
    {"code crosses a word at bitPos 31", 64, 0, 31, 0},
    {"start at 4k+1, code crosses a word", 64, 1, 20, 0},
    {"start at 4k+3, code crosses a word", 64, 3, 5, 0},
    {"ring seam 3 bytes after the start (4k+1)", 16, 13, 0, 24},
    {"ring seam 6 bytes after the start (4k+2)", 16, 10, 0, 48},
    {"ring seam 4 bytes after an aligned start", 16, 12, 0, 32},
};

// A reader over a ring that holds `bits` from ring[startIndex], wrapping.
struct RingReader {
    alignas(16) uint8_t ring[64];
    Mp4BitReader reader;

    RingReader(const Layout &layout, const std::vector<int> &bits)
    {
        // A nonzero fill makes stray reads visible: with a 16-byte ring, reading on past the seam
        // meets 0xA5 bytes instead of the data that wrapped to ring[0].
        std::memset(ring, 0xA5, sizeof ring);
        const int bytes = int(bits.size() + 7) / 8;
        // More bytes than the ring holds would wrap onto the start of the data. The longest case
        // here is 47 + 12 + 24 = 83 bits, or 11 bytes, in a ring of 16.
        EXPECT_LE(bytes, layout.ringSize);
        for (int j = 0; j < bytes; ++j) {
            int b = 0;
            // Packs the most significant bit first, and pads the last byte with zeros when the
            // bits run out.
            for (int k = 0; k < 8; ++k)
                b = b << 1 | (size_t(8 * j + k) < bits.size() ? bits[8 * j + k] : 0);
            ring[(layout.startIndex + j) % layout.ringSize] = uint8_t(b);
        }
        // The last argument is the address of the ring's final byte, not one past it.
        Mp4Initbits(&reader, ring + layout.startIndex, uint32_t(bytes), ring,
                    ring + layout.ringSize - 1);
    }

    // Consumes n bits in steps of at most 32, so the 47 bits before a late seam case go as 32 and
    // then 15.
    void skip(int n)
    {
        while (n > 0) {
            const int step = n > 32 ? 32 : n;
            Mp4Flushbits(&reader, uint32_t(step));
            n -= step;
        }
    }
};

// Reads n bits at pos, first bit most significant, straight from the vector, so the expected value
// does not depend on the ring or the reader. The caller must keep pos + n within the vector.
uint32_t model_bits(const std::vector<int> &bits, int pos, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 1 | uint32_t(bits[size_t(pos + i)]);
    return v;
}

class CoefficientLookup : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(CoefficientLookup, EveryLookaheadOnEveryLayout)
{
    const FamilyCase &fc = GetParam();
    const std::vector<Expected> expected = walk_code_list(fc.file, fc.runShift);
    // The fixed seed repeats the same surrounding bits on each run; adding runShift gives the two
    // families different ones.
    std::mt19937 rng(0x5eed0000u + unsigned(fc.runShift));
    for (const Layout &layout : kLayouts) {
        for (int32_t v = 0; v < 4096; ++v) {
            // In the seam layouts the start moves with v so that the 12-bit look-ahead straddles
            // the seam at each possible split. With seamDistance 24, v = 0 starts at bit 23, one
            // bit before the seam, and v = 10 starts at bit 13, eleven bits before it.
            const int before =
                layout.seamDistance > 0 ? layout.seamDistance - 1 - v % 11 : layout.skipBefore;
            std::vector<int> bits;
            for (int i = 0; i < before; ++i)
                bits.push_back(int(rng() & 1));
            for (int i = 11; i >= 0; --i)
                bits.push_back((v >> i) & 1);
            // Random bits follow so that the 12 bits read after the code has been consumed are
            // known data; a code of up to 12 bits needs at most 12 of these.
            for (int i = 0; i < 24; ++i)
                bits.push_back(int(rng() & 1));

            RingReader rr(layout, bits);
            rr.skip(before);
            SCOPED_TRACE(std::string(fc.name) + ", " + layout.what + ", look-ahead " +
                         std::to_string(v) + " (" + zr::test::bit_string(unsigned(v), 12) + ")");
            // These two checks come before the lookup, so that a fault in the ring set-up is not
            // reported as a wrong decoding.
            ASSERT_EQ(Mp4Showbits(&rr.reader, 12), uint32_t(v))
                << "fixture: the look-ahead as read";
            ASSERT_EQ(Mp4Bitpos(&rr.reader), before) << "fixture: position before the code";
            // Taken after the skip, so the comparison on null is against the reader as the lookup
            // received it.
            const Mp4BitReader saved = rr.reader;

            const Mp4VlcEntry *e = fc.lookup(&rr.reader, v);
            const Expected &x = expected[size_t(v)];
            if (!x.found) {
                ASSERT_EQ(e, nullptr) << "no code begins the look-ahead";
                ASSERT_EQ(std::memcmp(&saved, &rr.reader, sizeof saved), 0)
                    << "reader changed on null";
                continue;
            }
            ASSERT_NE(e, nullptr);
            // Compares addresses: an equal entry in a copy, or in another slot of the tables, does
            // not pass.
            ASSERT_EQ(e, probe_coefficient(fc.r1, fc.r2, fc.r3, v))
                << "pointer into the exported range table";
            ASSERT_EQ(e->val, x.val) << "val";
            ASSERT_EQ(e->len, x.len) << "len";
            ASSERT_EQ(Mp4Bitpos(&rr.reader), before + x.len) << "bits consumed";
            ASSERT_EQ(Mp4Showbits(&rr.reader, 12), model_bits(bits, before + x.len, 12))
                << "the bits after the code";
        }
    }
}

// Outside 0..4095 nothing matches and nothing is consumed.
TEST_P(CoefficientLookup, OutOfRangeLookaheadsAreNull)
{
    const FamilyCase &fc = GetParam();
    alignas(4) uint8_t ring[16] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // 0 and 7 lie inside the range but begin no code in either family. The others would catch a
    // lookup that masks its argument: -1, 8191 and 65535 all have 4095 as their low 12 bits, which
    // does decode.
    for (int32_t code : {INT_MIN, -4096, -1, 0, 7, 4096, 4097, 8191, 65535, INT_MAX}) {
        Mp4BitReader reader;
        Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
        // Moves the reader off its initial state, so a lookup that reset it would also be noticed.
        Mp4Flushbits(&reader, 3);
        const Mp4BitReader saved = reader;
        EXPECT_EQ(fc.lookup(&reader, code), nullptr) << fc.name << " look-ahead " << code;
        EXPECT_EQ(std::memcmp(&saved, &reader, sizeof saved), 0)
            << fc.name << " look-ahead " << code;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, CoefficientLookup, ::testing::ValuesIn(kLookups),
                         [](const auto &info) { return std::string(info.param.name); });

// The telling look-aheads of each lookup, with the bits consumed.
TEST(CoefficientLookupCases, TellingLookaheads)
{
    struct Case {
        Lookup lookup;
        const char *name;
        int32_t code;
        Mp4VlcEntry entry;
    };
    // Many of these sit at the edge of a code's span. In B-17 the two-bit code 10 covers 2048 to
    // 3071, and the seven-bit escape 0000011 covers 96 to 127, with 128 already a different,
    // ten-bit code.
    const Case cases[] = {
        {Mp4VldTableB17, "B17", 8, {4114, 11}},     {Mp4VldTableB17, "B17", 96, {kEscape, 7}},
        {Mp4VldTableB17, "B17", 127, {kEscape, 7}}, {Mp4VldTableB17, "B17", 128, {9, 10}},
        {Mp4VldTableB17, "B17", 511, {5, 8}},       {Mp4VldTableB17, "B17", 512, {4225, 7}},
        {Mp4VldTableB17, "B17", 2048, {1, 2}},      {Mp4VldTableB17, "B17", 3071, {1, 2}},
        {Mp4VldTableB17, "B17", 4095, {2, 4}},      {Mp4VldTableI2, "I2", 4095, {65, 4}},
        {Mp4VldTableI2, "I2", 512, {4099, 7}},      {Mp4VldTableI2, "I2", 100, {kEscape, 7}},
        {Mp4VldTableI2, "I2", 8, {5313, 11}},       {Mp4VldTableI2, "I2", 2500, {1, 2}},
    };
    for (const Case &c : cases) {
        // Left-aligns the 12 bits in the first two bytes: 127 is 0x07F and is stored as 0x07,
        // 0xF0.
        alignas(4) uint8_t ring[8] = {uint8_t(c.code >> 4), uint8_t(c.code << 4), 0, 0, 0, 0, 0, 0};
        Mp4BitReader reader;
        Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
        const Mp4VlcEntry *e = c.lookup(&reader, c.code);
        ASSERT_NE(e, nullptr) << c.name << " " << c.code;
        EXPECT_EQ(e->val, c.entry.val) << c.name << " " << c.code;
        EXPECT_EQ(e->len, c.entry.len) << c.name << " " << c.code;
        EXPECT_EQ(Mp4Bitpos(&reader), c.entry.len) << c.name << " " << c.code;
    }
}

// Callers probe the B-16 family themselves: every look-ahead by the same
// rule gives the code that the list says it begins with.
TEST(CoefficientLookupCases, B16ProbeRuleOverEveryLookahead)
{
    // The B-16 values carry the run from bit 6, as I2 does, hence the shift of 6.
    const std::vector<Expected> expected = walk_code_list("iso_b16_intra_tcoef.tsv", 6);
    for (int32_t v = 0; v < 4096; ++v) {
        const Mp4VlcEntry *e = probe_coefficient(mp4_tableB16_1, mp4_tableB16_2, mp4_tableB16_3, v);
        const Expected &x = expected[size_t(v)];
        ASSERT_EQ(e != nullptr, x.found) << "B-16 look-ahead " << v;
        if (e == nullptr)
            continue;
        ASSERT_EQ(e->val, x.val) << "B-16 look-ahead " << v << " val";
        ASSERT_EQ(e->len, x.len) << "B-16 look-ahead " << v << " len";
    }
}

// 0010000 followed by anything decodes differently in each family.
TEST(CoefficientLookupCases, OneLookaheadThreeFamilies)
{
    // 512 is 0010000 followed by five zeros, so the 32 values run through all settings of those
    // five bits. The expected values unpack to last 1 with run 8, level 1 in B-17, run 0, level 3
    // in I2, and run 4, level 1 in B-16.
    for (int32_t v = 0x100 * 2; v < 0x100 * 2 + 32; ++v) {
        alignas(4) uint8_t ring[8] = {uint8_t(v >> 4), uint8_t(v << 4), 0, 0, 0, 0, 0, 0};
        Mp4BitReader reader;
        Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
        EXPECT_EQ(Mp4VldTableB17(&reader, v)->val, 4225) << v;
        // The first lookup consumed its code, so the reader is set back to the start for the
        // second.
        Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
        EXPECT_EQ(Mp4VldTableI2(&reader, v)->val, 4099) << v;
        EXPECT_EQ(probe_coefficient(mp4_tableB16_1, mp4_tableB16_2, mp4_tableB16_3, v)->val, 4353)
            << v;
    }
}

}  // namespace
