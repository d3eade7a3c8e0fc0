// SPDX-License-Identifier: BSD-2-Clause
// Intra DC differential tables of Microsoft MPEG-4 v3 (also used by WMV):
// each of the four DC code lists as the format's 120-code table, whose escape
// is value 119, and escape-extended, where the escape and the 8-bit magnitude
// after it (119..255) decode in one walk.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/multilevel.h"
#include "tables/table_storage.h"

namespace zr::tables {
namespace {

inline constexpr char kLuma0Text[] =
#include "codes/msmpeg4v3_dc_luma0.tsv.inc"
    ;
inline constexpr char kChroma0Text[] =
#include "codes/msmpeg4v3_dc_chroma0.tsv.inc"
    ;
inline constexpr char kLuma1Text[] =
#include "codes/msmpeg4v3_dc_luma1.tsv.inc"
    ;
inline constexpr char kChroma1Text[] =
#include "codes/msmpeg4v3_dc_chroma1.tsv.inc"
    ;

inline constexpr int kCodes = 120;
inline constexpr int32_t kEscapeValue = 119;
inline constexpr int kEscapeBits = 8;
inline constexpr int32_t kMaxEscaped = 255;

using DcList = CodeList<kCodes>;
inline constexpr DcList kLuma0 = parse_code_list<count_rows(kLuma0Text)>(kLuma0Text);
inline constexpr DcList kChroma0 = parse_code_list<count_rows(kChroma0Text)>(kChroma0Text);
inline constexpr DcList kLuma1 = parse_code_list<count_rows(kLuma1Text)>(kLuma1Text);
inline constexpr DcList kChroma1 = parse_code_list<count_rows(kChroma1Text)>(kChroma1Text);

// The list as it stands: values 0..118 and the escape as value 119.
constexpr Array<Symbol, kCodes> plain_codes(const DcList &list)
{
    Array<Symbol, kCodes> s{};
    for (int k = 0; k < kCodes; ++k) {
        const CodeRow &r = list.row[k];
        s[k] = Symbol{r.code, r.escape ? kEscapeValue : r.field[0]};
    }
    return s;
}

// Values 0..118 with their own codes; 119..255 as the escape followed by the
// value in 8 bits. The escape followed by a smaller number is no code.
constexpr Array<Symbol, kMaxEscaped + 1> escaped_codes(const DcList &list)
{
    Array<Symbol, kMaxEscaped + 1> s{};
    size_t n = 0;
    Code escape{};
    for (const CodeRow &r : list.row) {
        if (r.escape)
            escape = r.code;
        else if (n < kEscapeValue)
            s[n++] = Symbol{r.code, r.field[0]};
    }
    if (n != kEscapeValue || escape.len == 0)
        detail::bad_index_table();
    for (int32_t v = kEscapeValue; v <= kMaxEscaped; ++v)
        s[n++] =
            Symbol{Code{escape.bits << kEscapeBits | uint64_t(v), escape.len + kEscapeBits}, v};
    return s;
}

// Table 1 chrominance places a 6-bit sub-table where the plain rule gives a
// 1-bit one: the first child (index 000000) of the sub-table reached by
// 110001111011001001, which holds only the two 25-bit codes of 104 and 105.
inline constexpr WidthOverride kChroma1Wide{Code{0b110001111011001001'000000, 24}, 6};

inline constexpr auto kLuma0Plain = build_index_table<394>(plain_codes(kLuma0), LeafKind::Value);
inline constexpr auto kChroma0Plain =
    build_index_table<376>(plain_codes(kChroma0), LeafKind::Value);
inline constexpr auto kLuma1Plain = build_index_table<422>(plain_codes(kLuma1), LeafKind::Value);
inline constexpr auto kChroma1Plain =
    build_index_table<470>(plain_codes(kChroma1), LeafKind::Value, kChroma1Wide);
// Without the wide child the plain rule needs 62 entries fewer.
static_assert(build_index_table<470>(plain_codes(kChroma1), LeafKind::Value).size == 408);
static_assert(kLuma0Plain.size == 394 && kLuma0Plain.empty == 0 && kLuma0Plain.levels == 4);
static_assert(kChroma0Plain.size == 376 && kChroma0Plain.empty == 0 && kChroma0Plain.levels == 4);
static_assert(kLuma1Plain.size == 422 && kLuma1Plain.empty == 0 && kLuma1Plain.levels == 5);
static_assert(kChroma1Plain.size == 470 && kChroma1Plain.empty == 0 && kChroma1Plain.levels == 5);

inline constexpr auto kLuma0Escaped =
    build_index_table<598>(escaped_codes(kLuma0), LeafKind::Value);
inline constexpr auto kChroma0Escaped =
    build_index_table<674>(escaped_codes(kChroma0), LeafKind::Value);
inline constexpr auto kLuma1Escaped =
    build_index_table<626>(escaped_codes(kLuma1), LeafKind::Value);
inline constexpr auto kChroma1Escaped =
    build_index_table<614>(escaped_codes(kChroma1), LeafKind::Value);
static_assert(kLuma0Escaped.size == 598 && kLuma0Escaped.empty == 32 && kLuma0Escaped.levels == 6);
static_assert(kChroma0Escaped.size == 674 && kChroma0Escaped.empty == 60 &&
              kChroma0Escaped.levels == 6);
static_assert(kLuma1Escaped.size == 626 && kLuma1Escaped.empty == 14 && kLuma1Escaped.levels == 6);
static_assert(kChroma1Escaped.size == 614 && kChroma1Escaped.empty == 21 &&
              kChroma1Escaped.levels == 6);

}  // namespace
}  // namespace zr::tables

ZR_DEFINE_TABLE(mp4_mp4_wmv2_table0_dc_luma, zr::tables::kLuma0Plain.entries);
ZR_DEFINE_TABLE(wmv2_table0_dc_chroma, zr::tables::kChroma0Plain.entries);
ZR_DEFINE_TABLE(wmv2_table1_dc_luma, zr::tables::kLuma1Plain.entries);
ZR_DEFINE_TABLE(wmv2_table1_dc_chroma, zr::tables::kChroma1Plain.entries);
ZR_DEFINE_TABLE(mp4_dc_lum0_indices, zr::tables::kLuma0Escaped.entries);
ZR_DEFINE_TABLE(mp4_dc_chrom0_indices, zr::tables::kChroma0Escaped.entries);
ZR_DEFINE_TABLE(mp4_dc_lum1_indices, zr::tables::kLuma1Escaped.entries);
ZR_DEFINE_TABLE(mp4_dc_chrom1_indices, zr::tables::kChroma1Escaped.entries);
