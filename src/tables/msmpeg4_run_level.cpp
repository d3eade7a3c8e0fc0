// SPDX-License-Identifier: BSD-2-Clause
// Run-level (transform coefficient) tables of Microsoft MPEG-4 v3, selected
// by the table codes 0, 10 and 11; the _11 pair carries the MPEG-4 Visual
// intra and inter coefficient codes. Each pair is an index table whose leaves
// number the records of its item table.
#include "zrmpeg4base.h"

#include "tables/code_list.h"
#include "tables/multilevel.h"
#include "tables/table_storage.h"

namespace zr::tables {
namespace {

inline constexpr char kIntra0Text[] =
#include "codes/msmpeg4v3_rl_intra_0.tsv.inc"
    ;
inline constexpr char kIntra10Text[] =
#include "codes/msmpeg4v3_rl_intra_10.tsv.inc"
    ;
inline constexpr char kIntra11Text[] =
#include "codes/iso_b16_intra_tcoef.tsv.inc"
    ;
inline constexpr char kInter0Text[] =
#include "codes/msmpeg4v3_rl_inter_0.tsv.inc"
    ;
inline constexpr char kInter10Text[] =
#include "codes/msmpeg4v3_rl_inter_10.tsv.inc"
    ;
inline constexpr char kInter11Text[] =
#include "codes/iso_b17_inter_tcoef.tsv.inc"
    ;

struct Event {
    int32_t last, run, level;
};

// The escape code E owns no record; its three continuations do. A negative
// field is the one that the continuation supplies.
struct Continuation {
    Code tail;
    Event event;
};
inline constexpr Continuation kContinuations[3] = {
    {Code{0b00, 2}, Event{1, -1, -1}},  // E 00: run and level follow
    {Code{0b01, 2}, Event{1, -1, 0}},   // E 01: run follows
    {Code{0b1, 1}, Event{1, 0, -1}},    // E 1: level follows
};

// A list's codes, each tagged with the index of its event.
template <size_t Codes>
struct RunLevelCodes {
    Array<Symbol, Codes> codes;
    Event event[Codes];
};

template <size_t Rows>
constexpr RunLevelCodes<Rows + 2> run_level_codes(const CodeList<Rows> &list)
{
    RunLevelCodes<Rows + 2> out{};
    size_t n = 0;
    int escapes = 0;
    auto add = [&out, &n](Code code, Event event) {
        out.codes[n] = Symbol{code, int32_t(n)};
        out.event[n] = event;
        ++n;
    };
    for (const CodeRow &r : list.row) {
        if (!r.escape) {
            add(r.code, Event{r.field[0], r.field[1], r.field[2]});
            continue;
        }
        ++escapes;
        for (const Continuation &c : kContinuations)
            add(Code{r.code.bits << c.tail.len | c.tail.bits, r.code.len + c.tail.len}, c.event);
    }
    if (escapes != 1)
        detail::bad_index_table();
    return out;
}

template <size_t Entries, size_t Codes>
constexpr Array<Mp4RunLevelItem, Codes> run_level_items(const IndexTable<Entries, Codes> &t,
                                                        const RunLevelCodes<Codes> &list)
{
    return item_table<Mp4RunLevelItem>(t, [&list](int32_t tag, int leafLen) {
        const Event &e = list.event[tag];
        return Mp4RunLevelItem{e.last, e.run, e.level, leafLen};
    });
}

#define ZR_RUN_LEVEL_PAIR(Name, text, entries, depth)                                              \
    inline constexpr auto k##Name##List =                                                          \
        run_level_codes(parse_code_list<count_rows(text)>(text));                                  \
    inline constexpr auto k##Name##Table =                                                         \
        build_index_table<entries>(k##Name##List.codes, LeafKind::Item);                           \
    static_assert(k##Name##Table.size == (entries) && k##Name##Table.levels == (depth));           \
    inline constexpr auto k##Name##Items = run_level_items(k##Name##Table, k##Name##List)

ZR_RUN_LEVEL_PAIR(Intra0, kIntra0Text, 710, 3);
ZR_RUN_LEVEL_PAIR(Intra10, kIntra10Text, 748, 3);
ZR_RUN_LEVEL_PAIR(Intra11, kIntra11Text, 212, 2);
ZR_RUN_LEVEL_PAIR(Inter0, kInter0Text, 610, 3);
ZR_RUN_LEVEL_PAIR(Inter10, kInter10Text, 592, 3);
ZR_RUN_LEVEL_PAIR(Inter11, kInter11Text, 212, 2);
#undef ZR_RUN_LEVEL_PAIR

// Only the _11 lists leave bit patterns without a code: the four that begin
// with nine 0 bits, which read as record 0.
static_assert(kIntra0Table.empty == 0 && kIntra10Table.empty == 0 && kInter0Table.empty == 0 &&
              kInter10Table.empty == 0);
static_assert(kIntra11Table.empty == 4 && kInter11Table.empty == 4);

}  // namespace
}  // namespace zr::tables

ZR_DEFINE_TABLE(mp4_intra_0_indices, zr::tables::kIntra0Table.entries);
ZR_DEFINE_TABLE(intra_0_items, zr::tables::kIntra0Items);
ZR_DEFINE_TABLE(mp4_intra_10_indices, zr::tables::kIntra10Table.entries);
ZR_DEFINE_TABLE(intra_10_items, zr::tables::kIntra10Items);
ZR_DEFINE_TABLE(mp4_intra_11_indices, zr::tables::kIntra11Table.entries);
ZR_DEFINE_TABLE(intra_11_items, zr::tables::kIntra11Items);
ZR_DEFINE_TABLE(mp4_inter_0_indices, zr::tables::kInter0Table.entries);
ZR_DEFINE_TABLE(inter_0_items, zr::tables::kInter0Items);
ZR_DEFINE_TABLE(mp4_inter_10_indices, zr::tables::kInter10Table.entries);
ZR_DEFINE_TABLE(inter_10_items, zr::tables::kInter10Items);
ZR_DEFINE_TABLE(mp4_inter_11_indices, zr::tables::kInter11Table.entries);
ZR_DEFINE_TABLE(inter_11_items, zr::tables::kInter11Items);
