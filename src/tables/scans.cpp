// SPDX-License-Identifier: BSD-2-Clause
// The coefficient scans of ISO/IEC 14496-2: scan position -> raster
// position (8 * row + column) in the 8x8 block.
#include "zrmpeg4base.h"

#include "tables/table_storage.h"

namespace {

using zr::tables::StorageOf;

// Entries walk the anti-diagonals in alternating directions: position 3 holds 16, which is row 2,
// column 0, and position 4 holds 9, row 1, column 1.
constexpr StorageOf<decltype(mp4_zig_zag_scan)> kZigZag{{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
}};

// Begins along row 0 (0 to 3) before dropping to row 1 at position 4.
constexpr StorageOf<decltype(mp4_alternate_horizontal_scan)> kAlternateHorizontal{{
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
    32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
    38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63,
}};

// The transpose of kAlternateHorizontal, row and column swapped at each position: position 4 holds
// 8 there and 1 here.
constexpr StorageOf<decltype(mp4_alternate_vertical_scan)> kAlternateVertical{{
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
}};

}  // namespace

// The macro's layout check compares sizes only, so a repeated or missing position in a scan would
// still compile.
ZR_DEFINE_TABLE(mp4_zig_zag_scan, kZigZag);
ZR_DEFINE_TABLE(mp4_alternate_horizontal_scan, kAlternateHorizontal);
ZR_DEFINE_TABLE(mp4_alternate_vertical_scan, kAlternateVertical);
