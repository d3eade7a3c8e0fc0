// SPDX-License-Identifier: BSD-2-Clause
// The MPEG-4 and H.263 tables: exported sizes, the code-list tables (CBPY,
// MVD) against their lists walked by hand, and the printed tables by their
// properties and telling values.
#include "zrmpeg4base.h"

#include "common/code_list_file.h"
#include "common/padded_globals.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using zr::test::ListRow;

using zr::test::kGlobalsPadded;

// The size that the library's own dynamic symbol table gives `name`.
long exported_size(const char *name)
{
    // The address of a function from the library leads to the file it was loaded from, so no path
    // has to be built into the test.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&Mp4Log2ceil), &self) == 0 || self.dli_fname == nullptr)
        return -1;
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the sizes come
    // from the copy under test and no second one is loaded. The handle still counts as a
    // reference, which the dlclose below gives back.
    void *lib = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (lib == nullptr)
        return -1;
    void *addr = dlsym(lib, name);
    Dl_info info{};
    void *sym_info = nullptr;
    // Stays -1 when the symbol or its table entry is not found. The sizes expected below are all
    // positive, so -1 fails both the exact and the at-least comparison.
    long size = -1;
    // RTLD_DL_SYMENT makes dladdr1 hand back the ELF symbol entry itself, the place where st_size
    // is recorded. It points into the loaded library, so it is read before dlclose.
    if (addr != nullptr && dladdr1(addr, &info, &sym_info, RTLD_DL_SYMENT) != 0 &&
        sym_info != nullptr)
        size = long(static_cast<const ElfW(Sym) *>(sym_info)->st_size);
    dlclose(lib);
    return size;
}

TEST(TablesMpeg4, ExportedByteSizes)
{
    // Sizes are in bytes, not entries: mp4_MVtab2 has 124 entries of 8 bytes, which gives 992.
    const struct {
        const char *name;
        long bytes;
    } sizes[] = {
        {"mp4_zig_zag_scan", 256},
        {"mp4_alternate_horizontal_scan", 64},
        {"mp4_alternate_vertical_scan", 64},
        {"intra_quant_matrix", 256},
        {"nonintra_quant_matrix", 256},
        {"mp4_mba_numMBs", 24},
        {"mp4_mba_fieldWidth", 24},
        {"mp4_CBPYtab", 384},
        {"mp4_DQtab", 16},
        {"mp4_gNewTAB_DQUANT_MQ", 256},
        {"mp4_MVtab0", 112},
        {"mp4_MVtab1", 768},
        {"mp4_MVtab2", 992},
        {"mp4_tableB17_1", 896},
        {"mp4_tableB17_2", 768},
        {"mp4_tableB17_3", 960},
        {"mp4_tableB16_1", 896},
        {"mp4_tableB16_2", 768},
        {"mp4_tableB16_3", 960},
        {"mp4_tableI2_1", 896},
        {"mp4_tableI2_2", 768},
        {"mp4_tableI2_3", 960},
    };
    for (const auto &s : sizes) {
        // With padded globals the recorded size may exceed the table's own, so only a lower bound
        // can be checked.
        if (kGlobalsPadded)
            EXPECT_GE(exported_size(s.name), s.bytes)
                << s.name << " (size padded by ASan's redzone)";
        else
            EXPECT_EQ(exported_size(s.name), s.bytes) << s.name;
    }
    // These are the sizes the header declares to the compiler, while the loop above reads what the
    // built library records. A table whose declaration and definition drift apart would show up as
    // a difference between the two.
    EXPECT_EQ(sizeof mp4_zig_zag_scan, 256u);
    EXPECT_EQ(sizeof mp4_alternate_horizontal_scan, 64u);
    EXPECT_EQ(sizeof mp4_gNewTAB_DQUANT_MQ, 256u);
    EXPECT_EQ(sizeof mp4_MVtab2, 992u);
}

// The tables are writable data, as the header declares them: storing each
// byte back in place faults if one landed in read-only memory.
template <typename T>
void rewrite_in_place(T &table)
{
    // Without volatile the compiler could drop a store that writes back the value just read, and
    // the test would then touch nothing. The table comes in as an array reference, so sizeof
    // covers all of it and not a pointer.
    volatile unsigned char *p = reinterpret_cast<volatile unsigned char *>(&table);
    for (size_t i = 0; i < sizeof table; ++i)
        p[i] = p[i];
}

TEST(TablesMpeg4, TablesAreWritable)
{
    // There is no expectation on these calls: a table in read-only memory ends the test with a
    // fault at its first store.
    rewrite_in_place(mp4_zig_zag_scan);
    rewrite_in_place(mp4_alternate_horizontal_scan);
    rewrite_in_place(mp4_alternate_vertical_scan);
    rewrite_in_place(intra_quant_matrix);
    rewrite_in_place(nonintra_quant_matrix);
    rewrite_in_place(mp4_mba_numMBs);
    rewrite_in_place(mp4_mba_fieldWidth);
    rewrite_in_place(mp4_CBPYtab);
    rewrite_in_place(mp4_DQtab);
    rewrite_in_place(mp4_gNewTAB_DQUANT_MQ);
    rewrite_in_place(mp4_MVtab0);
    rewrite_in_place(mp4_MVtab1);
    rewrite_in_place(mp4_MVtab2);
    rewrite_in_place(mp4_tableB17_1);
    rewrite_in_place(mp4_tableB17_2);
    rewrite_in_place(mp4_tableB17_3);
    rewrite_in_place(mp4_tableB16_1);
    rewrite_in_place(mp4_tableB16_2);
    rewrite_in_place(mp4_tableB16_3);
    rewrite_in_place(mp4_tableI2_1);
    rewrite_in_place(mp4_tableI2_2);
    rewrite_in_place(mp4_tableI2_3);
    // Reads a known entry after the rewriting, to show that the contents came through unchanged.
    EXPECT_EQ(mp4_zig_zag_scan[2], 8);
}

// Passes when 64 positions hold 64 distinct values, each within 0..63, which together mean that
// every coefficient position occurs exactly once. It is a template because the scans differ in
// element type: 256 bytes for 64 entries in one, 64 bytes in the others.
template <typename T>
void expect_permutation(const char *name, const T *scan)
{
    std::set<int> seen;
    for (int k = 0; k < 64; ++k) {
        // The conversion to int makes a byte-sized entry print as a number and not as a character.
        EXPECT_TRUE(scan[k] >= 0 && scan[k] < 64) << name << "[" << k << "] = " << int(scan[k]);
        seen.insert(int(scan[k]));
    }
    EXPECT_EQ(seen.size(), 64u) << name << " is not a permutation of 0..63";
}

TEST(TablesMpeg4, Scans)
{
    expect_permutation("mp4_zig_zag_scan", mp4_zig_zag_scan);
    expect_permutation("mp4_alternate_horizontal_scan", mp4_alternate_horizontal_scan);
    expect_permutation("mp4_alternate_vertical_scan", mp4_alternate_vertical_scan);

    // The zigzag scan walks the anti-diagonals, the odd ones from the top
    // row down and the even ones from the left column up.
    int k = 0;
    // d is row plus column, from 0 to 14 in an 8x8 block. For d = 1 the inner loop gives row 0,
    // column 1 and then row 1, column 0, so scan entries 1 and 2 must be 1 and 8.
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            const int row = d % 2 == 1 ? i : d - i, col = d - row;
            // From d = 8 on, the diagonals stick out of the block. For d = 8 the first cell would
            // be row 8, column 0; it is skipped without advancing k, and the next one, row 7,
            // column 1, is position 57.
            if (row > 7 || col > 7)
                continue;
            EXPECT_EQ(mp4_zig_zag_scan[k], 8 * row + col) << "mp4_zig_zag_scan[" << k << "]";
            ++k;
        }
    }
    EXPECT_EQ(mp4_zig_zag_scan[2], 8);
    // The alternate scans have no simple formula here, so entries where they turn are pinned
    // instead. The horizontal scan has 2 at entry 2, where the zigzag has 8, and the vertical scan
    // goes down to 8 at entry 1.
    EXPECT_EQ(mp4_alternate_horizontal_scan[2], 2);
    EXPECT_EQ(mp4_alternate_horizontal_scan[4], 8);
    EXPECT_EQ(mp4_alternate_horizontal_scan[14], 15);
    EXPECT_EQ(mp4_alternate_horizontal_scan[63], 63);
    EXPECT_EQ(mp4_alternate_vertical_scan[1], 8);
    EXPECT_EQ(mp4_alternate_vertical_scan[4], 1);
    EXPECT_EQ(mp4_alternate_vertical_scan[13], 56);
    EXPECT_EQ(mp4_alternate_vertical_scan[63], 63);
}

TEST(TablesMpeg4, QuantMatrices)
{
    EXPECT_EQ(intra_quant_matrix[0], 8);
    EXPECT_EQ(intra_quant_matrix[63], 45);
    EXPECT_EQ(nonintra_quant_matrix[0], 16);
    EXPECT_EQ(nonintra_quant_matrix[63], 33);
    // Row 0 and column 0 of the intra matrix differ (18 against 20 at index 2), so a transposed
    // table fails here.
    const int intraColumn0[8] = {8, 17, 20, 21, 22, 23, 25, 27};
    const int intraRow0[8] = {8, 17, 18, 19, 21, 23, 25, 27};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(intra_quant_matrix[8 * i], intraColumn0[i]) << "intra column 0, row " << i;
        EXPECT_EQ(intra_quant_matrix[i], intraRow0[i]) << "intra row 0, column " << i;
    }
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Symmetry is asked of the non-intra matrix only. Together with the rising rows
            // checked below, it also makes that matrix's columns rise.
            EXPECT_EQ(nonintra_quant_matrix[8 * r + c], nonintra_quant_matrix[8 * c + r])
                << "non-intra is symmetric at " << r << "," << c;
            if (c > 0) {
                EXPECT_GE(intra_quant_matrix[8 * r + c], intra_quant_matrix[8 * r + c - 1])
                    << r << "," << c;
                EXPECT_GE(nonintra_quant_matrix[8 * r + c], nonintra_quant_matrix[8 * r + c - 1])
                    << r << "," << c;
            }
        }
    }
}

TEST(TablesMpeg4, MbaTables)
{
    const int sizes[6][2] = {{128, 96},  {176, 144},   {352, 288},
                             {704, 576}, {1408, 1152}, {2048, 1152}};
    // Both columns are worked out from the picture size, at 256 pixels to a macroblock. 176x144
    // gives 99 macroblocks, so the largest address is 98 and the field needs 7 bits, since 64 < 99
    // <= 128.
    for (int row = 0; row < 6; ++row) {
        const int count = sizes[row][0] * sizes[row][1] / 256;
        int width = 0;
        while ((1 << width) < count)
            ++width;
        EXPECT_EQ(mp4_mba_numMBs[row], count - 1) << "mp4_mba_numMBs[" << row << "]";
        EXPECT_EQ(mp4_mba_fieldWidth[row], width) << "mp4_mba_fieldWidth[" << row << "]";
    }
    // 50 macroblocks: the first row whose largest address is not below 49.
    int row = 0;
    // Row 0 stops at address 47, so the search moves on to row 1, whose largest address is 98. The
    // width is then that of the row, 7 bits, although 50 addresses alone would fit in 6.
    while (mp4_mba_numMBs[row] < 49)
        ++row;
    EXPECT_EQ(row, 1);
    EXPECT_EQ(mp4_mba_fieldWidth[row], 7);
}

TEST(TablesMpeg4, CbpyAgainstCodeList)
{
    const std::vector<ListRow> rows = zr::test::load_code_list("iso_b8_cbpy.tsv");
    ASSERT_EQ(rows.size(), 16u);
    // Each index is a 6-bit look-ahead, and the entry must describe the one code that the
    // look-ahead starts with. A shorter code therefore repeats: one of 4 bits fills 4 neighbouring
    // entries.
    for (int v = 0; v < 48; ++v) {
        const auto begun = zr::test::codes_beginning(rows, zr::test::bit_string(unsigned(v), 6));
        // No code in the list may be the beginning of another, so a look-ahead starts with one
        // code at most. None at all is the invalid case, stored as val -1 and len 0.
        ASSERT_LE(begun.size(), 1u) << v;
        const int val = begun.empty() ? -1 : begun[0]->fields[0];
        const int len = begun.empty() ? 0 : int(begun[0]->code.size());
        EXPECT_EQ(mp4_CBPYtab[v].val, val) << "mp4_CBPYtab[" << v << "].val";
        EXPECT_EQ(mp4_CBPYtab[v].len, len) << "mp4_CBPYtab[" << v << "].len";
    }
    // Code 11 is the one left out: look-aheads 48..63.
    for (int v = 48; v < 64; ++v) {
        const auto begun = zr::test::codes_beginning(rows, zr::test::bit_string(unsigned(v), 6));
        ASSERT_EQ(begun.size(), 1u);
        EXPECT_EQ(begun[0]->code, "11");
        EXPECT_EQ(begun[0]->fields[0], 15);
    }
    EXPECT_EQ(mp4_CBPYtab[0].val, -1);
    EXPECT_EQ(mp4_CBPYtab[1].len, 0);
    EXPECT_EQ(mp4_CBPYtab[2].val, 6);
    EXPECT_EQ(mp4_CBPYtab[2].len, 6);
    // 47 is 101111, and the length 4 says that only the leading 1011 is the code.
    EXPECT_EQ(mp4_CBPYtab[47].val, 7);
    EXPECT_EQ(mp4_CBPYtab[47].len, 4);
}

TEST(TablesMpeg4, Dquant)
{
    EXPECT_EQ(mp4_DQtab[0], -1);
    EXPECT_EQ(mp4_DQtab[1], -2);
    EXPECT_EQ(mp4_DQtab[2], 1);
    EXPECT_EQ(mp4_DQtab[3], 2);

    // The rows are indexed by the prior quantiser. Row 0 holds zeros, and the range and sign
    // checks start at 1.
    EXPECT_EQ(mp4_gNewTAB_DQUANT_MQ[0][0], 0);
    EXPECT_EQ(mp4_gNewTAB_DQUANT_MQ[0][1], 0);
    for (int q = 1; q < 32; ++q) {
        for (int c = 0; c < 2; ++c) {
            // The table stores changes, not new quantisers, so the sum is what has to stay within
            // 1..31.
            const int next = q + mp4_gNewTAB_DQUANT_MQ[q][c];
            EXPECT_TRUE(next >= 1 && next <= 31)
                << "prior " << q << " DQUANT 1" << c << " gives " << next;
            EXPECT_NE(mp4_gNewTAB_DQUANT_MQ[q][c], 0) << "prior " << q << " DQUANT 1" << c;
        }
        // DQUANT 10 lowers the quantiser (but from 1), 11 raises it (but from 31).
        EXPECT_EQ(mp4_gNewTAB_DQUANT_MQ[q][0] < 0, q != 1) << "prior " << q;
        // At the two ends the sign flips, because a change of zero is ruled out above: prior 1
        // with DQUANT 10 goes up to 3, and prior 31 with DQUANT 11 drops to 26.
        EXPECT_EQ(mp4_gNewTAB_DQUANT_MQ[q][1] > 0, q != 31) << "prior " << q;
    }
    // The rows sit at the edges where the step changes: 10 to 11 and 20 to 21 for its size, then
    // 29 and 30, where the rise shrinks to 2 and 1 so that it lands on 31.
    const struct {
        int q, change10, change11;
    } rows[] = {{1, 2, 1},   {2, -1, 1},  {10, -1, 1}, {11, -2, 2}, {20, -2, 2},
                {21, -3, 3}, {28, -3, 3}, {29, -3, 2}, {30, -3, 1}, {31, -3, -5}};
    for (const auto &r : rows) {
        EXPECT_EQ(mp4_gNewTAB_DQUANT_MQ[r.q][0], r.change10) << "prior " << r.q << " DQUANT 10";
        EXPECT_EQ(mp4_gNewTAB_DQUANT_MQ[r.q][1], r.change11) << "prior " << r.q << " DQUANT 11";
    }
    EXPECT_EQ(31 + mp4_gNewTAB_DQUANT_MQ[31][1], 26);
    EXPECT_EQ(1 + mp4_gNewTAB_DQUANT_MQ[1][0], 3);
}

// Describes one MVD table: resolution is the number of look-ahead bits that index it, counted
// after the code's first bit, and bias is the look-ahead value that its entry 0 stands for. With 4
// bits, bias 2 and 14 entries, mp4_MVtab0 covers the values 2 to 15.
struct MvdRange {
    const char *name;
    Mp4VlcEntry *table;
    int resolution, bias, entries;
};
const MvdRange kMvdRanges[3] = {
    {"mp4_MVtab0", mp4_MVtab0, 4, 2, 14},
    {"mp4_MVtab1", mp4_MVtab1, 10, 32, 96},
    {"mp4_MVtab2", mp4_MVtab2, 12, 4, 124},
};

// The bits an MVD look-ahead stands for: the code's first bit, 0 for every
// code but "1", then the look-ahead itself.
std::string after_first_zero(unsigned lookahead, int width)
{
    // A 4-bit look-ahead of 2 becomes 00010, which can be matched against the list's full codes.
    std::string bits = "0";
    bits += zr::test::bit_string(lookahead, width);
    return bits;
}

// Each entry's prefix, after the first bit 0, begins exactly one code and
// no longer one; each code but "1" fills its 2^(R - len) entries of one table.
TEST(TablesMpeg4, MvdWholeConstructionFromCodeList)
{
    const std::vector<ListRow> rows = zr::test::load_code_list("iso_b12_mvd.tsv");
    ASSERT_EQ(rows.size(), 65u);
    // Counts, for each code, how many entries it fills in each table. The keys point into rows, so
    // that vector must stay unchanged while the map is in use.
    std::map<const ListRow *, std::map<int, int>> filled;
    for (int k = 0; k < 3; ++k) {
        const MvdRange &r = kMvdRanges[k];
        for (int i = 0; i < r.entries; ++i) {
            const std::string prefix = after_first_zero(unsigned(i + r.bias), r.resolution);
            const auto begun = zr::test::codes_beginning(rows, prefix);
            const auto longer = zr::test::codes_extending(rows, prefix);
            SCOPED_TRACE(std::string(r.name) + " entry " + std::to_string(i) + " bits " + prefix);
            ASSERT_EQ(begun.size(), 1u);
            // A longer code behind this prefix would mean that the table's resolution is too small
            // to tell the codes apart.
            ASSERT_TRUE(longer.empty());
            EXPECT_EQ(r.table[i].val, begun[0]->fields[0]) << "val";
            // The entry's length leaves out the first bit, which the look-ahead does not contain,
            // hence one less than the code's own length.
            EXPECT_EQ(r.table[i].len, int(begun[0]->code.size()) - 1) << "len";
            filled[begun[0]][k]++;
        }
    }
    for (const ListRow &code : rows) {
        // The one-bit code has no 0 in front, so it can have no entry in these tables; its value
        // is 0.
        if (code.code == "1") {
            EXPECT_EQ(code.fields[0], 0);
            EXPECT_TRUE(filled[&code].empty());
            continue;
        }
        const auto &ranges = filled[&code];
        // A code that no entry reached has an empty map here and fails, as does one split over two
        // tables.
        ASSERT_EQ(ranges.size(), 1u) << "code " << code.code;
        const int k = ranges.begin()->first;
        // A 3-bit code in mp4_MVtab0 leaves 2 bits after its first, so it must fill 1 << (4 - 2) =
        // 4 entries.
        EXPECT_EQ(ranges.begin()->second,
                  1 << (kMvdRanges[k].resolution - (int(code.code.size()) - 1)))
            << "entries of code " << code.code << " in " << kMvdRanges[k].name;
    }
}

// Every look-ahead after the first bit, probed as the header describes.
TEST(TablesMpeg4, MvdEveryLookahead)
{
    const std::vector<ListRow> rows = zr::test::load_code_list("iso_b12_mvd.tsv");
    for (int v = 0; v < 4096; ++v) {
        // The largest look-aheads hold the shortest codes and go to the coarsest table. 600 gives
        // 600 >> 8 = 2, entry 0 of mp4_MVtab0; 130 gives 130 >> 2 = 32, entry 0 of mp4_MVtab1.
        // Below 4 there is no entry, and the list must have no code there either.
        const Mp4VlcEntry *e = v >= 512   ? &mp4_MVtab0[(v >> 8) - 2]
                               : v >= 128 ? &mp4_MVtab1[(v >> 2) - 32]
                               : v >= 4   ? &mp4_MVtab2[v - 4]
                                          : nullptr;
        const auto begun = zr::test::codes_beginning(rows, after_first_zero(unsigned(v), 12));
        ASSERT_EQ(e != nullptr, !begun.empty()) << "look-ahead " << v;
        if (e == nullptr)
            continue;
        EXPECT_EQ(e->val, begun[0]->fields[0]) << "look-ahead " << v << " val";
        EXPECT_EQ(e->len, int(begun[0]->code.size()) - 1) << "look-ahead " << v << " len";
    }
    EXPECT_EQ(mp4_MVtab2[0].val, 32);
    EXPECT_EQ(mp4_MVtab0[(4095 >> 8) - 2].val, -1);
    EXPECT_EQ(mp4_MVtab0[(4095 >> 8) - 2].len, 2);
}

TEST(TablesMpeg4, MvdTellingRows)
{
    // Each row names a table, an inclusive run of entries and the value and length they share. The
    // figures are written out, so they hold without the code list. Run lengths follow from the
    // code length: 7 bits in the 10-bit table gives 2^3 = 8 entries, 16 to 23.
    const struct {
        int table, first, last;
        Mp4VlcEntry entry;
    } rows[] = {
        {0, 0, 0, {3, 4}},        {0, 2, 3, {2, 3}},    {0, 6, 9, {1, 2}},   {0, 10, 13, {-1, 2}},
        {1, 0, 0, {12, 10}},      {1, 1, 1, {-12, 10}}, {1, 16, 23, {7, 7}}, {1, 80, 95, {-4, 6}},
        {2, 0, 0, {32, 12}},      {2, 3, 3, {-31, 12}}, {2, 4, 5, {30, 11}}, {2, 28, 31, {24, 10}},
        {2, 120, 123, {-13, 10}},
    };
    for (const auto &r : rows) {
        for (int i = r.first; i <= r.last; ++i) {
            const Mp4VlcEntry &e = kMvdRanges[r.table].table[i];
            EXPECT_EQ(e.val, r.entry.val) << kMvdRanges[r.table].name << "[" << i << "].val";
            EXPECT_EQ(e.len, r.entry.len) << kMvdRanges[r.table].name << "[" << i << "].len";
        }
    }
}

}  // namespace
