// SPDX-License-Identifier: BSD-2-Clause
// The ten value tables (macroblock patterns and DC differentials) against
// their code lists.
#include "code_lists.h"
#include "index_walk.h"
#include "mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <type_traits>

namespace zr::test {
namespace {

// One row per table under test: the array itself, the shape its tree of sub-tables should have,
// and the code list it should spell. The tests loop over the rows or pick one by name, scan the
// tree through the view for leaves and empty entries, and decode listed codes through that same
// view. The numbers are fixed expectations, not derived from the arrays, so a change to a table or
// its list has to be matched here.
struct ValueTable {
    const char *name;
    IndexView view;
    size_t bytes;
    bool writable;
    // Table reads needed by the deepest code. At 6 bits a step, a 24-bit code takes 4 reads and a
    // 32-bit code takes 6.
    int levels;
    // Empty entries, not the magnitudes they cover. In mp4_dc_lum0_indices the 24-bit escape fills
    // four steps, then the 8 magnitude bits split 6 + 2. The first valid magnitude, 119, is 011101
    // 11, so indices 0 to 28 are empty at the fifth step and 3 more at the sixth: 32 entries
    // covering 29 * 4 + 3 = 119 magnitudes.
    size_t empties;
    // In the escape-extended tables the longest code is the escape plus 8 magnitude bits, for
    // example 24 + 8 = 32 for mp4_dc_lum0_indices.
    int min_len, max_len;
    // Held as a function so that a list is built when a test asks for it, not when the rows are
    // set up.
    std::function<std::vector<ValueCode>()> codes;
};

// Fills the first four fields of a row. The argument has to be the array itself: sizeof on a
// pointer would give the pointer's size, and the constness is taken from the element type.
#define ZR_VALUE_TABLE(t)                                                                          \
#t, value_view(t), sizeof(t), !std::is_const_v < std::remove_extent_t < decltype(t)>>

const std::vector<ValueTable> &value_tables()
{
    // Built on the first call and kept until the program ends, so the references handed out here
    // and by table() stay valid.
    static const std::vector<ValueTable> tables = {
        {ZR_VALUE_TABLE(mp4_cbp_intra_indices), 2, 0, 3, 12, mb_intra_codes},
        {ZR_VALUE_TABLE(mp4_cbp_inter_indices), 4, 0, 2, 21, mb_inter_codes},
        {ZR_VALUE_TABLE(mp4_mp4_wmv2_table0_dc_luma), 4, 0, 1, 24,
         [] { return dc_plain_codes("msmpeg4v3_dc_luma0.tsv"); }},
        {ZR_VALUE_TABLE(wmv2_table0_dc_chroma), 4, 0, 2, 23,
         [] { return dc_plain_codes("msmpeg4v3_dc_chroma0.tsv"); }},
        {ZR_VALUE_TABLE(wmv2_table1_dc_luma), 5, 0, 2, 26,
         [] { return dc_plain_codes("msmpeg4v3_dc_luma1.tsv"); }},
        {ZR_VALUE_TABLE(wmv2_table1_dc_chroma), 5, 0, 2, 25,
         [] { return dc_plain_codes("msmpeg4v3_dc_chroma1.tsv"); }},
        {ZR_VALUE_TABLE(mp4_dc_lum0_indices), 6, 32, 1, 32,
         [] { return dc_escaped_codes("msmpeg4v3_dc_luma0.tsv"); }},
        {ZR_VALUE_TABLE(mp4_dc_chrom0_indices), 6, 60, 2, 31,
         [] { return dc_escaped_codes("msmpeg4v3_dc_chroma0.tsv"); }},
        {ZR_VALUE_TABLE(mp4_dc_lum1_indices), 6, 14, 2, 34,
         [] { return dc_escaped_codes("msmpeg4v3_dc_luma1.tsv"); }},
        {ZR_VALUE_TABLE(mp4_dc_chrom1_indices), 6, 21, 2, 33,
         [] { return dc_escaped_codes("msmpeg4v3_dc_chroma1.tsv"); }},
    };
    return tables;
}

// Looks a row up by its stringized array name. A misspelt name throws, which ends the calling test
// as a failure instead of letting it run on the wrong table.
const ValueTable &table(const std::string &name)
{
    for (const ValueTable &t : value_tables()) {
        if (name == t.name)
            return t;
    }
    throw std::runtime_error("no table " + name);
}

TEST(MultilevelValueTables, SizesAndWritability)
{
    struct Expected {
        const char *name;
        size_t entries;
        bool writable;
    };
    const Expected expected[] = {
        {"mp4_cbp_intra_indices", 180, false},      {"mp4_cbp_inter_indices", 580, false},
        {"mp4_mp4_wmv2_table0_dc_luma", 394, true}, {"wmv2_table0_dc_chroma", 376, true},
        {"wmv2_table1_dc_luma", 422, true},         {"wmv2_table1_dc_chroma", 470, true},
        {"mp4_dc_lum0_indices", 598, false},        {"mp4_dc_chrom0_indices", 674, false},
        {"mp4_dc_lum1_indices", 626, false},        {"mp4_dc_chrom1_indices", 614, false},
    };
    for (const Expected &e : expected) {
        const ValueTable &t = table(e.name);
        EXPECT_EQ(t.view.count, e.entries) << e.name << ": entries";
        // Entries are 32-bit words, so 180 entries must occupy 720 bytes. This ties the count in
        // the view to the size of the real array.
        EXPECT_EQ(t.bytes, e.entries * 4) << e.name << ": bytes";
        EXPECT_EQ(t.writable, e.writable) << e.name << ": writable";
        // The declared constness is compared with how the memory is really mapped. An empty
        // optional equals neither true nor false, so a mapping that could not be determined also
        // fails.
        EXPECT_EQ(mapped_writable(t.view.entries), std::optional<bool>(e.writable))
            << e.name << ": writable mapping";
    }
}

// The tree read from the entry format spells exactly the code list: every
// code with its value, nothing else, and empty entries only where the
// escape-extended tables have them.
TEST(MultilevelValueTables, TreeSpellsExactlyTheCodeList)
{
    for (const ValueTable &t : value_tables()) {
        SCOPED_TRACE(t.name);
        const TreeScan scan = scan_tree(t.view);
        for (const std::string &e : scan.errors)
            ADD_FAILURE() << e;
        EXPECT_EQ(scan.levels, t.levels) << "levels";
        EXPECT_EQ(scan.empties.size(), t.empties) << "empty entries";

        std::map<std::string, int> expected;
        // Starts above any real code length. An empty list would leave 99 and 0 here and fail both
        // length checks below.
        int min_len = 99, max_len = 0;
        for (const ValueCode &c : t.codes()) {
            // emplace does not overwrite, so a false second means the list holds the same code
            // twice.
            EXPECT_TRUE(expected.emplace(c.code, c.value).second) << "duplicate code " << c.code;
            min_len = std::min(min_len, int(c.code.size()));
            max_len = std::max(max_len, int(c.code.size()));
        }
        EXPECT_EQ(min_len, t.min_len) << "shortest code of the list";
        EXPECT_EQ(max_len, t.max_len) << "longest code of the list";

        std::map<std::string, int> found;
        for (const TreeLeaf &l : scan.leaves) {
            // The low 10 bits of a leaf word are its value and the bits above them its length. A
            // failed emplace here means two leaves spell the same code.
            EXPECT_TRUE(found.emplace(l.code, int(l.word & 0x3FF)).second) << "code " << l.code;
            EXPECT_LE(l.word & 0x3FF, 255u) << "code " << l.code;
        }
        // The comparison runs both ways: this loop finds codes that are missing or carry a wrong
        // value, the next one finds leaves that the list does not have.
        for (const auto &[code, value] : expected) {
            auto it = found.find(code);
            if (it == found.end())
                ADD_FAILURE() << "code " << code << " (value " << value << ") has no leaf";
            else
                EXPECT_EQ(it->second, value) << "value of code " << code;
        }
        for (const auto &[code, value] : found) {
            if (!expected.count(code))
                ADD_FAILURE() << "leaf " << code << " -> " << value << " is not in the list";
        }
    }
}

// Every code, read through the bit reader after random bits and followed by
// random bits, decodes to its value, consumes exactly its bits and takes no
// more reads than the table's levels; the deepest code takes all of them.
TEST(MultilevelValueTables, EveryCodeDecodesThroughTheReader)
{
    // The fixed seed makes a failure repeatable. The generator is shared by all tables, so adding
    // or reordering rows changes the random bits that later tables see.
    std::mt19937 rng(20261222);
    for (const ValueTable &t : value_tables()) {
        SCOPED_TRACE(t.name);
        int most_reads = 0;
        for (const ValueCode &c : t.codes()) {
            const WalkResult r = decode_code(t.view, c.code, rng);
            ASSERT_EQ(r.error, "") << "code " << c.code;
            EXPECT_FALSE(r.empty) << "code " << c.code << " reached an empty entry";
            EXPECT_EQ(r.leaf, uint32_t(c.value)) << "value of code " << c.code;
            EXPECT_EQ(r.consumed, int(c.code.size())) << "bits consumed by code " << c.code;
            EXPECT_LE(r.reads, t.levels) << "reads for code " << c.code;
            // The limit above would also hold if the expected level count were too large.
            // Requiring the maximum to equal it makes the number exact.
            most_reads = std::max(most_reads, r.reads);
        }
        EXPECT_EQ(most_reads, t.levels) << "reads of the deepest code";
    }
}

// A stream of many random codes back to back decodes code after code.
TEST(MultilevelValueTables, CodeSequenceDecodesInOneStream)
{
    std::mt19937 rng(7);
    for (const ValueTable &t : value_tables()) {
        SCOPED_TRACE(t.name);
        const std::vector<ValueCode> codes = t.codes();
        std::vector<size_t> pick(2000);
        BitStream s;
        for (size_t &p : pick) {
            // Picks by index, so short and long codes are about equally likely and the many-level
            // paths are exercised as often as the one-read ones.
            p = rng() % codes.size();
            s.put(codes[p].code);
        }
        // The reader is given pointers into this vector, so it has to outlive the loop below and
        // must not be resized. The last argument is the address of the final byte, not one past
        // it.
        const std::vector<uint8_t> bytes = s.bytes();
        Mp4BitReader reader;
        Mp4Initbits(&reader, bytes.data(), uint32_t(bytes.size()), bytes.data(),
                    bytes.data() + bytes.size() - 1);
        for (size_t k = 0; k < pick.size(); ++k) {
            const ValueCode &c = codes[pick[k]];
            // Taken before the walk moves the reader, so that a failure message gives the bit
            // where the code starts.
            const int32_t at = Mp4Bitpos(&reader);
            const WalkResult r = walk(t.view, &reader);
            ASSERT_EQ(r.error, "") << "code " << k << " (" << c.code << ") at bit " << at;
            // Fatal checks, because a wrong code length shifts the start of each later code and
            // would only produce a run of follow-on failures.
            ASSERT_EQ(r.leaf, uint32_t(c.value))
                << "code " << k << " (" << c.code << ") at bit " << at;
            ASSERT_EQ(r.consumed, int(c.code.size())) << "code " << k << " at bit " << at;
        }
    }
}

TEST(MultilevelValueTables, TellingRows)
{
    struct Row {
        const char *table;
        const char *code;
        int value;
        int reads;  // 0: not checked
    };
    // Hand-picked codes, independent of the list files. The 21-bit code for 101 needs four steps
    // of at most 6 bits; 1000000 is one bit too long for the first step and takes two. In the
    // escape rows the last 8 bits are the value itself: 01110111 is 119 and 11111111 is 255.
    const Row rows[] = {
        {"mp4_cbp_intra_indices", "110", 60, 1},
        {"mp4_cbp_intra_indices", "0010", 12, 1},
        {"mp4_cbp_intra_indices", "0011", 20, 1},
        {"mp4_cbp_intra_indices", "0101", 3, 1},
        {"mp4_cbp_intra_indices", "0110", 4, 1},
        {"mp4_cbp_intra_indices", "1001", 2, 1},
        {"mp4_cbp_intra_indices", "10111", 1, 1},
        {"mp4_cbp_intra_indices", "00010", 8, 1},
        {"mp4_cbp_intra_indices", "00001", 16, 1},
        {"mp4_cbp_intra_indices", "10101", 32, 1},
        {"mp4_cbp_intra_indices", "011100010010", 29, 2},
        {"mp4_cbp_intra_indices", "011100010011", 37, 2},
        {"mp4_cbp_inter_indices", "01", 0, 1},
        {"mp4_cbp_inter_indices", "110", 8, 1},
        {"mp4_cbp_inter_indices", "111", 4, 1},
        {"mp4_cbp_inter_indices", "0001", 32, 1},
        {"mp4_cbp_inter_indices", "0011", 16, 1},
        {"mp4_cbp_inter_indices", "1011", 20, 1},
        {"mp4_cbp_inter_indices", "1000000", 64, 2},
        {"mp4_cbp_inter_indices", "0000001110", 63, 2},
        {"mp4_cbp_inter_indices", "100101101010", 127, 2},
        {"mp4_cbp_inter_indices", "100101101001101010101", 101, 4},
        {"mp4_cbp_inter_indices", "100101101001101010100", 121, 4},
        {"mp4_mp4_wmv2_table0_dc_luma", "1", 0, 1},
        {"mp4_mp4_wmv2_table0_dc_luma", "01", 1, 1},
        {"mp4_mp4_wmv2_table0_dc_luma", "0001", 2, 1},
        {"mp4_mp4_wmv2_table0_dc_luma", "00001", 3, 1},
        {"mp4_mp4_wmv2_table0_dc_luma", "00101", 4, 1},
        {"mp4_mp4_wmv2_table0_dc_luma", "000001100000011110001111", 119, 4},
        {"wmv2_table0_dc_chroma", "00", 0, 1},
        {"wmv2_table0_dc_chroma", "01", 1, 1},
        {"wmv2_table0_dc_chroma", "101", 2, 1},
        {"wmv2_table0_dc_chroma", "1001", 3, 1},
        {"wmv2_table0_dc_chroma", "1101", 4, 1},
        {"wmv2_table0_dc_chroma", "11000001000100010001111", 119, 0},
        {"wmv2_table1_dc_luma", "10", 0, 1},
        {"wmv2_table1_dc_luma", "11", 1, 1},
        {"wmv2_table1_dc_luma", "011", 2, 1},
        {"wmv2_table1_dc_luma", "0010", 3, 1},
        {"wmv2_table1_dc_luma", "0101", 4, 1},
        {"wmv2_table1_dc_luma", "00000111100110100101100111", 119, 0},
        {"wmv2_table1_dc_chroma", "00", 0, 1},
        {"wmv2_table1_dc_chroma", "01", 1, 1},
        {"wmv2_table1_dc_chroma", "100", 2, 1},
        {"wmv2_table1_dc_chroma", "111", 3, 1},
        {"wmv2_table1_dc_chroma", "1011", 4, 1},
        {"wmv2_table1_dc_chroma", "1100011110110010010001111", 119, 0},
        {"wmv2_table1_dc_chroma", "1100011110110010010000000", 104, 5},
        {"wmv2_table1_dc_chroma", "1100011110110010010000001", 105, 5},
        {"mp4_dc_lum0_indices", "1", 0, 1},
        {"mp4_dc_lum0_indices", "001000", 6, 1},
        {"mp4_dc_lum0_indices",
         "000001100000011110001111"
         "01110111",
         119, 0},
        {"mp4_dc_lum0_indices",
         "000001100000011110001111"
         "11111111",
         255, 0},
        {"mp4_dc_lum1_indices",
         "00000111100110100101100111"
         "11111111",
         255, 6},
        {"mp4_dc_chrom1_indices", "1100011110110010010000000", 104, 0},
        {"mp4_dc_chrom1_indices", "1100011110110010010000001", 105, 0},
    };
    std::mt19937 rng(3);
    for (const Row &row : rows) {
        const WalkResult r = decode_code(table(row.table).view, row.code, rng);
        const std::string what = std::string(row.table) + " code " + row.code;
        EXPECT_EQ(r.error, "") << what;
        EXPECT_FALSE(r.empty) << what;
        EXPECT_EQ(r.leaf, uint32_t(row.value)) << what << ": value";
        EXPECT_EQ(r.consumed, int(std::string(row.code).size())) << what << ": bits consumed";
        if (row.reads != 0) {
            EXPECT_EQ(r.reads, row.reads) << what << ": reads";
        }
    }
}

TEST(MultilevelValueTables, WorkedExampleEntriesOfDcLum0)
{
    // A code shorter than the 6-bit index is repeated for each value of the bits after it. Code 1
    // fills entries 32 to 63 with 0x400, length 1 and value 0; code 01 fills 16 to 31 with 0x801,
    // length 2 and value 1.
    for (int i = 32; i < 64; ++i)
        EXPECT_EQ(mp4_dc_lum0_indices[i], 0x400u) << "entry " << i;
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(mp4_dc_lum0_indices[i], 0x801u) << "entry " << i;
    // Index 8 is 001000, a full 6-bit code: 6 << 10 | 6 is 0x1806.
    EXPECT_EQ(mp4_dc_lum0_indices[8], 0x1806u);
    // A word of 0x10000 or more is a pointer: the high half is the width of the next sub-table,
    // here 6 bits, and the low half its distance, here 0x88 entries. Index 1 is 000001, the first
    // six bits of the escape.
    EXPECT_EQ(mp4_dc_lum0_indices[1], 0x60088u);
}

// In the 120-code lists the escape and value 118 differ only in the last bit.
TEST(MultilevelValueTables, EscapeAndValue118DifferInTheLastBit)
{
    for (const char *file : {"msmpeg4v3_dc_luma0.tsv", "msmpeg4v3_dc_chroma0.tsv",
                             "msmpeg4v3_dc_luma1.tsv", "msmpeg4v3_dc_chroma1.tsv"}) {
        std::string escape, v118;
        for (const ValueCode &c : dc_plain_codes(file)) {
            // In the plain lists the escape is stored as value 119, one past the largest magnitude
            // with a code of its own.
            if (c.value == 119)
                escape = c.code;
            if (c.value == 118)
                v118 = c.code;
        }
        // Has to stop the test here, since back() and size() - 1 below need a non-empty string.
        ASSERT_FALSE(escape.empty()) << file;
        EXPECT_EQ(escape.back(), '1') << file;
        EXPECT_EQ(v118, escape.substr(0, escape.size() - 1) + "0") << file;
    }
}

// The escape followed by a magnitude below 119 is no code of an
// escape-extended table: the walk ends at an empty entry, leaf length 0,
// having consumed only the sub-tables passed before it. The escape followed
// by 119 or more decodes in the same walk.
TEST(MultilevelValueTables, EscapeBelow119EndsAtAnEmptyEntry)
{
    const std::pair<const char *, const char *> tables[] = {
        {"mp4_dc_lum0_indices", "msmpeg4v3_dc_luma0.tsv"},
        {"mp4_dc_chrom0_indices", "msmpeg4v3_dc_chroma0.tsv"},
        {"mp4_dc_lum1_indices", "msmpeg4v3_dc_luma1.tsv"},
        {"mp4_dc_chrom1_indices", "msmpeg4v3_dc_chroma1.tsv"},
    };
    std::mt19937 rng(11);
    for (const auto &[name, file] : tables) {
        SCOPED_TRACE(name);
        const ValueTable &t = table(name);
        const std::string escape = dc_escape_code(file);
        const TreeScan scan = scan_tree(t.view);
        // An empty pattern shorter than the escape also fails this comparison, so no empty entry
        // can sit on the path of an ordinary code.
        for (const TreeEmpty &e : scan.empties)
            EXPECT_EQ(e.pattern.compare(0, escape.size(), escape), 0)
                << "empty entry at " << e.pattern << " does not follow the escape";
        for (int v = 0; v < 119; ++v) {
            std::string code = escape;
            // Appends the magnitude as 8 bits, highest first: 5 becomes 00000101.
            for (int b = 7; b >= 0; --b)
                code += char('0' + ((v >> b) & 1));
            const WalkResult r = decode_code(t.view, code, rng);
            ASSERT_EQ(r.error, "") << "magnitude " << v;
            EXPECT_TRUE(r.empty) << "escape + " << v << " decoded to " << r.leaf;
            // Finds the empty entry whose pattern begins this code. If none does, -1 remains and
            // the check below fails. In mp4_dc_lum0_indices magnitudes up to 115 stop after 24
            // bits, while 116 to 118 pass one more sub-table and stop after 30.
            int consumed = -1;
            for (const TreeEmpty &e : scan.empties) {
                if (code.compare(0, e.pattern.size(), e.pattern) == 0)
                    consumed = e.consumed;
            }
            EXPECT_EQ(r.consumed, consumed) << "bits consumed for escape + " << v;
        }
    }
}

// Tables without empty entries decode every bit pattern: any bits begin with
// a code of the list, the one decoded.
TEST(MultilevelValueTables, CompleteTablesDecodeAnyBits)
{
    std::mt19937 rng(5);
    for (const ValueTable &t : value_tables()) {
        if (t.empties != 0)
            continue;
        SCOPED_TRACE(t.name);
        std::map<std::string, int> codes;
        for (const ValueCode &c : t.codes())
            codes[c.code] = c.value;
        for (int k = 0; k < 2000; ++k) {
            // 32 bits are enough to hold a whole code, as the longest in a table without empty
            // entries has 26.
            const std::string bits = random_bits(rng, 32);
            const WalkResult r = decode_code(t.view, bits, rng);
            ASSERT_EQ(r.error, "") << bits;
            ASSERT_FALSE(r.empty) << bits;
            // The bits consumed must themselves be a listed code, which checks length and value
            // together without knowing beforehand which code the random bits begin with.
            const auto it = codes.find(bits.substr(0, size_t(r.consumed)));
            ASSERT_TRUE(it != codes.end()) << bits << " consumed " << r.consumed << " bits";
            EXPECT_EQ(r.leaf, uint32_t(it->second)) << bits;
        }
    }
}

// Index of the sub-table reached by `prefix` (consumed whole by pointers),
// with its width; {0, 0} if the prefix ends elsewhere.
std::pair<size_t, int> sub_table_at(const IndexView &t, const std::string &prefix)
{
    size_t start = 0;
    // The first sub-table is indexed by 6 bits; each later width comes from the pointer that leads
    // to it. An empty prefix therefore gives {0, 6}, and a width of 0 marks failure.
    int w = 6;
    size_t pos = 0;
    while (pos < prefix.size()) {
        if (pos + size_t(w) > prefix.size())
            return {0, 0};
        const size_t i = std::stoul(prefix.substr(pos, size_t(w)), nullptr, 2);
        const uint32_t e = t.entries[start + i];
        if (e < 0x10000)
            return {0, 0};
        // The position has to advance by the old width before w is replaced. Offsets count from
        // the start of the current sub-table, not of the whole array, so they add up.
        pos += size_t(w);
        start += e & 0xFFFF;
        w = int(e >> 16);
    }
    return {start, w};
}

// The one irregular sub-table: under 110001111011001001 the first child of
// wmv2_table1_dc_chroma is 6 bits wide, its two 1-bit leaves repeated 32
// times; the escape-extended table keeps the plain 1-bit child.
TEST(MultilevelValueTables, WideChildOfTable1Chroma)
{
    // 18 bits, three steps of 6: 110001, 111011, 001001.
    const std::string prefix = "110001111011001001";
    const auto [parent, parent_width] = sub_table_at(table("wmv2_table1_dc_chroma").view, prefix);
    ASSERT_EQ(parent_width, 6);
    // Entry 0 of the parent is the one reached by the further bits 000000.
    const uint32_t pointer = wmv2_table1_dc_chroma[parent];
    ASSERT_EQ(pointer >> 16, 6u) << hex(pointer);
    const size_t child = parent + (pointer & 0xFFFF);
    // Checked before the loop reads the 64 entries of a 6-bit child.
    ASSERT_LE(child + 64, std::size(wmv2_table1_dc_chroma));
    // Only the top bit of the 6-bit index selects the leaf, and both leaves have length 1. The
    // codes stay 18 + 6 + 1 = 25 bits long, as in the plain 1-bit child.
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(wmv2_table1_dc_chroma[child + i], i < 32 ? 0x400u | 104 : 0x400u | 105)
            << "child entry " << i;

    const auto [plain, plain_width] =
        sub_table_at(table("mp4_dc_chrom1_indices").view, prefix + "000000");
    ASSERT_EQ(plain_width, 1);
    EXPECT_EQ(mp4_dc_chrom1_indices[plain], 0x400u | 104);
    EXPECT_EQ(mp4_dc_chrom1_indices[plain + 1], 0x400u | 105);
}

}  // namespace
}  // namespace zr::test
