// SPDX-License-Identifier: BSD-2-Clause
// LMAX and RMAX of inter blocks (ISO/IEC 14496-2 Tables B-20 and B-22).
#include "zrmpeg4base.h"

namespace {

// The irregular rows; every other value follows from comparisons.
constexpr int32_t kLmaxLast0[3] = {12, 6, 4};      // runs 0..2
constexpr int32_t kRmaxLast0[4] = {26, 10, 6, 2};  // levels 1..4
constexpr int32_t kRmaxLast1[3] = {40, 1, 0};      // levels 1..3

}  // namespace

// The table row is taken on an unsigned comparison and the other classes on
// signed ones: a negative run then falls in a class of the table (3 to 6,
// or 2 to 40) rather than indexing it.
extern "C" int32_t Mp4VldTableB20(int32_t last, int32_t run)
{
    if (last == 0) {
        if (uint32_t(run) < 3)
            return kLmaxLast0[run];
        if (run < 7)
            return 3;
        if (run < 11)
            return 2;
        if (run < 27)
            return 1;
        return 0;
    }
    if (run == 0)
        return 3;
    if (run == 1)
        return 2;
    return run < 41 ? 1 : 0;
}

// level - 1 as unsigned: levels of 0 and below miss the rows.
extern "C" int32_t Mp4VldTableB22(int32_t last, int32_t level)
{
    const uint32_t row = uint32_t(level) - 1;
    if (last == 0) {
        if (row < 4)
            return kRmaxLast0[row];
        return level < 7 ? 1 : 0;
    }
    return row < 3 ? kRmaxLast1[row] : 0;
}
