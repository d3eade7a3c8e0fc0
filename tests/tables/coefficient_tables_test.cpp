// SPDX-License-Identifier: BSD-2-Clause
// The nine three-range coefficient tables against the code lists they come
// from: every entry is the one code that its prefix begins with.
#include "zrmpeg4base.h"

#include "common/code_list_file.h"
#include "tables/three_range.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEscape = zr::tables::kCoefEscapeValue;

using zr::test::ListRow;

struct RangeShape {
    int resolution;  // bits of the look-ahead that one entry resolves
    int bias;        // index 0 is this R-bit prefix
    int entries;
};
constexpr RangeShape kRanges[3] = {{7, 16, 112}, {10, 32, 96}, {12, 8, 120}};

struct Family {
    const char *name;
    const char *file;
    int runShift;  // 4: inter packing, 6: intra packing
    Mp4VlcEntry *range[3];
};

const Family kFamilies[] = {
    {"B-17", "iso_b17_inter_tcoef.tsv", 4, {mp4_tableB17_1, mp4_tableB17_2, mp4_tableB17_3}},
    {"B-16", "iso_b16_intra_tcoef.tsv", 6, {mp4_tableB16_1, mp4_tableB16_2, mp4_tableB16_3}},
    {"I.2", "h263_i2_advanced_intra_tcoef.tsv", 6, {mp4_tableI2_1, mp4_tableI2_2, mp4_tableI2_3}},
};

int32_t packed(const ListRow &row, int runShift)
{
    if (row.escape)
        return kEscape;
    return row.fields[0] * 4096 + row.fields[1] * (1 << runShift) + row.fields[2];
}

TEST(CoefficientTables, ExportedCounts)
{
    EXPECT_EQ(sizeof mp4_tableB17_1, 112u * 8);
    EXPECT_EQ(sizeof mp4_tableB17_2, 96u * 8);
    EXPECT_EQ(sizeof mp4_tableB17_3, 120u * 8);
    EXPECT_EQ(sizeof mp4_tableB16_1, 112u * 8);
    EXPECT_EQ(sizeof mp4_tableB16_2, 96u * 8);
    EXPECT_EQ(sizeof mp4_tableB16_3, 120u * 8);
    EXPECT_EQ(sizeof mp4_tableI2_1, 112u * 8);
    EXPECT_EQ(sizeof mp4_tableI2_2, 96u * 8);
    EXPECT_EQ(sizeof mp4_tableI2_3, 120u * 8);
}

// Each entry's R-bit prefix begins exactly one code, no longer code begins
// with the prefix, and the entry holds that code's event and length; each
// code fills its 2^(R - L) entries in exactly one range.
TEST(CoefficientTables, WholeConstructionFromCodeLists)
{
    for (const Family &family : kFamilies) {
        const std::vector<ListRow> rows = zr::test::load_code_list(family.file);
        ASSERT_EQ(rows.size(), 103u) << family.file;
        std::map<const ListRow *, std::map<int, int>> filled;  // code -> range -> entries
        for (int k = 0; k < 3; ++k) {
            const RangeShape &shape = kRanges[k];
            for (int i = 0; i < shape.entries; ++i) {
                const std::string prefix =
                    zr::test::bit_string(unsigned(i + shape.bias), shape.resolution);
                const auto begun = zr::test::codes_beginning(rows, prefix);
                const auto longer = zr::test::codes_extending(rows, prefix);
                SCOPED_TRACE(std::string(family.name) + " range " + std::to_string(k + 1) +
                             " entry " + std::to_string(i) + " prefix " + prefix);
                ASSERT_EQ(begun.size(), 1u) << "codes that the prefix begins";
                ASSERT_TRUE(longer.empty())
                    << "a code longer than the range resolves: " << longer[0]->code;
                const ListRow &code = *begun[0];
                const Mp4VlcEntry &entry = family.range[k][i];
                EXPECT_EQ(entry.val, packed(code, family.runShift)) << "val, code " << code.code;
                EXPECT_EQ(entry.len, int(code.code.size())) << "len, code " << code.code;
                filled[&code][k]++;
            }
        }
        for (const ListRow &code : rows) {
            const auto &ranges = filled[&code];
            ASSERT_EQ(ranges.size(), 1u) << family.name << " code " << code.code << " in ranges";
            const int k = ranges.begin()->first;
            EXPECT_EQ(ranges.begin()->second, 1 << (kRanges[k].resolution - int(code.code.size())))
                << family.name << " entries of code " << code.code << " in range " << k + 1;
        }
    }
}

TEST(CoefficientTables, SameLengthsAcrossFamilies)
{
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < kRanges[k].entries; ++i) {
            const int len = kFamilies[0].range[k][i].len;
            EXPECT_EQ(kFamilies[1].range[k][i].len, len)
                << "B-16 range " << k + 1 << " entry " << i;
            EXPECT_EQ(kFamilies[2].range[k][i].len, len) << "I.2 range " << k + 1 << " entry " << i;
        }
    }
}

// The escape value marks the escape: entries 88..119 of range 3 and nowhere else, and
// no entry uses bits 13 and up.
TEST(CoefficientTables, EscapeOnlyAtTheEndOfRange3)
{
    for (const Family &family : kFamilies) {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < kRanges[k].entries; ++i) {
                const Mp4VlcEntry &e = family.range[k][i];
                const bool escape = k == 2 && i >= 88;
                EXPECT_EQ(e.val == kEscape, escape)
                    << family.name << " range " << k + 1 << " entry " << i;
                if (escape) {
                    EXPECT_EQ(e.len, 7) << family.name << " escape entry " << i;
                }
                EXPECT_EQ(uint32_t(e.val) >> 13, 0u)
                    << family.name << " range " << k + 1 << " entry " << i;
            }
        }
    }
}

struct Telling {
    int range;  // 1..3
    int first, last;
    Mp4VlcEntry b17, b16, i2;
};

const Telling kTellingRows[] = {
    {1, 0, 0, {4225, 7}, {4353, 7}, {4099, 7}},
    {1, 7, 7, {4, 7}, {9, 7}, {321, 7}},
    {1, 48, 79, {1, 2}, {1, 2}, {1, 2}},
    {1, 111, 111, {2, 4}, {3, 4}, {65, 4}},
    {2, 0, 0, {9, 10}, {18, 10}, {705, 10}},
    {2, 95, 95, {5, 8}, {10, 8}, {449, 8}},
    {3, 0, 0, {4114, 11}, {4103, 11}, {5313, 11}},
    {3, 87, 87, {4737, 12}, {5377, 12}, {4106, 12}},
    {3, 88, 119, {kEscape, 7}, {kEscape, 7}, {kEscape, 7}},
};

TEST(CoefficientTables, TellingRows)
{
    for (const Telling &t : kTellingRows) {
        const Mp4VlcEntry expected[3] = {t.b17, t.b16, t.i2};
        for (int f = 0; f < 3; ++f) {
            for (int i = t.first; i <= t.last; ++i) {
                const Mp4VlcEntry &e = kFamilies[f].range[t.range - 1][i];
                EXPECT_EQ(e.val, expected[f].val)
                    << kFamilies[f].name << " range " << t.range << " entry " << i;
                EXPECT_EQ(e.len, expected[f].len)
                    << kFamilies[f].name << " range " << t.range << " entry " << i;
            }
        }
    }
}

}  // namespace
