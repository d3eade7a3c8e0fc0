// SPDX-License-Identifier: BSD-2-Clause
// The first-level lookups of the Microsoft MPEG-4 v3 parser against the
// walk they stand in for: on every code of every exported index table and
// on random words, what a lookup resolves is what walkWord and the table's
// records give, and every code short enough to resolve does.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "syntax/msmpeg4_codes.h"
#include "syntax/vlc.h"

namespace {

using namespace inspect;

struct IndexTable {
    const char *name;
    const uint32_t *indices;
    std::size_t entries;
};

template <std::size_t N>
IndexTable indexTable(const char *name, const uint32_t (&t)[N])
{
    return {name, t, N};
}

const std::vector<IndexTable> &allIndexTables()
{
    static const std::vector<IndexTable> t = {
        indexTable("mp4_cbp_intra_indices", mp4_cbp_intra_indices),
        indexTable("mp4_cbp_inter_indices", mp4_cbp_inter_indices),
        indexTable("mp4_mp4_wmv2_table0_dc_luma", mp4_mp4_wmv2_table0_dc_luma),
        indexTable("wmv2_table0_dc_chroma", wmv2_table0_dc_chroma),
        indexTable("wmv2_table1_dc_luma", wmv2_table1_dc_luma),
        indexTable("wmv2_table1_dc_chroma", wmv2_table1_dc_chroma),
        indexTable("mp4_dc_lum0_indices", mp4_dc_lum0_indices),
        indexTable("mp4_dc_chrom0_indices", mp4_dc_chrom0_indices),
        indexTable("mp4_dc_lum1_indices", mp4_dc_lum1_indices),
        indexTable("mp4_dc_chrom1_indices", mp4_dc_chrom1_indices),
        indexTable("mp4_intra_0_indices", mp4_intra_0_indices),
        indexTable("mp4_intra_10_indices", mp4_intra_10_indices),
        indexTable("mp4_intra_11_indices", mp4_intra_11_indices),
        indexTable("mp4_inter_0_indices", mp4_inter_0_indices),
        indexTable("mp4_inter_10_indices", mp4_inter_10_indices),
        indexTable("mp4_inter_11_indices", mp4_inter_11_indices),
        indexTable("mp4_mv_tree0_indices", mp4_mv_tree0_indices),
        indexTable("mp4_mv_tree1_indices", mp4_mv_tree1_indices),
    };
    return t;
}

// The value tables are the first ten.
constexpr std::size_t kValueTables = 10;

struct RunLevelTable {
    IndexTable index;
    const Mp4RunLevelItem *items;
    std::size_t count;
};

template <std::size_t N>
RunLevelTable runLevelTable(std::size_t index, const Mp4RunLevelItem (&items)[N])
{
    return {allIndexTables()[index], items, N};
}

std::vector<RunLevelTable> runLevelTables()
{
    return {runLevelTable(10, intra_0_items),  runLevelTable(11, intra_10_items),
            runLevelTable(12, intra_11_items), runLevelTable(13, inter_0_items),
            runLevelTable(14, inter_10_items), runLevelTable(15, inter_11_items)};
}

struct MvTable {
    IndexTable index;
    const Mp4MvItem *items;
    std::size_t count;
};

std::vector<MvTable> mvTables()
{
    return {{allIndexTables()[16], mp4_mv_tree0_items, std::size(mp4_mv_tree0_items)},
            {allIndexTables()[17], mp4_mv_tree1_items, std::size(mp4_mv_tree1_items)}};
}

// Every path of a table's walk to a leaf entry that a 32-bit word holds:
// the index bits it reads, the first on the left. (Those of the
// escape-extended DC tables that run longer, walkWord meets as a fault.)
struct Path {
    uint32_t bits;
    int len;
};

void collectPaths(const IndexTable &t, std::size_t start, int w, uint32_t prefix, int len,
                  std::vector<Path> &out)
{
    if (len + w > 32)
        return;
    for (uint32_t j = 0; j < (1u << w); ++j) {
        ASSERT_LT(start + j, t.entries) << t.name;
        const uint32_t e = t.indices[start + j];
        const uint32_t bits = (prefix << w) | j;
        if (e < 0x10000)
            out.push_back({bits, len + w});
        else
            collectPaths(t, start + (e & 0xFFFF), static_cast<int>(e >> 16), bits, len + w, out);
    }
}

std::vector<Path> paths(const IndexTable &t)
{
    std::vector<Path> out;
    collectPaths(t, 0, 6, 0, 0, out);
    return out;
}

// The words to compare on: each path followed by random bits, then random
// words.
std::vector<uint32_t> words(const IndexTable &t, std::mt19937 &rng)
{
    std::vector<uint32_t> out;
    for (const Path &p : paths(t)) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t tail = p.len == 32 ? 0 : rng() & ((uint32_t{1} << (32 - p.len)) - 1);
            out.push_back((p.len == 32 ? p.bits : p.bits << (32 - p.len)) | tail);
        }
    }
    for (int k = 0; k < 20000; ++k)
        out.push_back(rng());
    return out;
}

std::string hex(uint32_t word)
{
    char s[16];
    std::snprintf(s, sizeof s, "%08x", word);
    return s;
}

// walkWord's leaf, or nothing where the walk meets a fault of the table.
std::optional<TableLeaf> walked(const IndexTable &t, uint32_t word)
{
    try {
        return walkWord(word, t.indices, t.entries, t.name);
    } catch (const std::logic_error &) {
        return std::nullopt;
    }
}

uint32_t prefixOf(uint32_t word) { return word >> (32 - kFlatBits); }

// The common leaf of a prefix is the walk's for every word that begins
// with it; for the whole word (32 bits) it is always the walk's. Every
// path whose index bits lie inside the prefix resolves.
TEST(MsMpeg4Codes, CommonLeafIsTheWalksLeaf)
{
    std::mt19937 rng(11);
    for (const IndexTable &t : allIndexTables()) {
        int resolved = 0;
        for (uint32_t word : words(t, rng)) {
            const std::optional<TableLeaf> walk = walked(t, word);
            for (int bits : {kFlatBits, 32}) {
                const uint32_t prefix = bits == 32 ? word : prefixOf(word);
                const std::optional<TableLeaf> got = commonLeaf(prefix, bits, t.indices, t.entries);
                const std::string what = std::string(t.name) + " word " + hex(word) +
                                         " prefix of " + std::to_string(bits);
                if (bits == 32) {
                    ASSERT_EQ(got.has_value(), walk.has_value()) << what;
                }
                if (!got)
                    continue;
                ASSERT_TRUE(walk.has_value()) << what << ": resolved where the walk faults";
                EXPECT_EQ(got->entry, walk->entry) << what << ": entry";
                EXPECT_EQ(got->walked, walk->walked) << what << ": walked bits";
                resolved += bits == kFlatBits;
            }
        }
        EXPECT_GT(resolved, 0) << t.name;
        for (const Path &p : paths(t)) {
            if (p.len > kFlatBits)
                continue;
            const uint32_t prefix = p.bits << (kFlatBits - p.len);
            EXPECT_TRUE(commonLeaf(prefix, kFlatBits, t.indices, t.entries).has_value())
                << t.name << ": a path of " << p.len << " bits, prefix " << hex(prefix);
        }
    }
}

// A run-level lookup gives the record and the code's length that the walk
// and the records give, and for a plain code with its sign inside the
// prefix the event with its sign applied; every code that fits does.
TEST(MsMpeg4Codes, RunLevelLookupsAgreeWithTheWalk)
{
    std::mt19937 rng(12);
    for (const RunLevelTable &t : runLevelTables()) {
        const std::vector<RunLevelLookup> flat =
            runLevelLookups(t.index.indices, t.index.entries, t.items, t.count);
        ASSERT_EQ(flat.size(), std::size_t{1} << kFlatBits);
        for (uint32_t word : words(t.index, rng)) {
            const RunLevelLookup &l = flat[prefixOf(word)];
            const std::string what = std::string(t.index.name) + " word " + hex(word);
            const std::optional<TableLeaf> walk = walked(t.index, word);
            if (!walk || walk->entry >= t.count) {
                EXPECT_EQ(l.codeLen, 0) << what << ": resolved where the walk names no record";
                continue;
            }
            const Mp4RunLevelItem &item = t.items[walk->entry];
            const int codeLen = walk->walked + item.leafLen;
            const bool plain = item.run >= 0 && item.level >= 0;
            if (codeLen <= kFlatBits) {
                ASSERT_EQ(l.codeLen, codeLen) << what << ": code length";
            }
            if (plain && codeLen + 1 <= kFlatBits) {
                ASSERT_EQ(l.eventLen, codeLen + 1) << what << ": event length";
            }
            if (l.codeLen) {
                EXPECT_EQ(l.item, walk->entry) << what << ": record";
                EXPECT_EQ(l.codeLen, codeLen) << what << ": code length";
            }
            if (l.eventLen != RunLevelLookup::kNoEvent) {
                ASSERT_TRUE(plain) << what << ": an escape as an event";
                EXPECT_EQ(l.eventLen, codeLen + 1) << what << ": event length";
                const bool negative = ((word << codeLen) >> 31) != 0;
                EXPECT_EQ(l.last, item.last != 0) << what << ": last";
                EXPECT_EQ(l.run, item.run) << what << ": run";
                EXPECT_EQ(l.level, negative ? -item.level : item.level) << what << ": level";
            }
        }
    }
}

// A value lookup gives the walk's value and the code's whole length; a
// motion vector lookup the walk's record and its length.
TEST(MsMpeg4Codes, ValueAndVectorLookupsAgreeWithTheWalk)
{
    std::mt19937 rng(13);
    for (std::size_t k = 0; k < kValueTables; ++k) {
        const IndexTable &t = allIndexTables()[k];
        const std::vector<ValueLookup> flat = valueLookups(t.indices, t.entries);
        for (uint32_t word : words(t, rng)) {
            const ValueLookup &l = flat[prefixOf(word)];
            const std::string what = std::string(t.name) + " word " + hex(word);
            const std::optional<TableLeaf> walk = walked(t, word);
            const int len = walk ? static_cast<int>((walk->entry >> 10) & 0x3F) : 0;
            if (len == 0) {
                EXPECT_EQ(l.len, 0) << what << ": resolved where the walk finds no code";
                continue;
            }
            if (walk->walked + len <= kFlatBits) {
                ASSERT_NE(l.len, 0) << what << ": a short code left to the walk";
            }
            if (l.len) {
                EXPECT_EQ(l.len, walk->walked + len) << what << ": length";
                EXPECT_EQ(l.value, walk->entry & 0x3FF) << what << ": value";
            }
        }
    }
    for (const MvTable &t : mvTables()) {
        const std::vector<MvLookup> flat =
            mvLookups(t.index.indices, t.index.entries, t.items, t.count);
        for (uint32_t word : words(t.index, rng)) {
            const MvLookup &l = flat[prefixOf(word)];
            const std::string what = std::string(t.index.name) + " word " + hex(word);
            const std::optional<TableLeaf> walk = walked(t.index, word);
            if (!walk || walk->entry >= t.count) {
                EXPECT_EQ(l.len, 0) << what << ": resolved where the walk names no record";
                continue;
            }
            const int len = walk->walked + t.items[walk->entry].leafLen;
            if (len <= kFlatBits) {
                ASSERT_NE(l.len, 0) << what << ": a short code left to the walk";
            }
            if (l.len) {
                EXPECT_EQ(l.len, len) << what << ": length";
                EXPECT_EQ(l.item, walk->entry) << what << ": record";
            }
        }
    }
}

}  // namespace
