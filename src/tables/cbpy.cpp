// SPDX-License-Identifier: BSD-2-Clause
// ISO/IEC 14496-2 Table B-8, CBPY, indexed by the next 6 bits: {intra
// pattern, code length}. Code 11 (look-aheads 48 to 63) has no entry; no code
// begins with five 0 bits, and those two entries hold {-1, 0}, which
// consumes nothing.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/table_storage.h"
#include "tables/three_range.h"

namespace zr::tables {
namespace {

inline constexpr char kCbpyText[] =
#include "codes/iso_b8_cbpy.tsv.inc"
    ;
inline constexpr auto kCbpy = parse_code_list<count_rows(kCbpyText)>(kCbpyText);

// One range of 6-bit resolution over the look-aheads 0 to 47.
inline constexpr Range kCbpyRange{6, 0, 48};
inline constexpr Mp4VlcEntry kNoCode{-1, 0};

struct CbpyCode {
    constexpr RangeCode operator()(const CodeRow &row) const
    {
        return RangeCode{true, uint32_t(row.code.bits), row.code.len, row.field[0]};
    }
};

}  // namespace
}  // namespace zr::tables

using namespace zr::tables;

ZR_DEFINE_TABLE(mp4_CBPYtab, build_range<48>(kCbpy, kCbpyRange, CbpyCode{}, &kNoCode));
