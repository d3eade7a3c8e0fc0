// SPDX-License-Identifier: BSD-2-Clause
// The Microsoft MPEG-4 v3 decoder fed values directly, for what a
// comparison with FFmpeg's pictures cannot resolve: the rounding of each P
// frame's half-sample prediction (a one-level difference at 45 dB), the
// vector prediction with its wrap and the slices P frames inherit, each
// against a plain model, and the edges of pictures one block across;
// skipped macroblocks against the previous picture;
// and the DC scalers over every quantiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reconstruction/msmpeg4/msmpeg4_decoder.h"

namespace {

using namespace decode;
using inspect::msmpeg4::FrameEnd;
using inspect::msmpeg4::FrameHeader;
using inspect::msmpeg4::Macroblock;

constexpr int kMbW = 4, kMbH = 3;

struct Shown {
    std::vector<std::vector<uint8_t>> planes;  // the coded area of each plane
    FrameInfo info;
};

class Collect : public FrameSink {
public:
    void picture(const Picture &pic, const FrameInfo &info) override
    {
        Shown s;
        for (int i = 0; i < 3; ++i) {
            const Plane &p = pic.plane(i);
            std::vector<uint8_t> samples;
            for (int y = 0; y < p.height; ++y)
                samples.insert(samples.end(), p.at(0, y), p.at(0, y) + p.width);
            s.planes.push_back(samples);
        }
        s.info = info;
        shown.push_back(s);
    }
    std::vector<Shown> shown;
};

FrameHeader header(char type, int quant, int sliceRows)
{
    FrameHeader h;
    h.type = type;
    h.quant = quant;
    h.width = 16 * kMbW;
    h.height = 16 * kMbH;
    h.mbW = kMbW;
    h.mbH = kMbH;
    h.sliceCode = type == 'I' ? 0x16 + kMbH / sliceRows : 0;
    h.sliceRows = sliceRows;
    return h;
}

// An I frame of flat blocks whose levels step by odd amounts, so that a
// half-sample average across two of them depends on the rounding.
void intraFrame(MsMpeg4Decoder &d, bool flipFlop, std::mt19937 &rng)
{
    d.frame(header('I', 3, kMbH));
    std::uniform_int_distribution<int> diff(-5, 5);
    for (int y = 0; y < kMbH; ++y) {
        for (int x = 0; x < kMbW; ++x) {
            Macroblock mb;
            mb.x = x;
            mb.y = y;
            for (auto &b : mb.blocks)
                b.dcDiff = diff(rng);
            d.macroblock(mb);
        }
    }
    FrameEnd e;
    e.extension = true;
    e.frameRate = 10;
    e.flipFlopRounding = flipFlop;
    d.frameEnd(e);
}

// A P frame whose every macroblock moves by (mvx, mvy) without residual:
// the first one codes the vector, the others predict it.
void shiftedFrame(MsMpeg4Decoder &d, int mvx, int mvy)
{
    d.frame(header('P', 3, kMbH));
    for (int y = 0; y < kMbH; ++y) {
        for (int x = 0; x < kMbW; ++x) {
            Macroblock mb;
            mb.x = x;
            mb.y = y;
            mb.intra = false;
            if (x == 0 && y == 0) {
                mb.mvdx = mvx;
                mb.mvdy = mvy;
            }
            d.macroblock(mb);
        }
    }
    d.frameEnd(FrameEnd{});
}

// The plain model: each sample of the reference, with the edges repeated,
// averaged with its neighbours at half-sample offsets.
std::vector<uint8_t> shifted(const std::vector<uint8_t> &ref, int w, int h, int vx, int vy,
                             int rounding)
{
    auto at = [&](int x, int y) {
        return ref[static_cast<std::size_t>(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
    };
    std::vector<uint8_t> out(ref.size());
    const int fx = vx & 1, fy = vy & 1, ix = vx >> 1, iy = vy >> 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int a = at(x + ix, y + iy), b = at(x + ix + fx, y + iy),
                      c = at(x + ix, y + iy + fy), e = at(x + ix + fx, y + iy + fy);
            int v;
            if (fx && fy)
                v = (a + b + c + e + 2 - rounding) >> 2;
            else if (fx)
                v = (a + b + 1 - rounding) >> 1;
            else if (fy)
                v = (a + c + 1 - rounding) >> 1;
            else
                v = a;
            out[static_cast<std::size_t>(y * w + x)] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

// The luminance vector's chrominance counterpart, H.263's rule: a quarter
// of the luminance half samples, in chrominance half samples, a fraction
// of a quarter or three quarters taken as a half.
int chromaModel(int v)
{
    const int whole = v >= 0 ? v / 4 : -((-v + 3) / 4);  // floor(v / 4)
    return 2 * whole + (v - 4 * whole != 0 ? 1 : 0);
}

TEST(MsMpeg4Decoder, FlipFlopRoundingAlternatesFromTheIFrame)
{
    for (const bool flipFlop : {true, false}) {
        for (const auto &[vx, vy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1},
                                     std::pair{-3, 5}, std::pair{7, -1}}) {
            std::mt19937 rng(static_cast<unsigned>(vx * 31 + vy + flipFlop));
            Collect out;
            DecodeContext ctx;
            ctx.frames = &out;
            MsMpeg4Decoder d(ctx);
            intraFrame(d, flipFlop, rng);
            for (int p = 0; p < 4; ++p)
                shiftedFrame(d, vx, vy);
            ASSERT_EQ(out.shown.size(), 5u);
            for (int p = 1; p <= 4; ++p) {
                // After an I frame the rounding is off for the first P frame
                // and alternates with the switch; without it, never.
                const int rounding = flipFlop ? (p % 2 == 0 ? 1 : 0) : 0;
                for (int i = 0; i < 3; ++i) {
                    const int w = i ? 8 * kMbW : 16 * kMbW, h = i ? 8 * kMbH : 16 * kMbH;
                    const int cx = i ? chromaModel(vx) : vx, cy = i ? chromaModel(vy) : vy;
                    EXPECT_EQ(out.shown[p].planes[i],
                              shifted(out.shown[p - 1].planes[i], w, h, cx, cy, rounding))
                        << "flip-flop " << flipFlop << ", vector " << vx << "," << vy
                        << ", P frame " << p << ", plane " << i;
                }
            }
        }
    }
}

// Pictures one macroblock wide or high, whose planes are a single block
// across: every vector there reads past an edge, or right up to it, and
// each macroblock's prediction must be the plain model's with the edges
// repeated, at the vector the decoder reports for it.
TEST(MsMpeg4Decoder, PicturesOneBlockAcrossRepeatTheirEdges)
{
    std::mt19937 rng(9);
    for (const auto &[mbW, mbH] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{3, 1}}) {
        Collect out;
        DecodeContext ctx;
        ctx.frames = &out;
        ctx.wantMbs = true;
        MsMpeg4Decoder d(ctx);
        FrameHeader h;
        h.quant = 3;
        h.width = 16 * mbW;
        h.height = 16 * mbH;
        h.mbW = mbW;
        h.mbH = mbH;
        h.sliceCode = 0x17;
        h.sliceRows = mbH;
        std::uniform_int_distribution<int> dc(-20, 20), mvd(-9, 9);
        d.frame(h);
        for (int i = 0; i < mbW * mbH; ++i) {
            Macroblock mb;
            mb.x = i % mbW;
            mb.y = i / mbW;
            for (auto &b : mb.blocks)
                b.dcDiff = dc(rng);
            d.macroblock(mb);
        }
        d.frameEnd(FrameEnd{});  // no extension: every P frame rounds
        h.type = 'P';
        for (int frame = 1; frame <= 6; ++frame) {
            d.frame(h);
            for (int i = 0; i < mbW * mbH; ++i) {
                Macroblock mb;
                mb.x = i % mbW;
                mb.y = i / mbW;
                mb.intra = false;
                mb.mvdx = mvd(rng);
                mb.mvdy = mvd(rng);
                d.macroblock(mb);
            }
            d.frameEnd(FrameEnd{});
            ASSERT_EQ(out.shown.size(), static_cast<std::size_t>(frame + 1));
            const Shown &now = out.shown[frame], &before = out.shown[frame - 1];
            for (int i = 0; i < mbW * mbH; ++i) {
                const MbDraw &m = now.info.mbs[static_cast<std::size_t>(i)];
                for (int p = 0; p < 3; ++p) {
                    const int size = p ? 8 : 16, w = size * mbW, hh = size * mbH;
                    const int vx = p ? chromaModel(m.mvx[0]) : m.mvx[0];
                    const int vy = p ? chromaModel(m.mvy[0]) : m.mvy[0];
                    const std::vector<uint8_t> want = shifted(before.planes[p], w, hh, vx, vy, 0);
                    for (int r = 0; r < size; ++r) {
                        const auto row =
                            static_cast<std::size_t>((i / mbW * size + r) * w + i % mbW * size);
                        ASSERT_TRUE(std::equal(want.begin() + row, want.begin() + row + size,
                                               now.planes[p].begin() + row))
                            << mbW << "x" << mbH << " macroblocks, frame " << frame
                            << ", macroblock " << i << ", vector " << m.mvx[0] << "," << m.mvy[0]
                            << ", plane " << p << ", row " << r;
                    }
                }
            }
        }
    }
}

int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Vectors of P frames against the plain rule: the median of left, top and
// top-right (zero outside the picture and for intra or skipped
// macroblocks); in a slice's first row the left one, zero at its start;
// the sum wrapped into -63..63. Slices come from the I frame before.
TEST(MsMpeg4Decoder, VectorPredictionMatchesTheMedianRule)
{
    std::mt19937 rng(12);
    for (const int sliceRows : {kMbH, 1, 2}) {
        Collect out;
        DecodeContext ctx;
        ctx.frames = &out;
        ctx.wantMbs = true;
        MsMpeg4Decoder d(ctx);
        d.frame(header('I', 8, sliceRows));
        for (int y = 0; y < kMbH; ++y)
            for (int x = 0; x < kMbW; ++x) {
                Macroblock mb;
                mb.x = x;
                mb.y = y;
                d.macroblock(mb);
            }
        d.frameEnd(FrameEnd{});
        for (int frame = 0; frame < 20; ++frame) {
            d.frame(header('P', 8, sliceRows));
            std::vector<int> mx((kMbW + 2) * (kMbH + 1)), my(mx.size());
            auto cell = [](int x, int y) {
                return static_cast<std::size_t>((y + 1) * (kMbW + 2) + x + 1);
            };
            std::uniform_int_distribution<int> kind(0, 5), mvd(-32, 31);
            for (int y = 0; y < kMbH; ++y) {
                for (int x = 0; x < kMbW; ++x) {
                    Macroblock mb;
                    mb.x = x;
                    mb.y = y;
                    const int k = kind(rng);
                    mb.intra = k == 0;
                    mb.skipped = k == 1;
                    mb.mvdx = mvd(rng);
                    mb.mvdy = mvd(rng);
                    d.macroblock(mb);
                    int vx = 0, vy = 0;
                    if (!mb.intra && !mb.skipped) {
                        int px, py;
                        if (y % sliceRows == 0) {
                            px = mx[cell(x - 1, y)];
                            py = my[cell(x - 1, y)];
                        } else {
                            px = median(mx[cell(x - 1, y)], mx[cell(x, y - 1)],
                                        mx[cell(x + 1, y - 1)]);
                            py = median(my[cell(x - 1, y)], my[cell(x, y - 1)],
                                        my[cell(x + 1, y - 1)]);
                        }
                        auto wrap = [](int v) { return v <= -64 ? v + 64 : v >= 64 ? v - 64 : v; };
                        vx = wrap(px + mb.mvdx);
                        vy = wrap(py + mb.mvdy);
                    }
                    mx[cell(x, y)] = vx;
                    my[cell(x, y)] = vy;
                }
            }
            d.frameEnd(FrameEnd{});
            const FrameInfo &info = out.shown.back().info;
            ASSERT_EQ(info.mbs.size(), static_cast<std::size_t>(kMbW * kMbH));
            for (int y = 0; y < kMbH; ++y)
                for (int x = 0; x < kMbW; ++x) {
                    const MbDraw &m = info.mbs[static_cast<std::size_t>(y * kMbW + x)];
                    const int vx = m.vectors ? m.mvx[0] : 0, vy = m.vectors ? m.mvy[0] : 0;
                    EXPECT_EQ(vx, mx[cell(x, y)])
                        << "slice rows " << sliceRows << ", mb " << x << "," << y;
                    EXPECT_EQ(vy, my[cell(x, y)])
                        << "slice rows " << sliceRows << ", mb " << x << "," << y;
                }
        }
    }
}

// A skipped macroblock repeats the previous picture there, whatever the
// pictures before did at that place: each P frame mixes skipped, moved and
// intra macroblocks at random (a skipped one after a changed one, after a
// skipped one, after a concealed one), and now and then loses its second
// half. Every skipped macroblock's samples must be the previous picture's.
TEST(MsMpeg4Decoder, SkippedMacroblocksRepeatThePreviousPicture)
{
    std::mt19937 rng(5);
    Collect out;
    DecodeContext ctx;
    ctx.frames = &out;
    MsMpeg4Decoder d(ctx);
    intraFrame(d, false, rng);
    std::uniform_int_distribution<int> kind(0, 3), mvd(-6, 6), dc(-20, 20);
    for (int frame = 1; frame <= 24; ++frame) {
        d.frame(header('P', 3, kMbH));
        const bool lose = frame % 3 == 0;
        const int coded = lose ? kMbW * kMbH / 2 : kMbW * kMbH;
        std::vector<bool> skipped(static_cast<std::size_t>(kMbW * kMbH));
        for (int i = 0; i < coded; ++i) {
            Macroblock mb;
            mb.x = i % kMbW;
            mb.y = i / kMbW;
            const int k = kind(rng);
            mb.intra = k == 0;
            mb.skipped = k >= 2;
            if (mb.intra) {
                for (auto &b : mb.blocks)
                    b.dcDiff = dc(rng);
            } else if (!mb.skipped) {
                mb.mvdx = mvd(rng);
                mb.mvdy = mvd(rng);
            }
            skipped[static_cast<std::size_t>(i)] = mb.skipped && !lose;
            d.macroblock(mb);
        }
        FrameEnd e;
        if (lose)
            e.lostFrom = coded;
        d.frameEnd(e);
        ASSERT_EQ(out.shown.size(), static_cast<std::size_t>(frame + 1));
        for (int i = 0; i < kMbW * kMbH; ++i) {
            if (!skipped[static_cast<std::size_t>(i)])
                continue;
            for (int p = 0; p < 3; ++p) {
                const int size = p ? 8 : 16, w = size * kMbW;
                const std::vector<uint8_t> &now = out.shown[frame].planes[p],
                                           &before = out.shown[frame - 1].planes[p];
                for (int r = 0; r < size; ++r) {
                    const auto row =
                        static_cast<std::size_t>((i / kMbW * size + r) * w + i % kMbW * size);
                    ASSERT_TRUE(std::equal(now.begin() + row, now.begin() + row + size,
                                           before.begin() + row))
                        << "frame " << frame << ", macroblock " << i << ", plane " << p << ", row "
                        << r;
                }
            }
        }
    }
}

TEST(MsMpeg4Decoder, DcScalersOfEveryQuantiser)
{
    // The scalers FFmpeg's decoder uses for this format, by quantiser.
    const int luma[32] = {0,  8,  8,  8,  8,  10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23,
                          24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    const int chroma[32] = {0,  8,  8,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14,
                            14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22};
    for (int q = 1; q < 32; ++q) {
        EXPECT_EQ(MsMpeg4Decoder::lumaDcScale(q), luma[q]) << q;
        EXPECT_EQ(MsMpeg4Decoder::chromaDcScale(q), chroma[q]) << q;
    }
    // The predictor's division is the rounded quotient of every stored DC
    // (level x scaler, up to 255 x 39 and some headroom).
    for (int scale = 8; scale <= 39; ++scale)
        for (int stored = 0; stored < 1 << 15; ++stored)
            ASSERT_EQ(MsMpeg4Decoder::scaledDc(stored, scale), (stored + scale / 2) / scale)
                << stored << " / " << scale;
}

}  // namespace

namespace {

class Runs : public ConcealmentSink {
public:
    void concealed(const Concealment &c) override { runs.push_back(c); }
    std::vector<Concealment> runs;
};

// A P frame lost part way, after one that moved every macroblock by v: its
// macroblocks come from the reference by the vector at the same place there
// and their concealed neighbours' (the suspect ones before the fault too),
// which gives the picture the whole frame would have given; the runs say
// which macroblocks were made up and why.
TEST(MsMpeg4Decoder, ALostPFrameTakesTheVectorsAroundIt)
{
    for (const Mv v : {Mv{6, 4}, Mv{-4, 2}, Mv{3, -5}}) {
        Collect whole, lost;
        Runs runs;
        DecodeContext wholeCtx{&whole};
        DecodeContext lostCtx{&lost};
        lostCtx.concealed = &runs;
        MsMpeg4Decoder a(wholeCtx), b(lostCtx);
        for (MsMpeg4Decoder *d : {&a, &b}) {
            std::mt19937 rng(7);
            intraFrame(*d, false, rng);
            shiftedFrame(*d, v.x, v.y);
        }
        shiftedFrame(a, v.x, v.y);
        FrameHeader h = header('P', 3, kMbH);
        h.index = 2;
        b.frame(h);
        constexpr int kLost = 6;
        for (int i = 0; i < kLost; ++i) {
            Macroblock mb;
            mb.x = i % kMbW;
            mb.y = i / kMbW;
            mb.intra = false;
            b.macroblock(mb);  // vectors as coded would not matter: suspect
        }
        FrameEnd e;
        e.lostFrom = kLost;
        b.frameEnd(e);
        ASSERT_EQ(lost.shown.size(), 3u);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(lost.shown[2].planes[p], whole.shown[2].planes[p])
                << "vector " << v.x << "," << v.y << " plane " << p;
        ASSERT_EQ(runs.runs.size(), 2u);
        EXPECT_EQ(runs.runs[0].frame, 2);
        EXPECT_EQ(runs.runs[0].firstMb, 0);
        EXPECT_EQ(runs.runs[0].mbCount, kLost);
        EXPECT_EQ(runs.runs[0].cause, "decoded just before a fault");
        EXPECT_EQ(runs.runs[1].firstMb, kLost);
        EXPECT_EQ(runs.runs[1].mbCount, kMbW * kMbH - kLost);
        EXPECT_EQ(runs.runs[1].cause, "lost after a fault");
    }
}

}  // namespace
