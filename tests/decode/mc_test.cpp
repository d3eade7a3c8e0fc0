// SPDX-License-Identifier: BSD-2-Clause
// Half- and quarter-sample motion compensation against plain models: every
// predicted sample computed on its own from an endless extension of the
// reference's edges, for both block sizes, both rounding controls, copy and
// average, and vectors from zero to far outside the picture; and a
// macroblock's prediction from its vectors against the same models.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "reconstruction/family.h"
#include "reconstruction/mc.h"
#include "reconstruction/mpeg4/mpeg4_mc.h"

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

// The quarter-sample model: the 8-tap filter over the block's (size + 1)
// samples of each row and column, mirrored past them, quarter positions the
// average with the nearer full or half sample, the horizontal step first.
int clip8(int v) { return std::clamp(v, 0, 255); }

// s holds n + 1 samples; positions past either end mirror back into them.
int halfOf(const std::vector<int> &s, int i, int rounding)
{
    const int n = static_cast<int>(s.size()) - 1;
    auto at = [&](int k) { return s[k < 0 ? -k - 1 : k > n ? 2 * n + 1 - k : k]; };
    const int sum = 20 * (at(i) + at(i + 1)) - 6 * (at(i - 1) + at(i + 2)) +
                    3 * (at(i - 2) + at(i + 3)) - (at(i - 3) + at(i + 4));
    return clip8((sum + 16 - rounding) >> 5);
}

int stepOf(const std::vector<int> &s, int i, int frac, int rounding)
{
    if (frac == 0)
        return s[i];
    const int h = halfOf(s, i, rounding);
    if (frac == 2)
        return h;
    return (s[frac == 3 ? i + 1 : i] + h + 1 - rounding) / 2;
}

std::vector<int> modelQuarterBlock(const Reference &r, int bx, int by, int mvx, int mvy, int size,
                                   int rounding)
{
    const int px = bx + (mvx >> 2), py = by + (mvy >> 2), fx = mvx & 3, fy = mvy & 3;
    const int n = size + 1;
    // Each row of the (size + 1) x size horizontal step, then the columns.
    std::vector<std::vector<int>> rows(n, std::vector<int>(size));
    for (int j = 0; j < n; ++j) {
        std::vector<int> line(n);
        for (int i = 0; i < n; ++i)
            line[i] = r.at(px + i, py + j);
        for (int i = 0; i < size; ++i)
            rows[j][i] = stepOf(line, i, fx, rounding);
    }
    std::vector<int> out(size * size);
    for (int i = 0; i < size; ++i) {
        std::vector<int> column(n);
        for (int j = 0; j < n; ++j)
            column[j] = rows[j][i];
        for (int j = 0; j < size; ++j)
            out[j * size + i] = stepOf(column, j, fy, rounding);
    }
    return out;
}

// A random reference with extremes next to each other (where rounding and
// overflow show), and its plane with the edges extended into the border.
struct Fixture {
    Reference ref;
    Plane plane;
};

Fixture makeFixture(const Case &c, std::mt19937 &rng)
{
    Fixture f{{c.width, c.height, std::vector<uint8_t>(c.width * c.height)}, {}};
    for (auto &s : f.ref.samples)
        s = static_cast<uint8_t>(rng());
    f.ref.samples[0] = 255;
    f.ref.samples[1] = 254;
    f.ref.samples[c.width] = 255;
    f.ref.samples[c.width + 1] = 0;
    f.plane.allocate(c.width, c.height, c.border);
    for (int y = 0; y < c.height; ++y)
        std::copy_n(&f.ref.samples[y * c.width], c.width, f.plane.at(0, y));
    f.plane.extendEdges();
    return f;
}

// Predicts the block at (bx, by) by (mvx, mvy) over random samples and
// compares each with the model's; nothing beyond the block may change.
template <class Predict, class Model>
void checkBlock(const Case &c, const Fixture &f, std::mt19937 &rng, Predict predict, Model model,
                int bx, int by, int mvx, int mvy, int rounding, bool average)
{
    uint8_t dst[16 * 16], before[16 * 16];
    for (auto &s : dst)
        s = static_cast<uint8_t>(rng());
    std::copy_n(dst, 256, before);
    predict(f.plane, bx, by, mvx, mvy, c.size, rounding, dst, 16, average);
    const std::vector<int> want = model(f.ref, bx, by, mvx, mvy, c.size, rounding);
    for (int y = 0; y < c.size; ++y)
        for (int x = 0; x < c.size; ++x) {
            int w = want[y * c.size + x];
            if (average)
                w = (before[y * 16 + x] + w + 1) / 2;
            ASSERT_EQ(dst[y * 16 + x], w)
                << c.name << " block (" << bx << "," << by << ") vector (" << mvx << "," << mvy
                << ") rounding " << rounding << (average ? " average" : " put") << " at sample ("
                << x << "," << y << ")";
        }
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (x >= c.size || y >= c.size) {
                ASSERT_EQ(dst[y * 16 + x], before[y * 16 + x]) << c.name;
            }
        }
}

// Runs predict over random blocks and vectors (units per sample: 2 or 4),
// near ones (inside and across the edges) and far ones (past the border),
// and compares each sample with model(block x, y, vector x, y, rounding).
template <class Predict, class Model>
void compareWithModel(const Case &c, int units, std::mt19937 &rng, Predict predict, Model model)
{
    const Fixture f = makeFixture(c, rng);
    const int nearRange = units * (c.border + 4), farRange = 4 * units * (c.width + c.border);
    for (int i = 0; i < 3000; ++i) {
        const int range = i % 4 == 3 ? farRange : nearRange;
        std::uniform_int_distribution<int> mv(-range, range);
        const int bx = static_cast<int>(rng() % (c.width / c.size)) * c.size;
        const int by = static_cast<int>(rng() % (c.height / c.size)) * c.size;
        const int mvx = mv(rng), mvy = mv(rng), rounding = i & 1;
        const bool average = (i >> 1) & 1;
        checkBlock(c, f, rng, predict, model, bx, by, mvx, mvy, rounding, average);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The model of a half-sample block, sample by sample.
std::vector<int> modelHalfBlock(const Reference &r, int bx, int by, int mvx, int mvy, int size,
                                int rounding)
{
    std::vector<int> out(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            out[y * size + x] = modelSample(r, bx + x, by + y, mvx, mvy, rounding);
    return out;
}

TEST(HalfSampleMc, MatchesModelForEveryVectorKind)
{
    std::mt19937 rng(20261222);
    for (const Case &c : kCases) {
        compareWithModel(c, 2, rng, decode::predictHalfSample, modelHalfBlock);
        if (HasFatalFailure())
            return;
    }
}

// The reads of a block lie within the border while its integer position p
// is -border .. width + border - size - 1 (the kernel reads size + 1 samples
// of a half position); the positions either side of both limits, with and
// without a fraction, across and down, from the first block and the last.
TEST(HalfSampleMc, PositionsAtTheBorderLimits)
{
    std::mt19937 rng(20261226);
    for (const Case &c : kCases) {
        const Fixture f = makeFixture(c, rng);
        const int b = c.border;
        auto limits = [&](int extent) {
            const int last = extent + b - c.size - 1;
            return std::array<int, 6>{-b - 1, -b, -b + 1, last - 1, last, last + 1};
        };
        const auto limitsX = limits(c.width), limitsY = limits(c.height);
        const int lastX = c.width - c.size, lastY = c.height - c.size;
        for (const int bx : {0, lastX})
            for (const int by : {0, lastY})
                for (int i = 0; i < 6; ++i)
                    for (int frac = 0; frac < 4; ++frac) {
                        const int fx = frac & 1, fy = frac >> 1;
                        // At a limit across and anywhere near down, then
                        // the other way round.
                        const int near = 2 * (static_cast<int>(rng() % 9) - 4);
                        checkBlock(c, f, rng, decode::predictHalfSample, modelHalfBlock, bx, by,
                                   2 * (limitsX[i] - bx) + fx, near + fy, fx, false);
                        checkBlock(c, f, rng, decode::predictHalfSample, modelHalfBlock, bx, by,
                                   near + fx, 2 * (limitsY[i] - by) + fy, fy, true);
                        if (HasFatalFailure())
                            return;
                    }
    }
}

TEST(QuarterSampleMc, MatchesModelForEveryVectorKind)
{
    std::mt19937 rng(20261223);
    for (const Case &c : kCases) {
        if (c.border != decode::Picture::kLumaBorder)
            continue;  // luma only
        compareWithModel(c, 4, rng, decode::mpeg4::predictQuarterSample, modelQuarterBlock);
        if (HasFatalFailure())
            return;
    }
}

// A macroblock of a 48x32 picture predicted by predictMacroblock against
// the models block by block: its luma from one vector or four (each 8x8
// block by its own), in half or quarter samples, its chroma by the vector
// derived from them; every other sample of the picture, borders included,
// as it was. The vector kinds tell apart the macroblock's shortcuts:
// whole-sample quarter vectors (copied as half-sample ones), four equal
// vectors, with and without a fraction, and four that differ.
TEST(MacroblockMc, MatchesTheBlockModels)
{
    using decode::Mv;
    using decode::Picture;
    std::mt19937 rng(20261226);
    Picture ref, cur;
    ref.allocate(48, 32);
    cur.allocate(48, 32);
    std::vector<Reference> models;
    for (int p = 0; p < 3; ++p) {
        Plane &plane = ref.plane(p);
        Reference r{plane.width, plane.height, std::vector<uint8_t>(plane.width * plane.height)};
        for (auto &s : r.samples)
            s = static_cast<uint8_t>(rng());
        for (int y = 0; y < plane.height; ++y)
            std::copy_n(&r.samples[y * plane.width], plane.width, plane.at(0, y));
        models.push_back(std::move(r));
        for (auto &s : cur.plane(p).storage)
            s = static_cast<uint8_t>(rng());
    }
    ref.extendEdges();
    // kCopy: a zero vector, through copyMacroblock when not averaged.
    enum Kind { kOne, kOneWhole, kFourEqual, kFourEqualWhole, kFourDiffer, kCopy };
    for (int i = 0; i < 1600; ++i) {
        const bool quarter = i & 1, average = (i >> 1) & 1;
        const int rounding = (i >> 2) & 1;
        const Kind kind = static_cast<Kind>((i >> 3) % 6);
        const int units = quarter ? 4 : 2;
        // Near vectors mostly (within the border and across the edges),
        // every eighth far past the border.
        const int range = units * ((i >> 3) % 8 == 7 ? 200 : 28);
        std::uniform_int_distribution<int> component(-range, range);
        auto vector = [&](bool whole) {
            Mv v{component(rng), component(rng)};
            if (whole)
                v = Mv{v.x & -units, v.y & -units};
            return v;
        };
        const bool four = kind >= kFourEqual && kind != kCopy;
        Mv mv[4];
        mv[0] = kind == kCopy ? Mv{} : vector(kind == kOneWhole || kind == kFourEqualWhole);
        for (int b = 1; b < 4; ++b)
            mv[b] = kind == kFourDiffer ? vector(rng() % 2 == 0) : mv[0];
        const int mbx = static_cast<int>(rng() % 3), mby = static_cast<int>(rng() % 2);

        // What the picture must hold afterwards: as it was, the macroblock's
        // blocks from the models.
        Picture want = cur;
        auto modelBlock = [&](int p, int bx, int by, int size, const std::vector<int> &block) {
            Plane &w = want.plane(p);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    uint8_t &d = w.at(bx + x, by + y)[0];
                    const int v = block[y * size + x];
                    d = static_cast<uint8_t>(average ? (d + v + 1) / 2 : v);
                }
        };
        auto luma = quarter ? modelQuarterBlock : modelHalfBlock;
        for (int b = 0; b < (four ? 4 : 1); ++b) {
            const int size = four ? 8 : 16;
            const int bx = mbx * 16 + (four ? (b & 1) * 8 : 0);
            const int by = mby * 16 + (four ? (b >> 1) * 8 : 0);
            modelBlock(0, bx, by, size, luma(models[0], bx, by, mv[b].x, mv[b].y, size, rounding));
        }
        // The chroma vector in half chroma samples, from the luma vectors
        // in half luma samples (a quarter-sample component halved toward 0).
        auto half = [&](int v) { return quarter ? v / 2 : v; };
        Mv c{decode::chromaOfLuma(half(mv[0].x)), decode::chromaOfLuma(half(mv[0].y))};
        if (four) {
            int sx = 0, sy = 0;
            for (const Mv &v : mv) {
                sx += half(v.x);
                sy += half(v.y);
            }
            c = Mv{decode::chromaOfLumaSum(sx), decode::chromaOfLumaSum(sy)};
        }
        for (int p = 1; p < 3; ++p)
            modelBlock(p, mbx * 8, mby * 8, 8,
                       modelHalfBlock(models[p], mbx * 8, mby * 8, c.x, c.y, 8, rounding));

        if (kind == kCopy && !average)
            decode::mpeg4::copyMacroblock(ref, cur, mbx, mby);
        else
            decode::mpeg4::predictMacroblock(ref, cur, mbx, mby, mv, four, quarter, rounding,
                                             average);
        for (int p = 0; p < 3; ++p) {
            const Plane &got = cur.plane(p), &w = want.plane(p);
            if (got.storage == w.storage)
                continue;
            const auto at =
                std::mismatch(got.storage.begin(), got.storage.end(), w.storage.begin());
            const auto k = at.first - got.storage.begin();
            FAIL() << "plane " << p << " macroblock (" << mbx << "," << mby << ") kind " << kind
                   << (quarter ? " quarter" : " half") << " vectors (" << mv[0].x << "," << mv[0].y
                   << ") (" << mv[1].x << "," << mv[1].y << ") (" << mv[2].x << "," << mv[2].y
                   << ") (" << mv[3].x << "," << mv[3].y << ") rounding " << rounding
                   << (average ? " average" : " put") << ": sample (" << k % got.stride - got.border
                   << "," << k / got.stride - got.border << ") is " << int{*at.first}
                   << ", the model's " << int{*at.second};
        }
    }
}

}  // namespace
