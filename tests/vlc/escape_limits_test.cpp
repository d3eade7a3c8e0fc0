// SPDX-License-Identifier: BSD-2-Clause
// LMAX, RMAX and the intra DC-VLC switch as tables of classes that cover
// the whole 32-bit argument range; each class is checked at both ends and
// inside.
#include "zrmpeg4base.h"

#include "common/code_list_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// [lo, hi] of the argument gives `result`.
struct Class {
    int32_t lo, hi;
    int32_t result;
};

// The classes must tile INT_MIN..INT_MAX in order.
void check_classes(const char *name, int32_t last, const std::vector<Class> &classes,
                   int32_t (*f)(int32_t, int32_t))
{
    ASSERT_EQ(classes.front().lo, INT_MIN) << name;
    ASSERT_EQ(classes.back().hi, INT_MAX) << name;
    for (size_t i = 0; i + 1 < classes.size(); ++i)
        ASSERT_EQ(int64_t(classes[i].hi) + 1, classes[i + 1].lo) << name << " class " << i;
    for (const Class &c : classes) {
        const int64_t mid = (int64_t(c.lo) + c.hi) / 2;
        for (int64_t x :
             {int64_t(c.lo), int64_t(c.lo) + 1, mid, int64_t(c.hi) - 1, int64_t(c.hi)}) {
            if (x < c.lo || x > c.hi)
                continue;
            EXPECT_EQ(f(last, int32_t(x)), c.result) << name << "(" << last << ", " << x << ")";
        }
    }
}

const std::vector<Class> kLmaxLast0 = {
    {INT_MIN, -1, 3}, {0, 0, 12}, {1, 1, 6},   {2, 2, 4},
    {3, 6, 3},        {7, 10, 2}, {11, 26, 1}, {27, INT_MAX, 0},
};
const std::vector<Class> kLmaxLast1 = {
    {INT_MIN, -1, 1}, {0, 0, 3}, {1, 1, 2}, {2, 40, 1}, {41, INT_MAX, 0},
};
const std::vector<Class> kRmaxLast0 = {
    {INT_MIN, 0, 1}, {1, 1, 26}, {2, 2, 10}, {3, 3, 6}, {4, 4, 2}, {5, 6, 1}, {7, INT_MAX, 0},
};
const std::vector<Class> kRmaxLast1 = {
    {INT_MIN, 0, 0},
    {1, 1, 40},
    {2, 2, 1},
    {3, INT_MAX, 0},
};

// Any nonzero last selects the last = 1 row.
const int32_t kNonzeroLasts[] = {1, 2, 5, -1, INT_MIN, INT_MAX};

TEST(EscapeLimits, LmaxB20)
{
    check_classes("Mp4VldTableB20", 0, kLmaxLast0, Mp4VldTableB20);
    for (int32_t last : kNonzeroLasts)
        check_classes("Mp4VldTableB20", last, kLmaxLast1, Mp4VldTableB20);
}

TEST(EscapeLimits, RmaxB22)
{
    check_classes("Mp4VldTableB22", 0, kRmaxLast0, Mp4VldTableB22);
    for (int32_t last : kNonzeroLasts)
        check_classes("Mp4VldTableB22", last, kRmaxLast1, Mp4VldTableB22);
}

// Within the natural domain LMAX is the largest level, and RMAX the
// largest run, that the inter code list (B-17) holds for each last; zero
// where it holds no such event.
TEST(EscapeLimits, AgreeWithTheInterCodeList)
{
    int32_t lmax[2][64] = {}, rmax[2][16] = {};
    for (auto &row : rmax)
        for (int32_t &r : row)
            r = -1;
    for (const zr::test::ListRow &row : zr::test::load_code_list("iso_b17_inter_tcoef.tsv")) {
        if (row.escape)
            continue;
        const int last = row.fields[0], run = row.fields[1], level = row.fields[2];
        ASSERT_TRUE(last >= 0 && last < 2 && run >= 0 && run < 64 && level >= 1 && level < 16)
            << row.code;
        if (level > lmax[last][run])
            lmax[last][run] = level;
        if (run > rmax[last][level])
            rmax[last][level] = run;
    }
    for (int last = 0; last < 2; ++last) {
        for (int run = 0; run < 64; ++run)
            EXPECT_EQ(Mp4VldTableB20(last, run), lmax[last][run])
                << "LMAX last " << last << " run " << run;
        for (int level = 1; level < 16; ++level) {
            const int32_t expected = rmax[last][level] < 0 ? 0 : rmax[last][level];
            EXPECT_EQ(Mp4VldTableB22(last, level), expected)
                << "RMAX last " << last << " level " << level;
        }
    }
}

TEST(IntraDcVlc, ThresholdsOverAllCodesAndQuantisers)
{
    // The first quantiser at which the DC VLC is no longer used, per code.
    const int64_t kOff[8] = {INT64_MAX, 13, 15, 17, 19, 21, 23, INT64_MIN};
    const int32_t qps[] = {INT_MIN, -4, -1, 0,  1,  12, 13, 14, 15,  16,     17,
                           18,      19, 20, 21, 22, 23, 24, 31, 100, INT_MAX};
    const uint32_t highs[] = {0u, 8u, 16u, 0x100u, 0x7FFFFFF8u, 0x80000000u, 0xFFFFFFF8u};
    for (uint32_t high : highs) {
        for (uint32_t code = 0; code < 8; ++code) {
            for (int32_t qp : qps) {
                const int32_t expected = code == 0 ? 1 : code == 7 ? 0 : (qp < kOff[code] ? 1 : 0);
                EXPECT_EQ(Mp4GetUseIntraDcVlc(qp, high | code), expected)
                    << "Mp4GetUseIntraDcVlc(" << qp << ", " << (high | code) << ")";
            }
        }
    }
}

}  // namespace
