// SPDX-License-Identifier: BSD-2-Clause
// Motion-vector difference tables of Microsoft MPEG-4 v3: two code lists of
// 1099 (x, y) pairs and an escape, each an index table whose leaves number
// the records of its item table.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/multilevel.h"
#include "tables/table_storage.h"

namespace zr::tables {
namespace {

inline constexpr char kMv0Text[] =
#include "codes/msmpeg4v3_mv0.tsv.inc"
    ;
inline constexpr char kMv1Text[] =
#include "codes/msmpeg4v3_mv1.tsv.inc"
    ;

inline constexpr int kCodes = 1100;
inline constexpr int16_t kEscapeComponent = -128;

using MvList = CodeList<kCodes>;
inline constexpr MvList kMv0 = parse_code_list<count_rows(kMv0Text)>(kMv0Text);
inline constexpr MvList kMv1 = parse_code_list<count_rows(kMv1Text)>(kMv1Text);

// Codes tagged with their row in the list.
constexpr Array<Symbol, kCodes> mv_codes(const MvList &list)
{
    Array<Symbol, kCodes> s{};
    int escapes = 0;
    for (int k = 0; k < kCodes; ++k) {
        s[k] = Symbol{list.row[k].code, k};
        escapes += list.row[k].escape;
    }
    if (escapes != 1)
        detail::bad_index_table();
    return s;
}

template <size_t Entries>
constexpr Array<Mp4MvItem, kCodes> mv_items(const IndexTable<Entries, kCodes> &t,
                                            const MvList &list)
{
    return item_table<Mp4MvItem>(t, [&list](int32_t row, int leafLen) {
        const CodeRow &r = list.row[row];
        if (r.escape)
            return Mp4MvItem{kEscapeComponent, kEscapeComponent, int16_t(leafLen)};
        return Mp4MvItem{int16_t(r.field[0]), int16_t(r.field[1]), int16_t(leafLen)};
    });
}

inline constexpr auto kMv0Table = build_index_table<1840>(mv_codes(kMv0), LeafKind::Item);
inline constexpr auto kMv1Table = build_index_table<2280>(mv_codes(kMv1), LeafKind::Item);
static_assert(kMv0Table.size == 1840 && kMv0Table.empty == 0 && kMv0Table.levels == 3);
static_assert(kMv1Table.size == 2280 && kMv1Table.empty == 0 && kMv1Table.levels == 3);

}  // namespace
}  // namespace zr::tables

ZR_DEFINE_TABLE(mp4_mv_tree0_indices, zr::tables::kMv0Table.entries);
ZR_DEFINE_TABLE(mp4_mv_tree0_items, zr::tables::mv_items(zr::tables::kMv0Table, zr::tables::kMv0));
ZR_DEFINE_TABLE(mp4_mv_tree1_indices, zr::tables::kMv1Table.entries);
ZR_DEFINE_TABLE(mp4_mv_tree1_items, zr::tables::mv_items(zr::tables::kMv1Table, zr::tables::kMv1));
