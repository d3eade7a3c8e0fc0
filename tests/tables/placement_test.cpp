// SPDX-License-Identifier: BSD-2-Clause
// Every exported index table, entry for entry, against a plain model of the
// building rule that works on bit strings: each sub-table's entries are
// filled from the codes it covers, then the subtree of each pointer is placed
// depth-first at the next free entry, in increasing entry order. The decode
// tests accept any placement that spells the list; this one pins the layout.
#include "code_lists.h"

#include "zrmpeg4base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zr::test {
namespace {

// Rebuilds each multilevel decoding table from its code list and compares it with the library's
// table word by word. The list is first turned into pairs of code string and leaf number, either
// the code's value or its rank in sorted order. The model then lays out a 6-bit root table and,
// recursively, the sub-tables for longer codes, in one growing vector. Because pointers hold
// offsets, a single sub-table out of place changes the words that lead to it, so the comparison
// checks order as well as content.
struct ModelCode {
    std::string code;
    uint32_t leaf;  // value (value tables) or record number (item tables)
};

// Holds one code list and the vector that the recursion appends to. An instance is meant for one
// build, since the entries are not cleared beforehand.
class RuleModel {
public:
    RuleModel(std::vector<ModelCode> codes, bool items, std::string wide_prefix, int wide_width)
        : codes_(std::move(codes))
        , items_(items)
        , wide_prefix_(std::move(wide_prefix))
        , wide_width_(wide_width)
    {
    }

    std::vector<uint32_t> build()
    {
        // The root has no prefix and is 6 bits wide, so it takes entries 0 to 63.
        fill("", 6);
        return entries_;
    }

private:
    // Appends the sub-table for the codes that continue prefix, w bits wide, and then everything
    // below it. Returns the index where the sub-table starts, from which the caller forms its
    // pointer.
    size_t fill(const std::string &prefix, int w)
    {
        const size_t start = entries_.size();
        // The whole sub-table is reserved before any child, which keeps its entries together.
        // Entries that no code reaches stay 0. The vector may move when it grows in the recursion,
        // so entries are addressed by index and not by pointer.
        entries_.resize(start + (size_t(1) << w), 0);
        struct Child {
            size_t index;
            std::string prefix;
            int width;
        };
        std::vector<Child> children;
        for (size_t i = 0; i < (size_t(1) << w); ++i) {
            std::string s = prefix;
            // Appends the index to the prefix, highest bit first: index 5 in a 3-bit sub-table
            // adds 101.
            for (int b = w - 1; b >= 0; --b)
                s += (i >> b & 1) ? '1' : '0';
            bool leaf = false;
            size_t longest = 0;
            for (const ModelCode &c : codes_) {
                // The code must end inside this sub-table: longer than the prefix, and no longer
                // than the prefix plus the index bits. A code shorter than s matches for every
                // setting of the remaining bits and so fills several entries.
                if (c.code.size() > prefix.size() && c.code.size() <= s.size() &&
                    s.compare(0, c.code.size(), c.code) == 0) {
                    // The length counts only the bits used in this sub-table. In the root, code
                    // 011 with value 5 gives 3 << 10 | 5 = 3077 in entries 24 to 31. Item tables
                    // store the bare record number.
                    const uint32_t len = uint32_t(c.code.size() - prefix.size());
                    entries_[start + i] = items_ ? c.leaf : (len << 10 | c.leaf);
                    leaf = true;
                    break;
                }
                // The code goes on past this entry; the longest such code decides how wide the
                // child must be.
                if (c.code.size() > s.size() && c.code.compare(0, s.size(), s) == 0)
                    longest = std::max(longest, c.code.size());
            }
            if (leaf || longest == 0)
                continue;
            // A child is as wide as its longest code needs, up to 6 bits. A 15-bit code below a
            // root entry has 9 bits left, so it passes through a child of 6 bits and then one of
            // at most 3.
            int width = int(std::min<size_t>(6, longest - s.size()));
            if (s == wide_prefix_)
                width = wide_width_;
            children.push_back({i, s, width});
        }
        // Children wait until the whole sub-table has been scanned. Each call places a child with
        // all its descendants before the next child starts.
        for (const Child &c : children) {
            const size_t at = fill(c.prefix, c.width);
            // The width goes above bit 16 and the offset below it, counted from the start of this
            // sub-table and not of the whole table. A 4-bit child placed right after the root
            // gives 4 << 16 | 64 = 0x40040.
            entries_[start + c.index] = uint32_t(c.width) << 16 | uint32_t(at - start);
        }
        return start;
    }

    std::vector<ModelCode> codes_;
    bool items_;
    std::string wide_prefix_;
    int wide_width_;
    std::vector<uint32_t> entries_;
};

// Gives each code its rank in string order as record number, so 010 comes before 10 whatever their
// places in the list. The list is taken by value, and sorting leaves the caller's alone.
template <typename Code>
std::vector<ModelCode> numbered(std::vector<Code> list)
{
    std::sort(list.begin(), list.end(),
              [](const Code &a, const Code &b) { return a.code < b.code; });
    std::vector<ModelCode> out;
    for (size_t k = 0; k < list.size(); ++k)
        out.push_back({list[k].code, uint32_t(k)});
    return out;
}

std::vector<ModelCode> valued(const std::vector<ValueCode> &list)
{
    std::vector<ModelCode> out;
    for (const ValueCode &c : list)
        out.push_back({c.code, uint32_t(c.value)});
    return out;
}

// The array reference supplies N, so the size check compares against the table's declared length.
// It has to come first, because the loop reads the model up to N.
template <size_t N>
void expect_table(const char *name, const uint32_t (&table)[N], std::vector<ModelCode> codes,
                  bool items, const std::string &wide_prefix = "", int wide_width = 0)
{
    const std::vector<uint32_t> want =
        RuleModel(std::move(codes), items, wide_prefix, wide_width).build();
    ASSERT_EQ(want.size(), N) << name << ": entries of the model";
    for (size_t i = 0; i < N; ++i) {
        ASSERT_EQ(table[i], want[i]) << name << ": entry " << i << " is 0x" << std::hex << table[i]
                                     << ", the rule gives 0x" << want[i];
    }
}

TEST(MultilevelPlacement, ValueTablesMatchTheRuleEntryForEntry)
{
    expect_table("mp4_cbp_intra_indices", mp4_cbp_intra_indices, valued(mb_intra_codes()), false);
    expect_table("mp4_cbp_inter_indices", mp4_cbp_inter_indices, valued(mb_inter_codes()), false);
    expect_table("mp4_mp4_wmv2_table0_dc_luma", mp4_mp4_wmv2_table0_dc_luma,
                 valued(dc_plain_codes("msmpeg4v3_dc_luma0.tsv")), false);
    expect_table("wmv2_table0_dc_chroma", wmv2_table0_dc_chroma,
                 valued(dc_plain_codes("msmpeg4v3_dc_chroma0.tsv")), false);
    expect_table("wmv2_table1_dc_luma", wmv2_table1_dc_luma,
                 valued(dc_plain_codes("msmpeg4v3_dc_luma1.tsv")), false);
    // The one sub-table that is wider than the rule makes it.
    expect_table("wmv2_table1_dc_chroma", wmv2_table1_dc_chroma,
                 valued(dc_plain_codes("msmpeg4v3_dc_chroma1.tsv")), false,
                 "110001111011001001000000", 6);
    // These tables use the same four files as the plain ones above, but through the other list
    // function.
    expect_table("mp4_dc_lum0_indices", mp4_dc_lum0_indices,
                 valued(dc_escaped_codes("msmpeg4v3_dc_luma0.tsv")), false);
    expect_table("mp4_dc_chrom0_indices", mp4_dc_chrom0_indices,
                 valued(dc_escaped_codes("msmpeg4v3_dc_chroma0.tsv")), false);
    expect_table("mp4_dc_lum1_indices", mp4_dc_lum1_indices,
                 valued(dc_escaped_codes("msmpeg4v3_dc_luma1.tsv")), false);
    expect_table("mp4_dc_chrom1_indices", mp4_dc_chrom1_indices,
                 valued(dc_escaped_codes("msmpeg4v3_dc_chroma1.tsv")), false);
}

TEST(MultilevelPlacement, ItemIndexTablesMatchTheRuleEntryForEntry)
{
    // Record numbers come from the sorted codes, so these comparisons also fix the order in which
    // the item records are numbered.
    expect_table("mp4_intra_0_indices", mp4_intra_0_indices,
                 numbered(run_level_codes("msmpeg4v3_rl_intra_0.tsv")), true);
    expect_table("mp4_intra_10_indices", mp4_intra_10_indices,
                 numbered(run_level_codes("msmpeg4v3_rl_intra_10.tsv")), true);
    expect_table("mp4_intra_11_indices", mp4_intra_11_indices,
                 numbered(run_level_codes("iso_b16_intra_tcoef.tsv")), true);
    expect_table("mp4_inter_0_indices", mp4_inter_0_indices,
                 numbered(run_level_codes("msmpeg4v3_rl_inter_0.tsv")), true);
    expect_table("mp4_inter_10_indices", mp4_inter_10_indices,
                 numbered(run_level_codes("msmpeg4v3_rl_inter_10.tsv")), true);
    expect_table("mp4_inter_11_indices", mp4_inter_11_indices,
                 numbered(run_level_codes("iso_b17_inter_tcoef.tsv")), true);
    expect_table("mp4_mv_tree0_indices", mp4_mv_tree0_indices,
                 numbered(mv_codes("msmpeg4v3_mv0.tsv")), true);
    expect_table("mp4_mv_tree1_indices", mp4_mv_tree1_indices,
                 numbered(mv_codes("msmpeg4v3_mv1.tsv")), true);
}

}  // namespace
}  // namespace zr::test
