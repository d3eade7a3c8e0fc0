// SPDX-License-Identifier: BSD-2-Clause
// Quantiser changes: the 2-bit dquant codes, and H.263 Annex T, Table T.1
// (modified quantization) for DQUANT 10 and 11.
#include "zrmpeg4base.h"

#include "tables/table_storage.h"

namespace {

using zr::tables::StorageOf;

constexpr StorageOf<decltype(mp4_DQtab)> kDquant{{-1, -2, 1, 2}};

// Table T.1 as H.263 prints it: the change for each range of the prior
// quantiser.
struct ModifiedDquantRow {
    int first, last;  // prior quantiser
    int change10, change11;
};
constexpr ModifiedDquantRow kTableT1[] = {
    {1, 1, 2, 1},    {2, 10, -1, 1},  {11, 20, -2, 2},  {21, 28, -3, 3},
    {29, 29, -3, 2}, {30, 30, -3, 1}, {31, 31, -3, -5},
};

// Row 0 stands for no quantiser and holds no change.
constexpr StorageOf<decltype(mp4_gNewTAB_DQUANT_MQ)> modified_dquant()
{
    StorageOf<decltype(mp4_gNewTAB_DQUANT_MQ)> table{};
    for (const ModifiedDquantRow &row : kTableT1) {
        for (int q = row.first; q <= row.last; ++q) {
            table[q][0] = row.change10;
            table[q][1] = row.change11;
        }
    }
    return table;
}

}  // namespace

ZR_DEFINE_TABLE(mp4_DQtab, kDquant);
ZR_DEFINE_TABLE(mp4_gNewTAB_DQUANT_MQ, modified_dquant());
