// SPDX-License-Identifier: BSD-2-Clause
// The warp of a GMC VOP against the geometry it must have: over many seeded
// random layers and warping points, luma sample (0,0) goes to the first
// point, (W,0) to the second, (0,H) to the third; with two points the warp
// is a rotation and scale (so (0,H) follows from the first two); one point
// is a translation. Chroma samples go where the luma map takes their
// position (a chroma sample sits at luma (2x + 1/2, 2y + 1/2)). Positions
// are compared in the warp's own 1/2^(accuracy+1) sample steps, within one
// step (more where the two-point form extrapolates): what the fixed-point
// form's roundings allow.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "reconstruction/mpeg4/mpeg4_gmc.h"

namespace {

using decode::mpeg4::GlobalMotion;
using decode::mpeg4::globalMotion;
using decode::mpeg4::Warp;

struct Pos {
    double x, y;
};

// Where a warp takes sample (i, j), in sub-sample steps.
Pos mapped(const Warp &w, double i, double j)
{
    return {(static_cast<double>(w.ox) + static_cast<double>(w.dxx) * i +
             static_cast<double>(w.dxy) * j) /
                65536.0,
            (static_cast<double>(w.oy) + static_cast<double>(w.dyx) * i +
             static_cast<double>(w.dyy) * j) /
                65536.0};
}

void expectNear(Pos got, Pos want, double tolerance, const std::string &what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

TEST(Mpeg4Gmc, WarpTakesTheCornersToTheWarpingPoints)
{
    std::mt19937 rng(20261222);
    for (int iter = 0; iter < 3000; ++iter) {
        const int width = 16 * std::uniform_int_distribution<int>(1, 120)(rng);
        const int height = 16 * std::uniform_int_distribution<int>(1, 68)(rng);
        const int accuracy = std::uniform_int_distribution<int>(0, 3)(rng);
        const int points = std::uniform_int_distribution<int>(0, 3)(rng);
        const int rounding = iter & 1;
        const int s = 2 << accuracy;
        // Moves of up to a few samples, as encoders write them.
        std::uniform_int_distribution<int> code(-8 * s, 8 * s);
        int du[3] = {}, dv[3] = {};
        for (int p = 0; p < points; ++p) {
            du[p] = code(rng);
            dv[p] = code(rng);
        }
        const GlobalMotion g = globalMotion(width, height, accuracy, points, du, dv, rounding);
        const std::string what = "size " + std::to_string(width) + "x" + std::to_string(height) +
                                 ", accuracy " + std::to_string(accuracy) + ", points " +
                                 std::to_string(points) + ", iteration " + std::to_string(iter);
        ASSERT_EQ(g.luma.shift, accuracy + 1) << what;
        ASSERT_EQ(g.luma.rounder, (1 << (2 * accuracy + 1)) - rounding) << what;
        // The points' positions in sub-sample steps.
        const double h = s / 2.0;
        const Pos p0{h * du[0], h * dv[0]};
        const Pos p1{h * (2 * width + du[0] + du[1]), h * (dv[0] + dv[1])};
        const Pos p2{h * (du[0] + du[2]), h * (2 * height + dv[0] + dv[2])};
        // The luma map rounds to the nearest step: half a step added.
        const Pos half{0.5, 0.5};
        auto plusHalf = [&](Pos p) { return Pos{p.x + half.x, p.y + half.y}; };
        expectNear(mapped(g.luma, 0, 0), plusHalf(p0), 1.0, what + ": (0,0)");
        if (points >= 2)
            expectNear(mapped(g.luma, width, 0), plusHalf(p1), 1.0, what + ": (W,0)");
        else
            expectNear(mapped(g.luma, width, 0), plusHalf(Pos{p0.x + s * width, p0.y}), 1.0,
                       what + ": (W,0)");
        if (points == 3) {
            expectNear(mapped(g.luma, 0, height), plusHalf(p2), 1.0, what + ": (0,H)");
        } else {
            // A rotation and scale: (0,H) is (W,0) turned a quarter.
            const double k = static_cast<double>(height) / width;
            const Pos want{p0.x - (p1.y - p0.y) * k, p0.y + (p1.x - p0.x) * k};
            const Pos translated{p0.x, p0.y + s * height};
            // The map holds the second point at a power-of-two distance W'
            // to 1/16 sample; extrapolated to H, that rounding grows by H/W'.
            int w2 = 1;
            while (w2 < width)
                w2 *= 2;
            const double tolerance = 1.0 + s / 16.0 * height / w2;
            expectNear(mapped(g.luma, 0, height), plusHalf(points == 2 ? want : translated),
                       tolerance, what + ": (0,H)");
        }
        // A warp of one sample a sample, unturned, is the translation.
        const int64_t unit = int64_t{s} << 16;
        EXPECT_EQ(g.translation, points <= 1 || (g.luma.dxy == 0 && g.luma.dyx == 0 &&
                                                 g.luma.dxx == unit && g.luma.dyy == unit))
            << what;
        // Chroma: the luma map at the chroma sample's luma position, in
        // chroma sub-sample steps.
        for (const auto &c : {Pos{0, 0}, Pos{width / 2.0, 0}, Pos{0, height / 2.0}}) {
            const Pos l = mapped(g.luma, 2 * c.x + 0.5, 2 * c.y + 0.5);
            const Pos want{(l.x - half.x - h) / 2 + half.x, (l.y - half.y - h) / 2 + half.y};
            expectNear(mapped(g.chroma, c.x, c.y), want, 1.0,
                       what + ": chroma (" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
        }
        if (HasFailure())
            return;
    }
}

}  // namespace
