// SPDX-License-Identifier: BSD-2-Clause
// H.263 Annex K, Table K.2: the largest macroblock address and the MBA
// field width of each picture size (sub-QCIF, QCIF, CIF, 4CIF, 16CIF,
// 2048x1152). A picture takes the first row whose largest address is not
// below its own.
#include "zrmpeg4base.h"

#include "tables/table_storage.h"

namespace {

using zr::tables::StorageOf;

constexpr StorageOf<decltype(mp4_mba_numMBs)> kLargestAddress{{47, 98, 395, 1583, 6335, 9215}};
constexpr StorageOf<decltype(mp4_mba_fieldWidth)> kFieldWidth{{6, 7, 9, 11, 13, 14}};

}  // namespace

ZR_DEFINE_TABLE(mp4_mba_numMBs, kLargestAddress);
ZR_DEFINE_TABLE(mp4_mba_fieldWidth, kFieldWidth);
