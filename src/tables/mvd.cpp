// SPDX-License-Identifier: BSD-2-Clause
// ISO/IEC 14496-2 Table B-12, motion vector difference, as a three-range
// family over the code after its first bit. The one-bit code 1 (a zero
// difference) is read by the caller and has no entry; every other code
// begins with 0, which is dropped, and keeps its sign bit: {motion code,
// length after the first bit}.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/table_storage.h"
#include "tables/three_range.h"

namespace zr::tables {
namespace {

inline constexpr char kMvdText[] =
#include "codes/iso_b12_mvd.tsv.inc"
    ;
inline constexpr auto kMvd = parse_code_list<count_rows(kMvdText)>(kMvdText);

struct AfterFirstBit {
    constexpr RangeCode operator()(const CodeRow &row) const
    {
        const Code &code = row.code;
        if (code.bit(0) != 0)
            return RangeCode{false, 0, 0, 0};
        const int len = code.len - 1;
        return RangeCode{true, uint32_t(code.bits & ((uint64_t(1) << len) - 1)), len, row.field[0]};
    }
};

template <typename A>
constexpr StorageOf<A> mvd_table(Range range)
{
    return build_range<StorageOf<A>::size()>(kMvd, range, AfterFirstBit{});
}

}  // namespace
}  // namespace zr::tables

using namespace zr::tables;

ZR_DEFINE_TABLE(mp4_MVtab0, mvd_table<decltype(mp4_MVtab0)>(kMvdRange0));
ZR_DEFINE_TABLE(mp4_MVtab1, mvd_table<decltype(mp4_MVtab1)>(kMvdRange1));
ZR_DEFINE_TABLE(mp4_MVtab2, mvd_table<decltype(mp4_MVtab2)>(kMvdRange2));
