// SPDX-License-Identifier: BSD-2-Clause
// Prediction from outside the reference picture: P pictures whose every
// macroblock has one vector at the end of its range (-16 or 15.5 samples;
// -31.5 or 31.5 with unrestricted motion vectors), each from the picture
// before, fed to the decoder as the parser's records and held to a plain
// model of half-sample prediction from endlessly extended edges. The
// decoder extends a reference's edges only as far as the picture's vectors
// may reach; too short an extension reads samples of older pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reconstruction/family.h"
#include "reconstruction/h263/h263_decoder.h"

namespace {

using namespace decode;

struct Pictures : FrameSink {
    std::vector<Picture> shown;
    void picture(const Picture &pic, const FrameInfo &) override { shown.push_back(pic); }
};

constexpr int kMbW = 3, kMbH = 3;

inspect::h263::PictureHeader header(char type, bool umv)
{
    inspect::h263::PictureHeader h;
    h.type = type;
    h.width = 16 * kMbW;
    h.height = 16 * kMbH;
    h.mbW = kMbW;
    h.mbH = kMbH;
    h.quant = 8;
    h.umv = umv;
    return h;
}

// An I picture of intra blocks with random DCs and a few random levels.
void intraPicture(H263Decoder &d, std::mt19937 &rng)
{
    ASSERT_TRUE(d.picture(header('I', false)));
    for (int i = 0; i < kMbW * kMbH; ++i) {
        inspect::h263::Macroblock mb;
        mb.index = i;
        mb.x = i % kMbW;
        mb.y = i / kMbW;
        mb.kind = inspect::h263::MbKind::Intra;
        mb.quant = 8;
        mb.cbp = 63;
        for (int b = 0; b < 6; ++b) {
            mb.intraDc[b] = static_cast<int>(rng() % 254) + 1;
            inspect::clearLevels(mb.levels[b]);
            mb.events[b] = 3;
            for (const int k : {1, 2, 5}) {
                mb.levels[b][k] = static_cast<int16_t>(static_cast<int>(rng() % 10) + 1);
                mb.positions[b] |= uint64_t{1} << k;
            }
        }
        d.macroblock(mb);
    }
    d.pictureEnd();
}

// A P picture whose macroblocks all have vector v and no residual: the
// first codes it, the others code no difference from their prediction.
void interPicture(H263Decoder &d, Mv v, bool umv)
{
    ASSERT_TRUE(d.picture(header('P', umv)));
    for (int i = 0; i < kMbW * kMbH; ++i) {
        inspect::h263::Macroblock mb;
        mb.index = i;
        mb.x = i % kMbW;
        mb.y = i / kMbW;
        mb.kind = inspect::h263::MbKind::Inter;
        mb.quant = 8;
        mb.vectors = 1;
        if (i == 0) {
            mb.mvd[0][0] = v.x;
            mb.mvd[0][1] = v.y;
        }
        d.macroblock(mb);
    }
    d.pictureEnd();
}

// Sample (x, y) of p's coded area, the nearest edge sample outside it.
int at(const Plane &p, int x, int y)
{
    return *p.at(std::clamp(x, 0, p.width - 1), std::clamp(y, 0, p.height - 1));
}

// Plane ref displaced by v half samples, rounding 0.
std::vector<uint8_t> predicted(const Plane &ref, Mv v)
{
    std::vector<uint8_t> out;
    const int fx = v.x & 1, fy = v.y & 1;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            const int px = x + (v.x >> 1), py = y + (v.y >> 1);
            const int a = at(ref, px, py), b = at(ref, px + 1, py);
            const int c = at(ref, px, py + 1), e = at(ref, px + 1, py + 1);
            const int s = fx && fy ? (a + b + c + e + 2) >> 2
                          : fx     ? (a + b + 1) >> 1
                          : fy     ? (a + c + 1) >> 1
                                   : a;
            out.push_back(static_cast<uint8_t>(s));
        }
    }
    return out;
}

std::vector<uint8_t> samples(const Plane &p)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < p.height; ++y)
        out.insert(out.end(), p.at(0, y), p.at(0, y) + p.width);
    return out;
}

TEST(H263EdgeReach, VectorsAtTheirRangesEndPredictFromEndlessEdges)
{
    struct Step {
        Mv v;
        bool umv;
    };
    const Step steps[] = {
        {{-32, -32}, false}, {{31, 31}, false},  {{-63, 63}, true},   {{31, -32}, false},
        {{63, -63}, true},   {{-32, 31}, false}, {{-31, -31}, false}, {{31, 31}, false},
    };
    std::mt19937 rng(7);
    Pictures pictures;
    DecodeContext ctx;
    ctx.frames = &pictures;
    H263Decoder d(ctx);
    intraPicture(d, rng);
    for (const Step &s : steps)
        interPicture(d, s.v, s.umv);
    ASSERT_EQ(pictures.shown.size(), std::size(steps) + 1);
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const Picture &ref = pictures.shown[k], &pic = pictures.shown[k + 1];
        const Mv v = steps[k].v;
        const Mv c{chromaOfLuma(v.x), chromaOfLuma(v.y)};
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(samples(pic.plane(p)), predicted(ref.plane(p), p ? c : v))
                << "P picture " << k + 1 << " plane " << p << " vector (" << v.x << ", " << v.y
                << ")" << (steps[k].umv ? " with unrestricted vectors" : "");
        }
    }
}

}  // namespace
