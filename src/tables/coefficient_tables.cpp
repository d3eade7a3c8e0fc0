// SPDX-License-Identifier: BSD-2-Clause
// The three-range coefficient tables: ISO/IEC 14496-2 Tables B-17 (inter)
// and B-16 (intra) and ITU-T H.263 Table I.2 (advanced intra), each built
// from its code list.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/table_storage.h"
#include "tables/three_range.h"

namespace zr::tables {
namespace {

inline constexpr char kB17Text[] =
#include "codes/iso_b17_inter_tcoef.tsv.inc"
    ;
inline constexpr char kB16Text[] =
#include "codes/iso_b16_intra_tcoef.tsv.inc"
    ;
inline constexpr char kI2Text[] =
#include "codes/h263_i2_advanced_intra_tcoef.tsv.inc"
    ;

// The row count is a template argument, so the text is scanned once to count rows and again to
// parse them; both passes must read the same text, since the parser rejects a count that differs.
inline constexpr auto kB17 = parse_code_list<count_rows(kB17Text)>(kB17Text);
inline constexpr auto kB16 = parse_code_list<count_rows(kB16Text)>(kB16Text);
inline constexpr auto kI2 = parse_code_list<count_rows(kI2Text)>(kI2Text);

// val = 4096 * last + (run << run_shift) + level; the fields are
// last, run, level.
template <int RunShift>
struct PackEvent {
    // For last 1, run 2, level 3 the value is 4096 + 32 + 3 = 4131 with InterPacking and 4096 +
    // 128 + 3 = 4227 with IntraPacking.
    constexpr RangeCode operator()(const CodeRow &row) const
    {
        const Code &code = row.code;
        // This test must come first: the column holding the word "escape" parses as 0, and a level
        // of 0 would fail the check below.
        if (row.escape)
            return RangeCode{true, uint32_t(code.bits), code.len, kCoefEscapeValue};
        const int32_t last = row.field[0], run = row.field[1], level = row.field[2];
        // The run limit (255 inter, 63 intra) keeps run below the 4096 bit of last. The level
        // limit (14 inter, 62 intra) means no ordinary row fills the level bits with ones.
        if (last < 0 || last > 1 || run < 0 || run >= (1 << (12 - RunShift)) || level < 1 ||
            level >= (1 << RunShift) - 1)
            detail::range_table_fault();
        return RangeCode{true, uint32_t(code.bits), code.len,
                         last * 4096 + (run << RunShift) + level};
    }
};
using InterPacking = PackEvent<4>;
using IntraPacking = PackEvent<6>;

// A is named by the caller and fixes the entry count from the exported table's declared type.
template <typename A, size_t M, typename Pack>
constexpr StorageOf<A> range_table(const CodeList<M> &list, Range range, Pack pack)
{
    return build_range<StorageOf<A>::size()>(list, range, pack);
}

}  // namespace
}  // namespace zr::tables

using namespace zr::tables;

// Anything decoding these values must split them with a shift of 4.
ZR_DEFINE_TABLE(mp4_tableB17_1,
                range_table<decltype(mp4_tableB17_1)>(kB17, kCoefRange1, InterPacking{}));
ZR_DEFINE_TABLE(mp4_tableB17_2,
                range_table<decltype(mp4_tableB17_2)>(kB17, kCoefRange2, InterPacking{}));
ZR_DEFINE_TABLE(mp4_tableB17_3,
                range_table<decltype(mp4_tableB17_3)>(kB17, kCoefRange3, InterPacking{}));
// From here on the shift is 6, for both B-16 and I.2.
ZR_DEFINE_TABLE(mp4_tableB16_1,
                range_table<decltype(mp4_tableB16_1)>(kB16, kCoefRange1, IntraPacking{}));
ZR_DEFINE_TABLE(mp4_tableB16_2,
                range_table<decltype(mp4_tableB16_2)>(kB16, kCoefRange2, IntraPacking{}));
ZR_DEFINE_TABLE(mp4_tableB16_3,
                range_table<decltype(mp4_tableB16_3)>(kB16, kCoefRange3, IntraPacking{}));
ZR_DEFINE_TABLE(mp4_tableI2_1,
                range_table<decltype(mp4_tableI2_1)>(kI2, kCoefRange1, IntraPacking{}));
ZR_DEFINE_TABLE(mp4_tableI2_2,
                range_table<decltype(mp4_tableI2_2)>(kI2, kCoefRange2, IntraPacking{}));
ZR_DEFINE_TABLE(mp4_tableI2_3,
                range_table<decltype(mp4_tableI2_3)>(kI2, kCoefRange3, IntraPacking{}));
