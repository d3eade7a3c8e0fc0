// Half-sample motion compensation against a plain model: every predicted
// sample computed on its own from an endless extension of the reference's
// edges, for both block sizes, both rounding controls, copy and average, and
// vectors from zero to far outside the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "recon/mc.h"

namespace {

using decode::Plane;

struct Reference {
    int w, h;
    std::vector<uint8_t> samples;  // w x h, no border
    int at(int x, int y) const
    {
        return samples[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
    }
};

// The model: the interpolation of the half-sample grid, one sample at a time.
int modelSample(const Reference &r, int x, int y, int mvx, int mvy, int rounding)
{
    const int ix = x + (mvx >> 1), iy = y + (mvy >> 1);
    const int a = r.at(ix, iy), b = r.at(ix + 1, iy), c = r.at(ix, iy + 1),
              d = r.at(ix + 1, iy + 1);
    switch ((mvx & 1) | (mvy & 1) << 1) {
    case 0:
        return a;
    case 1:
        return (a + b + 1 - rounding) / 2;
    case 2:
        return (a + c + 1 - rounding) / 2;
    default:
        return (a + b + c + d + 2 - rounding) / 4;
    }
}

struct Case {
    const char *name;
    int width, height, border;  // a luma or a chroma plane
    int size;
};

const Case kCases[] = {
    {"luma 16x16", 48, 32, decode::Picture::kLumaBorder, 16},
    {"luma 8x8", 48, 32, decode::Picture::kLumaBorder, 8},
    {"chroma 8x8", 24, 16, decode::Picture::kLumaBorder / 2, 8},
    {"one-macroblock chroma", 8, 8, decode::Picture::kLumaBorder / 2, 8},
};

TEST(HalfSampleMc, MatchesModelForEveryVectorKind)
{
    std::mt19937 rng(20261222);
    for (const Case &c : kCases) {
        Reference ref{c.width, c.height, std::vector<uint8_t>(c.width * c.height)};
        for (auto &s : ref.samples)
            s = static_cast<uint8_t>(rng());
        // Extremes next to each other, where rounding and overflow show.
        ref.samples[0] = 255;
        ref.samples[1] = 254;
        ref.samples[c.width] = 255;
        ref.samples[c.width + 1] = 0;
        Plane plane;
        plane.allocate(c.width, c.height, c.border);
        for (int y = 0; y < c.height; ++y)
            std::copy_n(&ref.samples[y * c.width], c.width, plane.at(0, y));
        plane.extendEdges();

        // Near vectors (inside and across the edges) and far ones (past the border).
        const int nearRange = 2 * (c.border + 4), farRange = 8 * (c.width + c.border);
        for (int i = 0; i < 3000; ++i) {
            const int range = i % 4 == 3 ? farRange : nearRange;
            std::uniform_int_distribution<int> mv(-range, range);
            const int bx = static_cast<int>(rng() % (c.width / c.size)) * c.size;
            const int by = static_cast<int>(rng() % (c.height / c.size)) * c.size;
            const int mvx = mv(rng), mvy = mv(rng), rounding = i & 1;
            const bool average = (i >> 1) & 1;
            uint8_t dst[16 * 16], before[16 * 16];
            for (auto &s : dst)
                s = static_cast<uint8_t>(rng());
            std::copy_n(dst, 256, before);
            decode::predictHalfSample(plane, bx, by, mvx, mvy, c.size, rounding, dst, 16, average);
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x) {
                    int want = modelSample(ref, bx + x, by + y, mvx, mvy, rounding);
                    if (average)
                        want = (before[y * 16 + x] + want + 1) / 2;
                    ASSERT_EQ(dst[y * 16 + x], want)
                        << c.name << " block (" << bx << "," << by << ") vector (" << mvx << ","
                        << mvy << ") rounding " << rounding << (average ? " average" : " put")
                        << " at sample (" << x << "," << y << ")";
                }
            // Nothing beyond the block is written.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    if (x >= c.size || y >= c.size) {
                        ASSERT_EQ(dst[y * 16 + x], before[y * 16 + x]) << c.name;
                    }
                }
        }
    }
}

}  // namespace
