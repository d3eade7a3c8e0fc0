// SPDX-License-Identifier: BSD-2-Clause
// A decoder's view of the multi-level index tables: the walk of one code with
// the library's bit reader (peek with Mp4Showbits, consume with
// Mp4Flushbits), and a scan of a whole table's tree from its entry format.
#ifndef ZR_TESTS_MULTILEVEL_INDEX_WALK_H
#define ZR_TESTS_MULTILEVEL_INDEX_WALK_H

#include "zrmpeg4base.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zr::test {

// An index table as a decoder sees it. For an item-indexed table,
// item_leaf_len gives the leaf length of record e (nullptr for a value table).
struct IndexView {
    const uint32_t *entries;
    size_t count;
    std::function<int(uint32_t)> item_leaf_len;
    size_t records;  // item-indexed tables: the item table's length

    bool items() const { return static_cast<bool>(item_leaf_len); }
};

template <size_t N>
IndexView value_view(const uint32_t (&t)[N])
{
    return IndexView{t, N, nullptr, 0};
}

template <size_t N, typename Item, size_t M>
IndexView item_view(const uint32_t (&t)[N], const Item (&items)[M])
{
    return IndexView{t, N, [&items](uint32_t e) { return int(items[e].leafLen); }, M};
}

struct WalkResult {
    bool empty = false;  // a value table's empty entry ended the walk
    uint32_t leaf = 0;   // the value, or the record number
    int reads = 0;       // entries read
    int consumed = 0;    // bits consumed (Mp4Bitpos after - before)
    std::string error;   // the walk left the array or met a malformed entry
};

// Decodes one code at the reader's position.
WalkResult walk(const IndexView &t, Mp4BitReader *reader);

// n random bits as '0' and '1'.
std::string random_bits(std::mt19937 &rng, int n);

// A byte buffer of stream bits, most significant bit of each byte first.
class BitStream {
public:
    void put(const std::string &bits);
    void put_random(std::mt19937 &rng, int bits);
    size_t bits() const { return bits_; }
    // The bytes, with zero padding past the end for the reader's look-ahead.
    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Decodes `code` from a stream where it stands after a random number of
// random bits and is followed by random bits; the buffer starts at a random
// alignment.
WalkResult decode_code(const IndexView &t, const std::string &code, std::mt19937 &rng);

// One leaf of a table's tree: the code it spells and its entry word.
struct TreeLeaf {
    std::string code;
    uint32_t word;
    int depth;  // sub-tables passed, its own included
};

// A value table's empty entry: the bit pattern that indexes it and how many
// of its bits the walk has consumed on reaching it.
struct TreeEmpty {
    std::string pattern;
    int consumed;
};

struct TreeScan {
    std::vector<TreeLeaf> leaves;  // depth-first, 0 before 1: lexicographic order
    std::vector<TreeEmpty> empties;
    int levels = 0;
    std::vector<std::string> errors;  // broken invariants
};

// Scans the whole tree from the root, checking that the sub-tables lie inside
// the array, cover it exactly without overlap, and that each leaf fills an
// aligned run of equal words.
TreeScan scan_tree(const IndexView &t);

std::string hex(uint32_t v);

}  // namespace zr::test

#endif
