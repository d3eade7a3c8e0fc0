// SPDX-License-Identifier: BSD-2-Clause
// The eight index/item pairs (run-level and motion-vector codes) against
// their code lists.
#include "code_lists.h"
#include "index_walk.h"
#include "mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace zr::test {
namespace {

// The four 11-bit patterns that begin with nine 0 bits, which no code of the
// _11 lists begins and which read as record 0.
const std::vector<std::string> kNineZeroPatterns = {"00000000000", "00000000001", "00000000010",
                                                    "00000000011"};

struct Pair {
    const char *name;
    IndexView view;
    const void *item_storage;
    size_t index_bytes, item_bytes;
    const char *file;
    int levels;
    int min_len, max_len;
    bool nine_zero_empties;
    bool index_const, items_const;
};

#define ZR_PAIR(index, items) #index, item_view(index, items), items, sizeof(index), sizeof(items)
#define ZR_CONSTNESS(index, items)                                                                 \
    std::is_const_v<std::remove_extent_t<decltype(index)>>,                                        \
        std::is_const_v<std::remove_extent_t<decltype(items)>>

struct RunLevelPair {
    Pair pair;
    const Mp4RunLevelItem *items;
    size_t first_escape;
    int last0_codes;
    int max_run0, max_level0, last1_codes, max_run1, max_level1;
};

struct MvPair {
    Pair pair;
    const Mp4MvItem *items;
};

const std::vector<RunLevelPair> &run_level_pairs()
{
    static const std::vector<RunLevelPair> pairs = {
        {{ZR_PAIR(mp4_intra_0_indices, intra_0_items), "msmpeg4v3_rl_intra_0.tsv", 3, 2, 13, false,
          ZR_CONSTNESS(mp4_intra_0_indices, intra_0_items)},
         intra_0_items,
         45,
         85,
         20,
         16,
         47,
         26,
         4},
        {{ZR_PAIR(mp4_intra_10_indices, intra_10_items), "msmpeg4v3_rl_intra_10.tsv", 3, 2, 15,
          false, ZR_CONSTNESS(mp4_intra_10_indices, intra_10_items)},
         intra_10_items,
         44,
         119,
         30,
         19,
         66,
         37,
         6},
        {{ZR_PAIR(mp4_intra_11_indices, intra_11_items), "iso_b16_intra_tcoef.tsv", 2, 2, 12, true,
          ZR_CONSTNESS(mp4_intra_11_indices, intra_11_items)},
         intra_11_items,
         40,
         67,
         14,
         27,
         35,
         20,
         8},
        {{ZR_PAIR(mp4_inter_0_indices, inter_0_items), "msmpeg4v3_rl_inter_0.tsv", 3, 2, 15, false,
          ZR_CONSTNESS(mp4_inter_0_indices, inter_0_items)},
         inter_0_items,
         32,
         81,
         29,
         14,
         67,
         43,
         5},
        {{ZR_PAIR(mp4_inter_10_indices, inter_10_items), "msmpeg4v3_rl_inter_10.tsv", 3, 3, 15,
          false, ZR_CONSTNESS(mp4_inter_10_indices, inter_10_items)},
         inter_10_items,
         88,
         99,
         26,
         23,
         69,
         36,
         9},
        {{ZR_PAIR(mp4_inter_11_indices, inter_11_items), "iso_b17_inter_tcoef.tsv", 2, 2, 12, true,
          ZR_CONSTNESS(mp4_inter_11_indices, inter_11_items)},
         inter_11_items,
         40,
         58,
         26,
         12,
         44,
         40,
         3},
    };
    return pairs;
}

const std::vector<MvPair> &mv_pairs()
{
    static const std::vector<MvPair> pairs = {
        {{ZR_PAIR(mp4_mv_tree0_indices, mp4_mv_tree0_items), "msmpeg4v3_mv0.tsv", 3, 1, 17, false,
          ZR_CONSTNESS(mp4_mv_tree0_indices, mp4_mv_tree0_items)},
         mp4_mv_tree0_items},
        {{ZR_PAIR(mp4_mv_tree1_indices, mp4_mv_tree1_items), "msmpeg4v3_mv1.tsv", 3, 2, 15, false,
          ZR_CONSTNESS(mp4_mv_tree1_indices, mp4_mv_tree1_items)},
         mp4_mv_tree1_items},
    };
    return pairs;
}

template <typename T>
std::vector<T> sorted_by_code(std::vector<T> v)
{
    std::sort(v.begin(), v.end(), [](const T &a, const T &b) { return a.code < b.code; });
    return v;
}

// Built with a stream: GCC 12 at -O3 warns falsely (-Wrestrict) on
// "literal" + std::string temporaries.
std::string describe(const Mp4RunLevelItem &r)
{
    std::ostringstream s;
    s << "(" << int(r.last) << ", " << int(r.run) << ", " << int(r.level) << ") leafLen "
      << int(r.leafLen);
    return s.str();
}

std::string describe(const Mp4MvItem &r)
{
    std::ostringstream s;
    s << "(" << int(r.x) << ", " << int(r.y) << ") leafLen " << int(r.leafLen);
    return s.str();
}

bool same(const Mp4RunLevelItem &r, const RunLevelCode &c)
{
    return r.last == c.last && r.run == c.run && r.level == c.level;
}

bool same(const Mp4MvItem &r, const MvCode &c) { return r.x == c.x && r.y == c.y; }

// The tree read from the entry format spells exactly the list: leaf k in
// lexicographic order is record k, which holds the code's result; every
// record is reached by one code, apart from the patterns of nine 0 bits of
// the _11 lists, which read as record 0.
template <typename Item, typename Code>
void check_tree(const Pair &p, const Item *items, const std::vector<Code> &list)
{
    SCOPED_TRACE(p.name);
    const std::vector<Code> codes = sorted_by_code(list);
    ASSERT_EQ(p.view.records, codes.size()) << "records";
    const TreeScan scan = scan_tree(p.view);
    for (const std::string &e : scan.errors)
        ADD_FAILURE() << e;
    EXPECT_EQ(scan.levels, p.levels) << "levels";

    std::vector<TreeLeaf> leaves;
    std::vector<std::string> nine_zero;
    for (const TreeLeaf &l : scan.leaves) {
        if (p.nine_zero_empties && l.code.size() == 11 && l.code.compare(0, 9, "000000000") == 0) {
            nine_zero.push_back(l.code);
            EXPECT_EQ(l.word, 0u) << "pattern " << l.code;
        } else {
            leaves.push_back(l);
        }
    }
    EXPECT_EQ(nine_zero, p.nine_zero_empties ? kNineZeroPatterns : std::vector<std::string>{});

    ASSERT_EQ(leaves.size(), codes.size()) << "leaves";
    for (size_t k = 0; k < codes.size(); ++k) {
        EXPECT_EQ(leaves[k].code, codes[k].code) << "code of leaf " << k;
        EXPECT_EQ(leaves[k].word, uint32_t(k)) << "record of code " << leaves[k].code;
        EXPECT_TRUE(same(items[k], codes[k]))
            << "record " << k << " of code " << codes[k].code << " is " << describe(items[k]);
        EXPECT_TRUE(items[k].leafLen >= 1 && items[k].leafLen <= 6)
            << "record " << k << ": " << describe(items[k]);
    }
}

// Every code, read through the bit reader after random bits and followed by
// random bits, decodes to its record, consumes exactly its bits and takes no
// more reads than the table's levels; the deepest code takes all of them.
template <typename Item, typename Code>
void check_decoding(const Pair &p, const Item *items, const std::vector<Code> &list,
                    std::mt19937 &rng)
{
    SCOPED_TRACE(p.name);
    int most_reads = 0, min_len = 99, max_len = 0;
    for (const Code &c : list) {
        const WalkResult r = decode_code(p.view, c.code, rng);
        ASSERT_EQ(r.error, "") << "code " << c.code;
        ASSERT_LT(r.leaf, p.view.records) << "code " << c.code;
        EXPECT_TRUE(same(items[r.leaf], c)) << "code " << c.code << " decodes to record " << r.leaf
                                            << " " << describe(items[r.leaf]);
        EXPECT_EQ(r.consumed, int(c.code.size())) << "bits consumed by code " << c.code;
        EXPECT_LE(r.reads, p.levels) << "reads for code " << c.code;
        most_reads = std::max(most_reads, r.reads);
        min_len = std::min(min_len, int(c.code.size()));
        max_len = std::max(max_len, int(c.code.size()));
    }
    EXPECT_EQ(most_reads, p.levels) << "reads of the deepest code";
    EXPECT_EQ(min_len, p.min_len) << "shortest code";
    EXPECT_EQ(max_len, p.max_len) << "longest code";
}

TEST(MultilevelItemTables, TreeSpellsTheListInLexicographicOrder)
{
    for (const RunLevelPair &p : run_level_pairs())
        check_tree(p.pair, p.items, run_level_codes(p.pair.file));
    for (const MvPair &p : mv_pairs())
        check_tree(p.pair, p.items, mv_codes(p.pair.file));
}

TEST(MultilevelItemTables, EveryCodeDecodesThroughTheReader)
{
    std::mt19937 rng(1234);
    for (const RunLevelPair &p : run_level_pairs())
        check_decoding(p.pair, p.items, run_level_codes(p.pair.file), rng);
    for (const MvPair &p : mv_pairs())
        check_decoding(p.pair, p.items, mv_codes(p.pair.file), rng);
}

TEST(MultilevelItemTables, SizesAndConstness)
{
    struct Expected {
        const char *name;
        size_t entries, records, item_size;
    };
    const Expected expected[] = {
        {"mp4_intra_0_indices", 710, 135, 16},   {"mp4_intra_10_indices", 748, 188, 16},
        {"mp4_intra_11_indices", 212, 105, 16},  {"mp4_inter_0_indices", 610, 151, 16},
        {"mp4_inter_10_indices", 592, 171, 16},  {"mp4_inter_11_indices", 212, 105, 16},
        {"mp4_mv_tree0_indices", 1840, 1100, 6}, {"mp4_mv_tree1_indices", 2280, 1100, 6},
    };
    std::vector<const Pair *> pairs;
    for (const RunLevelPair &p : run_level_pairs())
        pairs.push_back(&p.pair);
    for (const MvPair &p : mv_pairs())
        pairs.push_back(&p.pair);
    ASSERT_EQ(pairs.size(), std::size(expected));
    for (size_t k = 0; k < pairs.size(); ++k) {
        const Pair &p = *pairs[k];
        const Expected &e = expected[k];
        ASSERT_STREQ(p.name, e.name);
        EXPECT_EQ(p.view.count, e.entries) << e.name << ": entries";
        EXPECT_EQ(p.index_bytes, e.entries * 4) << e.name << ": bytes";
        EXPECT_EQ(p.view.records, e.records) << e.name << ": records";
        EXPECT_EQ(p.item_bytes, e.records * e.item_size) << e.name << ": item bytes";
        EXPECT_TRUE(p.index_const && p.items_const) << e.name << ": read-only";
        EXPECT_EQ(mapped_writable(p.view.entries), std::optional<bool>(false))
            << e.name << ": read-only mapping";
        EXPECT_EQ(mapped_writable(p.item_storage), std::optional<bool>(false))
            << e.name << ": read-only mapping of the item table";
    }
}

// The escape's three continuations are consecutive records, E 00 then E 01
// then E 1, and the other records stay within the format's ranges.
TEST(MultilevelItemTables, RunLevelEscapesAndRanges)
{
    for (const RunLevelPair &p : run_level_pairs()) {
        SCOPED_TRACE(p.pair.name);
        const Mp4RunLevelItem *r = p.items;
        const size_t e = p.first_escape;
        EXPECT_TRUE(r[e].last == 1 && r[e].run == -1 && r[e].level == -1) << describe(r[e]);
        EXPECT_TRUE(r[e + 1].last == 1 && r[e + 1].run == -1 && r[e + 1].level == 0)
            << describe(r[e + 1]);
        EXPECT_TRUE(r[e + 2].last == 1 && r[e + 2].run == 0 && r[e + 2].level == -1)
            << describe(r[e + 2]);
        int last0 = 0, last1 = 0, run0 = 0, level0 = 0, run1 = 0, level1 = 0;
        for (size_t k = 0; k < p.pair.view.records; ++k) {
            if (k >= e && k < e + 3)
                continue;
            EXPECT_TRUE(r[k].run >= 0 && r[k].level >= 1)
                << "record " << k << " " << describe(r[k]);
            if (r[k].last == 0) {
                ++last0;
                run0 = std::max(run0, r[k].run);
                level0 = std::max(level0, r[k].level);
            } else {
                EXPECT_EQ(r[k].last, 1) << "record " << k;
                ++last1;
                run1 = std::max(run1, r[k].run);
                level1 = std::max(level1, r[k].level);
            }
        }
        EXPECT_EQ(last0, p.last0_codes);
        EXPECT_EQ(run0, p.max_run0);
        EXPECT_EQ(level0, p.max_level0);
        EXPECT_EQ(last1, p.last1_codes);
        EXPECT_EQ(run1, p.max_run1);
        EXPECT_EQ(level1, p.max_level1);
    }
}

// Motion-vector pairs: 1099 distinct (x, y) in -32..31 and the escape.
TEST(MultilevelItemTables, MotionVectorRecords)
{
    for (const MvPair &p : mv_pairs()) {
        SCOPED_TRACE(p.pair.name);
        std::map<std::pair<int, int>, size_t> seen;
        int escapes = 0;
        for (size_t k = 0; k < p.pair.view.records; ++k) {
            const Mp4MvItem &m = p.items[k];
            if (m.x == -128 && m.y == -128) {
                ++escapes;
                continue;
            }
            EXPECT_TRUE(m.x >= -32 && m.x <= 31 && m.y >= -32 && m.y <= 31)
                << "record " << k << " " << describe(m);
            EXPECT_TRUE(seen.emplace(std::make_pair(m.x, m.y), k).second)
                << "record " << k << " repeats " << describe(m);
        }
        EXPECT_EQ(escapes, 1);
        EXPECT_EQ(seen.size(), 1099u);
    }
}

const Pair &pair_named(const std::string &name)
{
    for (const RunLevelPair &p : run_level_pairs()) {
        if (name == p.pair.name)
            return p.pair;
    }
    for (const MvPair &p : mv_pairs()) {
        if (name == p.pair.name)
            return p.pair;
    }
    throw std::runtime_error("no pair " + name);
}

const Mp4RunLevelItem *run_level_items_of(const std::string &name)
{
    for (const RunLevelPair &p : run_level_pairs()) {
        if (name == p.pair.name)
            return p.items;
    }
    throw std::runtime_error("no pair " + name);
}

const Mp4MvItem *mv_items_of(const std::string &name)
{
    for (const MvPair &p : mv_pairs()) {
        if (name == p.pair.name)
            return p.items;
    }
    throw std::runtime_error("no pair " + name);
}

TEST(MultilevelItemTables, RunLevelTellingRows)
{
    struct Row {
        const char *table;
        const char *code;
        int last, run, level;
        int record;  // -1: not checked
    };
    const Row rows[] = {
        {"mp4_intra_0_indices", "01", 0, 0, 1, -1},
        {"mp4_intra_0_indices", "110", 0, 0, 2, -1},
        {"mp4_intra_0_indices", "0001", 0, 1, 1, -1},
        {"mp4_intra_0_indices", "1010", 1, 0, 1, -1},
        {"mp4_intra_0_indices", "1111", 0, 0, 3, -1},
        {"mp4_intra_0_indices", "00101101", 1, 0, -1, 47},
        {"mp4_intra_10_indices", "01", 0, 0, 1, -1},
        {"mp4_intra_10_indices", "101", 0, 0, 2, -1},
        {"mp4_intra_10_indices", "0000", 0, 1, 1, -1},
        {"mp4_intra_10_indices", "1101", 0, 0, 3, -1},
        {"mp4_intra_10_indices", "1110", 1, 0, 1, -1},
        {"mp4_intra_11_indices", "10", 0, 0, 1, -1},
        {"mp4_intra_11_indices", "110", 0, 0, 2, -1},
        {"mp4_intra_11_indices", "0111", 1, 0, 1, -1},
        {"mp4_intra_11_indices", "1110", 0, 1, 1, -1},
        {"mp4_intra_11_indices", "1111", 0, 0, 3, -1},
        {"mp4_intra_11_indices", "00000000100", 1, 0, 7, 0},
        {"mp4_inter_0_indices", "11", 1, 0, 1, -1},
        {"mp4_inter_0_indices", "100", 0, 0, 1, -1},
        {"mp4_inter_0_indices", "0100", 1, 2, 1, -1},
        {"mp4_inter_0_indices", "0101", 1, 1, 1, -1},
        {"mp4_inter_0_indices", "1011", 0, 1, 1, -1},
        {"mp4_inter_10_indices", "000", 0, 0, 1, -1},
        {"mp4_inter_10_indices", "011", 1, 0, 1, -1},
        {"mp4_inter_10_indices", "0011", 0, 0, 2, -1},
        {"mp4_inter_10_indices", "0100", 0, 1, 1, -1},
        {"mp4_inter_10_indices", "1001", 1, 1, 1, -1},
        {"mp4_inter_11_indices", "10", 0, 0, 1, 101},
        {"mp4_inter_11_indices", "110", 0, 1, 1, -1},
        {"mp4_inter_11_indices", "0111", 1, 0, 1, -1},
        {"mp4_inter_11_indices", "1110", 0, 2, 1, -1},
        {"mp4_inter_11_indices", "1111", 0, 0, 2, -1},
        {"mp4_inter_11_indices", "00000111", 1, 0, -1, 42},
        {"mp4_inter_11_indices", "000001100", 1, -1, -1, 40},
        {"mp4_inter_11_indices", "000001101", 1, -1, 0, 41},
        {"mp4_inter_11_indices", "00000000100", 1, 1, 2, 0},
    };
    std::mt19937 rng(9);
    for (const Row &row : rows) {
        const std::string what = std::string(row.table) + " code " + row.code;
        const WalkResult r = decode_code(pair_named(row.table).view, row.code, rng);
        ASSERT_EQ(r.error, "") << what;
        const Mp4RunLevelItem &item = run_level_items_of(row.table)[r.leaf];
        EXPECT_TRUE(item.last == row.last && item.run == row.run && item.level == row.level)
            << what << " decodes to record " << r.leaf << " " << describe(item);
        EXPECT_EQ(r.consumed, int(std::string(row.code).size())) << what << ": bits consumed";
        if (row.record >= 0) {
            EXPECT_EQ(r.leaf, uint32_t(row.record)) << what << ": record";
        }
    }
    EXPECT_EQ(inter_11_items[101].leafLen, 2);
}

TEST(MultilevelItemTables, MotionVectorTellingRows)
{
    struct Row {
        const char *table;
        const char *code;
        int x, y;
        int record;  // -1: not checked
    };
    const Row rows[] = {
        {"mp4_mv_tree0_indices", "1", 0, 0, 1099},
        {"mp4_mv_tree0_indices", "0011", 0, -1, -1},
        {"mp4_mv_tree0_indices", "0101", -1, 0, -1},
        {"mp4_mv_tree0_indices", "0111", 0, 1, -1},
        {"mp4_mv_tree0_indices", "00011", 1, 0, -1},
        {"mp4_mv_tree0_indices", "01000", -1, -1, -1},
        {"mp4_mv_tree0_indices", "00000000", -128, -128, 0},
        {"mp4_mv_tree0_indices", "00101111100001111", -13, -4, -1},
        {"mp4_mv_tree1_indices", "00", 0, 0, 0},
        {"mp4_mv_tree1_indices", "0111", -1, 0, -1},
        {"mp4_mv_tree1_indices", "1001", 0, -1, -1},
        {"mp4_mv_tree1_indices", "1011", -128, -128, 739},
        {"mp4_mv_tree1_indices", "1111", -1, -1, 1099},
        {"mp4_mv_tree1_indices", "01010", 1, 0, -1},
    };
    std::mt19937 rng(10);
    for (const Row &row : rows) {
        const std::string what = std::string(row.table) + " code " + row.code;
        const WalkResult r = decode_code(pair_named(row.table).view, row.code, rng);
        ASSERT_EQ(r.error, "") << what;
        const Mp4MvItem &item = mv_items_of(row.table)[r.leaf];
        EXPECT_TRUE(item.x == row.x && item.y == row.y)
            << what << " decodes to record " << r.leaf << " " << describe(item);
        EXPECT_EQ(r.consumed, int(std::string(row.code).size())) << what << ": bits consumed";
        if (row.record >= 0) {
            EXPECT_EQ(r.leaf, uint32_t(row.record)) << what << ": record";
        }
    }
}

// In the _11 tables the patterns of nine 0 bits are empty entries: they read
// as record 0 and consume 11 bits, like record 0's own code 00000000100.
TEST(MultilevelItemTables, NineZeroPatternsReadAsRecordZero)
{
    std::mt19937 rng(12);
    for (const char *name : {"mp4_intra_11_indices", "mp4_inter_11_indices"}) {
        const Pair &p = pair_named(name);
        for (const std::string &pattern : kNineZeroPatterns) {
            for (int k = 0; k < 8; ++k) {
                const WalkResult r = decode_code(p.view, pattern, rng);
                ASSERT_EQ(r.error, "") << name << " " << pattern;
                EXPECT_EQ(r.leaf, 0u) << name << " " << pattern;
                EXPECT_EQ(r.consumed, 11) << name << " " << pattern;
                EXPECT_EQ(r.reads, 2) << name << " " << pattern;
            }
        }
    }
}

// The other item-indexed tables are complete: any bits begin a code, and
// in the _11 tables any bits other than nine 0s do.
TEST(MultilevelItemTables, CompleteTablesDecodeAnyBits)
{
    std::mt19937 rng(13);
    for (const RunLevelPair &p : run_level_pairs()) {
        SCOPED_TRACE(p.pair.name);
        std::set<std::string> codes;
        for (const RunLevelCode &c : run_level_codes(p.pair.file))
            codes.insert(c.code);
        for (int k = 0; k < 3000; ++k) {
            const std::string bits = random_bits(rng, 24);
            if (p.pair.nine_zero_empties && bits.compare(0, 9, "000000000") == 0)
                continue;
            const WalkResult r = decode_code(p.pair.view, bits, rng);
            ASSERT_EQ(r.error, "") << bits;
            // The bits consumed spell a code of the list, the decoded one.
            const std::string code = bits.substr(0, size_t(r.consumed));
            ASSERT_TRUE(codes.count(code)) << bits << " consumed " << r.consumed << " bits";
        }
    }
}

TEST(MultilevelItemTables, WorkedExampleEntriesOfInter0)
{
    EXPECT_EQ(mp4_inter_0_indices[0], 0x60040u);
    EXPECT_EQ(mp4_inter_0_indices[75], 0x30040u);
    EXPECT_EQ(mp4_inter_0_indices[1], 0x60088u);
    // Read as absolute, the grandchild's offset would land on entry 64.
    const size_t child = mp4_inter_0_indices[0] & 0xFFFF;
    EXPECT_EQ(child + (mp4_inter_0_indices[child + 11] & 0xFFFF), 128u);
}

}  // namespace
}  // namespace zr::test
