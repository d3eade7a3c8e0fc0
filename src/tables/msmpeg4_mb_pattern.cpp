// SPDX-License-Identifier: BSD-2-Clause
// Macroblock-pattern tables of Microsoft MPEG-4 v3: the intra-picture coded
// block pattern and the predicted-picture macroblock code.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/multilevel.h"
#include "tables/table_storage.h"

namespace zr::tables {
namespace {

inline constexpr char kIntraText[] =
#include "codes/msmpeg4v3_mb_intra.tsv.inc"
    ;
inline constexpr char kInterText[] =
#include "codes/msmpeg4v3_mb_inter.tsv.inc"
    ;
inline constexpr auto kIntra = parse_code_list<count_rows(kIntraText)>(kIntraText);
inline constexpr auto kInter = parse_code_list<count_rows(kInterText)>(kInterText);
static_assert(kIntra.size() == 64 && kInter.size() == 128);

// The caller reads the intra pattern's first bit itself: 1 is value 0, and
// the other 63 codes are walked here without their leading 0.
constexpr Array<Symbol, 63> intra_codes()
{
    Array<Symbol, 63> s{};
    size_t n = 0;
    for (const CodeRow &r : kIntra.row) {
        if (r.code.len == 1 && r.code.bits == 1 && r.field[0] == 0)
            continue;
        if (n == 63 || r.code.len < 2 || r.code.bit(0) != 0)
            detail::bad_index_table();
        s[n++] = Symbol{Code{r.code.bits, r.code.len - 1}, r.field[0]};
    }
    return s;
}

constexpr Array<Symbol, 128> inter_codes()
{
    Array<Symbol, 128> s{};
    for (size_t k = 0; k < kInter.size(); ++k)
        s[k] = Symbol{kInter.row[k].code, kInter.row[k].field[0]};
    return s;
}

inline constexpr auto kIntraTable = build_index_table<180>(intra_codes(), LeafKind::Value);
inline constexpr auto kInterTable = build_index_table<580>(inter_codes(), LeafKind::Value);
static_assert(kIntraTable.size == 180 && kIntraTable.empty == 0 && kIntraTable.levels == 2);
static_assert(kInterTable.size == 580 && kInterTable.empty == 0 && kInterTable.levels == 4);

}  // namespace
}  // namespace zr::tables

ZR_DEFINE_TABLE(mp4_cbp_intra_indices, zr::tables::kIntraTable.entries);
ZR_DEFINE_TABLE(mp4_cbp_inter_indices, zr::tables::kInterTable.entries);
