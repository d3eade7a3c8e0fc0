// SPDX-License-Identifier: BSD-2-Clause
// Compile-time builder of the multi-level index tables and their item tables.
//
// An index table is an array of 32-bit entries divided into sub-tables; a
// sub-table of width w (1..6) is 2^w consecutive entries indexed by the next w
// stream bits. The root starts at entry 0 and is 6 bits wide. An entry is
//   - a pointer, >= 0x10000: child width in bits 16..31, the child's first
//     entry in bits 0..15, counted from the first entry of the sub-table that
//     holds the pointer (so root pointers are absolute);
//   - a value leaf (value tables): (leaf length << 10) | value;
//   - an item leaf (item-indexed tables): the number of the code's record;
//   - 0 where no code begins with the entry's bits.
// The leaf length is the number of the code's bits that lie in the leaf's own
// sub-table. A leaf of length l in a sub-table of width w fills the 2^(w-l)
// entries whose top l index bits are the code's last l bits.
//
// Records are numbered in the lexicographic order of their codes. Sub-tables
// are placed depth-first in pre-order: a sub-table's block, then the whole
// subtree of each of its pointers in increasing entry order. A child's width
// is min(6, longest code below it - its prefix length) unless one prefix is
// given a width of its own (WidthOverride).
#ifndef ZR_TABLES_MULTILEVEL_H
#define ZR_TABLES_MULTILEVEL_H

#include <stddef.h>
#include <stdint.h>

#include "tables/code_list.h"
#include "tables/table_storage.h"

namespace zr::tables {

inline constexpr int kRootWidth = 6;
inline constexpr int kMaxWidth = 6;
inline constexpr uint32_t kPointerMin = 0x10000;
inline constexpr int kLeafLenShift = 10;
inline constexpr uint32_t kValueMask = 0x3FF;

// One code of a list with what it decodes to: the leaf value of a value
// table, or, for an item-indexed table, the caller's tag of the record.
struct Symbol {
    Code code;
    int32_t value;
};

enum class LeafKind { Value, Item };

// The sub-table whose prefix is `prefix` gets width `width` instead of the
// plain one. A zero-length prefix means no override.
struct WidthOverride {
    Code prefix;
    int width;
};

template <size_t Entries, size_t Codes>
struct IndexTable {
    Array<uint32_t, Entries> entries;
    size_t size;         // entries placed; the array is exactly full when == Entries
    size_t empty;        // entries that no code reaches
    int levels;          // most sub-tables that one code passes, root included
    Symbol code[Codes];  // the codes in lexicographic order (= record order)
    int leafLen[Codes];  // leaf length of code[k]
};

namespace detail {

// Builds fail at this call when a table cannot be built as asked.
inline void bad_index_table() {}

// The code's bits left-aligned in 64 bits: comparing these compares codes
// lexicographically, a prefix sorting before the codes it begins.
constexpr uint64_t aligned(const Code &c) { return c.bits << (64 - c.len); }

constexpr bool before(const Symbol &a, const Symbol &b)
{
    uint64_t ka = aligned(a.code), kb = aligned(b.code);
    return ka != kb ? ka < kb : a.code.len < b.code.len;
}

// Whether the first `len` bits of the aligned key `key` equal `prefix`.
constexpr bool has_prefix(uint64_t key, const Code &prefix)
{
    if (prefix.len == 0)
        return true;
    return (key >> (64 - prefix.len)) == prefix.bits;
}

template <size_t N>
constexpr void sort_codes(Symbol (&s)[N])
{
    // Heap sort: O(N log N) steps, which keeps the 1100-code lists cheap.
    auto sift = [&s](size_t root, size_t end) {
        for (;;) {
            size_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && before(s[child], s[child + 1]))
                ++child;
            if (!before(s[root], s[child]))
                return;
            Symbol t = s[root];
            s[root] = s[child];
            s[child] = t;
            root = child;
        }
    };
    for (size_t i = N / 2; i-- > 0;)
        sift(i, N);
    for (size_t end = N; end > 1; --end) {
        Symbol t = s[0];
        s[0] = s[end - 1];
        s[end - 1] = t;
        sift(0, end - 1);
    }
}

template <size_t Entries, size_t Codes>
struct Builder {
    IndexTable<Entries, Codes> &t;
    LeafKind kind;
    WidthOverride wide;

    // Fills the sub-table of width w whose prefix has plen bits and whose
    // codes are code[lo..hi), then places the subtrees of its pointers.
    // Returns the sub-table's first entry.
    constexpr size_t fill(size_t lo, size_t hi, int plen, int w, int depth)
    {
        if (w < 1 || w > kMaxWidth || t.size + (size_t(1) << w) > Entries)
            bad_index_table();
        const size_t start = t.size;
        t.size += size_t(1) << w;
        if (depth > t.levels)
            t.levels = depth;

        struct Child {
            size_t index, lo, hi;
            int width;
        };
        Child child[size_t(1) << kMaxWidth] = {};
        size_t children = 0;
        size_t covered = 0;
        const int end = plen + w;  // code bits consumed once past this sub-table

        for (size_t j = lo; j < hi;) {
            const uint64_t key = aligned(t.code[j].code);
            const size_t index = size_t((key << plen) >> (64 - w));
            const int len = t.code[j].code.len;
            if (len <= end) {
                const int leaf = len - plen;
                uint32_t word = 0;
                if (kind == LeafKind::Value) {
                    if (t.code[j].value < 0 || uint32_t(t.code[j].value) > kValueMask)
                        bad_index_table();
                    word = uint32_t(leaf) << kLeafLenShift | uint32_t(t.code[j].value);
                } else {
                    if (j >= kPointerMin)
                        bad_index_table();
                    word = uint32_t(j);
                }
                const size_t run = size_t(1) << (w - leaf);
                for (size_t r = 0; r < run; ++r)
                    t.entries[start + index + r] = word;
                covered += run;
                t.leafLen[j] = leaf;
                ++j;
                continue;
            }
            // Codes longer than this sub-table that share its index (all of
            // them longer, the set being prefix-free): a child.
            size_t k = j;
            int longest = 0;
            while (k < hi && size_t((aligned(t.code[k].code) << plen) >> (64 - w)) == index) {
                if (t.code[k].code.len > longest)
                    longest = t.code[k].code.len;
                ++k;
            }
            int width = longest - end < kMaxWidth ? longest - end : kMaxWidth;
            if (wide.prefix.len == end && has_prefix(key, wide.prefix))
                width = wide.width;
            child[children++] = Child{index, j, k, width};
            ++covered;
            j = k;
        }
        t.empty += (size_t(1) << w) - covered;

        for (size_t c = 0; c < children; ++c) {
            const size_t at = fill(child[c].lo, child[c].hi, end, child[c].width, depth + 1);
            const size_t distance = at - start;
            if (distance == 0 || distance > 0xFFFF)
                bad_index_table();
            t.entries[start + child[c].index] = uint32_t(child[c].width) << 16 | uint32_t(distance);
        }
        return start;
    }
};

}  // namespace detail

// Builds the index table of `codes` into exactly Entries entries; the build
// fails if the codes are not prefix-free or need more entries. Check `size`
// against Entries for the exact count.
template <size_t Entries, size_t Codes>
constexpr IndexTable<Entries, Codes> build_index_table(const Array<Symbol, Codes> &codes,
                                                       LeafKind kind, WidthOverride wide = {})
{
    IndexTable<Entries, Codes> t{};
    for (size_t k = 0; k < Codes; ++k) {
        if (codes[k].code.len < 1 || codes[k].code.len > kMaxCodeLen)
            detail::bad_index_table();
        t.code[k] = codes[k];
    }
    detail::sort_codes(t.code);
    for (size_t k = 0; k + 1 < Codes; ++k) {
        // Sorted, a code that begins another is followed by one that does.
        if (detail::has_prefix(detail::aligned(t.code[k + 1].code), t.code[k].code))
            detail::bad_index_table();
    }
    detail::Builder<Entries, Codes> b{t, kind, wide};
    b.fill(0, Codes, 0, kRootWidth, 1);
    return t;
}

// The item table of an item-indexed table: record k belongs to code[k], made
// by make(tag, leafLen) from the code's tag and its leaf length.
template <typename Record, size_t Entries, size_t Codes, typename MakeRecord>
constexpr Array<Record, Codes> item_table(const IndexTable<Entries, Codes> &t, MakeRecord make)
{
    Array<Record, Codes> items{};
    for (size_t k = 0; k < Codes; ++k)
        items[k] = make(t.code[k].value, t.leafLen[k]);
    return items;
}

}  // namespace zr::tables

#endif
