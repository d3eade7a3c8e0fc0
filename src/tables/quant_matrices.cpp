// SPDX-License-Identifier: BSD-2-Clause
// The default quantiser weighting matrices of ISO/IEC 14496-2, in raster
// order (row 0, the lowest vertical frequency, first).
#include "zrmpeg4base.h"

#include "tables/table_storage.h"

namespace {

using zr::tables::StorageOf;

constexpr StorageOf<decltype(intra_quant_matrix)> kIntra{{
    8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28, 20, 21, 22, 23, 24, 26,
    28, 30, 21, 22, 23, 24, 26, 28, 30, 32, 22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28,
    30, 32, 35, 38, 25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45,
}};

constexpr StorageOf<decltype(nonintra_quant_matrix)> kNonIntra{{
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24, 18, 19, 20, 21, 22, 23,
    24, 25, 19, 20, 21, 22, 23, 24, 26, 27, 20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24,
    26, 27, 28, 30, 22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33,
}};

}  // namespace

ZR_DEFINE_TABLE(intra_quant_matrix, kIntra);
ZR_DEFINE_TABLE(nonintra_quant_matrix, kNonIntra);
