// SPDX-License-Identifier: BSD-2-Clause
// The three-range VLC table form and the one rule that builds it.
//
// A three-range family decodes a code from a 12-bit look-ahead with a single
// probe. The look-aheads are split by their leading 0 bits into three spans;
// each span has its own array, indexed by the look-ahead's first R bits (the
// range's resolution) minus a bias B, so that index 0 is the first R-bit
// prefix of the span. Each entry is {value, length} of the one code that the
// R-bit prefix begins with; a code of L <= R bits therefore fills the
// 2^(R - L) consecutive entries from index c * 2^(R - L) - B.
//
// The same rule builds the coefficient families (12-bit codes, sign bit not
// included) and the motion-vector-difference tables (the code after its
// first bit, sign included); only the ranges and the value of a code differ.
#ifndef ZR_TABLES_THREE_RANGE_H
#define ZR_TABLES_THREE_RANGE_H

#include "tables/code_list.h"
#include "tables/table_storage.h"
#include "zrmpeg4base.h"

#include <stddef.h>
#include <stdint.h>

namespace zr::tables {

inline constexpr int kLookaheadBits = 12;

// One range: the R-bit prefixes bias .. bias + entries - 1.
struct Range {
    int resolution;
    int bias;
    int entries;

    // The look-aheads that fall in this range: first .. last, inclusive.
    constexpr uint32_t first_lookahead() const
    {
        return uint32_t(bias) << (kLookaheadBits - resolution);
    }
    constexpr uint32_t last_lookahead() const
    {
        return (uint32_t(bias + entries) << (kLookaheadBits - resolution)) - 1;
    }
};

// A code as a range table sees it: bits right-aligned, first bit first.
struct RangeCode {
    bool present;  // false: the row has no entry in any range table
    uint32_t bits;
    int len;
    int32_t val;
};

namespace detail {

// Builds fail at this call when a code does not fit its range or when
// an entry would belong to no code or to two.
inline void range_table_fault() {}

}  // namespace detail

// The range table of `range` for the codes of `list`, as `to_code` maps each
// row. Codes whose look-aheads lie outside the range belong to another range
// and are skipped. Every entry must belong to exactly one code unless a
// `filler` is given, which then stands in the entries that no code covers.
template <size_t N, size_t M, typename ToCode>
constexpr Array<Mp4VlcEntry, N> build_range(const CodeList<M> &list, Range range, ToCode to_code,
                                            const Mp4VlcEntry *filler = nullptr)
{
    if (range.entries != int(N) || range.resolution > kLookaheadBits)
        detail::range_table_fault();
    Array<Mp4VlcEntry, N> table{};
    bool filled[N] = {};
    for (size_t r = 0; r < M; ++r) {
        const RangeCode code = to_code(list.row[r]);
        if (!code.present)
            continue;
        if (code.len < 1 || code.len > kLookaheadBits)
            detail::range_table_fault();
        const uint32_t lookahead = code.bits << (kLookaheadBits - code.len);
        if (lookahead < range.first_lookahead() || lookahead > range.last_lookahead())
            continue;
        if (code.len > range.resolution)
            detail::range_table_fault();
        const int spread = range.resolution - code.len;
        const uint32_t first = (code.bits << spread) - uint32_t(range.bias);
        for (uint32_t i = first; i < first + (uint32_t(1) << spread); ++i) {
            if (i >= N || filled[i])
                detail::range_table_fault();
            filled[i] = true;
            table[i] = Mp4VlcEntry{code.val, code.len};
        }
    }
    for (size_t i = 0; i < N; ++i) {
        if (filled[i])
            continue;
        if (filler == nullptr)
            detail::range_table_fault();
        table[i] = *filler;
    }
    return table;
}

// The three ranges of the coefficient families: codes with 0 to 2, 3 or 4,
// and 5 to 8 leading 0 bits.
inline constexpr Range kCoefRange1{7, 16, 112};
inline constexpr Range kCoefRange2{10, 32, 96};
inline constexpr Range kCoefRange3{12, 8, 120};

// The value of the escape code 0000011 in every coefficient family; no event
// packs to it, its level field being above every level of the tables.
inline constexpr int32_t kCoefEscapeValue = 7167;

// The probe of a coefficient family: the entry that a 12-bit look-ahead
// selects, by the ranges that built the tables (512.., 128.., 8..), or null
// for a look-ahead that begins no code (below 8, negative, or wider than 12
// bits).
template <typename Entry>
constexpr Entry *probe_coefficient(Entry *range1, Entry *range2, Entry *range3, int32_t lookahead)
{
    const auto index = [lookahead](Range r) {
        return (lookahead >> (kLookaheadBits - r.resolution)) - r.bias;
    };
    if (lookahead < 0 || lookahead >= (1 << kLookaheadBits))
        return nullptr;
    if (uint32_t(lookahead) >= kCoefRange1.first_lookahead())
        return &range1[index(kCoefRange1)];
    if (uint32_t(lookahead) >= kCoefRange2.first_lookahead())
        return &range2[index(kCoefRange2)];
    if (uint32_t(lookahead) >= kCoefRange3.first_lookahead())
        return &range3[index(kCoefRange3)];
    return nullptr;
}
static_assert(kCoefRange1.last_lookahead() == (1u << kLookaheadBits) - 1 &&
                  kCoefRange2.last_lookahead() + 1 == kCoefRange1.first_lookahead() &&
                  kCoefRange3.last_lookahead() + 1 == kCoefRange2.first_lookahead(),
              "the coefficient ranges cover the look-aheads 8..4095 without a gap");

// The three ranges of the motion-vector differences, after the first bit:
// 0 to 2, 3 or 4, and 5 to 9 leading 0 bits.
inline constexpr Range kMvdRange0{4, 2, 14};
inline constexpr Range kMvdRange1{10, 32, 96};
inline constexpr Range kMvdRange2{12, 4, 124};

}  // namespace zr::tables

#endif
