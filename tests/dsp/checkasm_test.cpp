// SPDX-License-Identifier: BSD-2-Clause
// Every SIMD version of a reconstruction kernel against its reference, bit
// for bit, on seeded random inputs and the extremes (flat and alternating
// samples, coefficients at and past the transform's bounds, every size,
// fraction, rounding control and the average forms), each source buffer
// allocated to the bytes the kernel may read so that a sanitizer sees an
// overread; and the references against the decoder code they were moved
// from. DspCost.* (run with --gtest_also_run_disabled_tests) prints each
// version's cost per call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reconstruction/dsp/dsp.h"
#include "reconstruction/h263/h263_filters.h"
#include "reconstruction/idct.h"
#include "reconstruction/mpeg4/mpeg4_mc.h"
#include "reconstruction/picture.h"

namespace {

using decode::dsp::Table;

struct Variant {
    std::string name;
    Table table;
};

// The versions this CPU runs, the reference first.
std::vector<Variant> variants()
{
    using namespace decode::dsp;
    std::vector<Variant> v{{"c", tableFor(0)}};
    const unsigned cpu = cpuFlags();
    if (cpu & kCpuSse2)
        v.push_back({"sse2", tableFor(kCpuSse2)});
    if (cpu & kCpuAvx2)
        v.push_back({"avx2", tableFor(kCpuSse2 | kCpuAvx2)});
    if (cpu & kCpuNeon)
        v.push_back({"neon", tableFor(kCpuNeon)});
    return v;
}

// Samples of one of the telling kinds: uniform, flat black or white,
// alternating black and white (the filters' largest overshoot), or smooth.
void fillSamples(std::mt19937 &rng, uint8_t *p, size_t n)
{
    const int kind = static_cast<int>(rng() % 6);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0:
            p[i] = 0;
            break;
        case 1:
            p[i] = 255;
            break;
        case 2:
            p[i] = (i ^ (i / 17)) & 1 ? 255 : 0;
            break;
        case 3:
            p[i] = static_cast<uint8_t>(128 + (rng() % 9) - 4);
            break;
        default:
            p[i] = static_cast<uint8_t>(rng());
        }
    }
}

// A source of rows x cols samples at stride apart, on the heap with
// nothing after its last sample.
struct Source {
    std::vector<uint8_t> bytes;
    ptrdiff_t stride;
    Source(std::mt19937 &rng, int rows, int cols, ptrdiff_t s)
        : bytes(static_cast<size_t>((rows - 1) * s + cols))
        , stride(s)
    {
        fillSamples(rng, bytes.data(), bytes.size());
    }
    const uint8_t *data() const { return bytes.data(); }
};

// Destinations: one per variant, the same random samples in each.
struct Destinations {
    static constexpr ptrdiff_t kStride = 40;
    std::vector<std::vector<uint8_t>> d;
    Destinations(std::mt19937 &rng, size_t count)
    {
        std::vector<uint8_t> start(kStride * 18);
        fillSamples(rng, start.data(), start.size());
        d.assign(count, start);
    }
    uint8_t *at(size_t i) { return d[i].data() + kStride; }
};

std::string dump(const uint8_t *p, ptrdiff_t stride, int w, int h)
{
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            s += std::to_string(p[y * stride + x]) + " ";
        s += "\n";
    }
    return s;
}

// Runs call(table, dst) for every variant and expects each one's
// destination (the whole buffer, what lies around the block included) to
// be the reference's.
template <class Call>
void expectSame(std::mt19937 &rng, const std::vector<Variant> &vs, const std::string &what, int w,
                int h, Call &&call)
{
    Destinations dst(rng, vs.size());
    for (size_t i = 0; i < vs.size(); ++i)
        call(vs[i].table, dst.at(i));
    for (size_t i = 1; i < vs.size(); ++i)
        ASSERT_TRUE(dst.d[0] == dst.d[i])
            << vs[i].name << " " << what << "\nreference:\n"
            << dump(dst.at(0), Destinations::kStride, w, h) << vs[i].name << ":\n"
            << dump(dst.at(i), Destinations::kStride, w, h);
}

TEST(DspCheckasm, HalfSample)
{
    std::mt19937 rng(1);
    const auto vs = variants();
    for (int size : {8, 16})
        for (int frac = 0; frac < 4; ++frac)
            for (int rounding = 0; rounding < 2; ++rounding)
                for (int average = 0; average < 2; ++average)
                    for (int trial = 0; trial < 30; ++trial) {
                        const int fx = frac & 1, fy = frac >> 1;
                        const ptrdiff_t stride = size + fx + static_cast<int>(rng() % 24);
                        const Source src(rng, size + fy, size + fx, stride);
                        const std::string what =
                            "halfSample size " + std::to_string(size) + " fx " +
                            std::to_string(fx) + " fy " + std::to_string(fy) + " rounding " +
                            std::to_string(rounding) + " average " + std::to_string(average);
                        expectSame(rng, vs, what, size, size, [&](const Table &t, uint8_t *d) {
                            t.halfSample[average](d, Destinations::kStride, src.data(), src.stride,
                                                  size, fx, fy, rounding);
                        });
                    }
}

TEST(DspCheckasm, QuarterSamplePasses)
{
    std::mt19937 rng(2);
    const auto vs = variants();
    for (int size : {8, 16})
        for (int frac = 1; frac < 4; ++frac)
            for (int rounding = 0; rounding < 2; ++rounding)
                for (int average = 0; average < 2; ++average)
                    for (int trial = 0; trial < 30; ++trial) {
                        const std::string how = " size " + std::to_string(size) + " frac " +
                                                std::to_string(frac) + " rounding " +
                                                std::to_string(rounding) + " average " +
                                                std::to_string(average);
                        const int height = size + static_cast<int>(rng() % 2);
                        const Source rows(rng, height, size + 1,
                                          size + 1 + static_cast<int>(rng() % 24));
                        expectSame(rng, vs, "qpelH height " + std::to_string(height) + how, size,
                                   height, [&](const Table &t, uint8_t *d) {
                                       t.qpelH[average](d, Destinations::kStride, rows.data(),
                                                        rows.stride, size, height, frac, rounding);
                                   });
                        const Source columns(rng, size + 1, size,
                                             size + static_cast<int>(rng() % 24));
                        expectSame(rng, vs, "qpelV" + how, size, size,
                                   [&](const Table &t, uint8_t *d) {
                                       t.qpelV[average](d, Destinations::kStride, columns.data(),
                                                        columns.stride, size, frac, rounding);
                                   });
                    }
}

// Coefficient blocks of the shapes the transform's paths tell apart.
std::vector<int16_t> coefficientBlock(std::mt19937 &rng, int kind)
{
    std::vector<int16_t> b(64, 0);
    auto level = [&](int lo, int hi) {
        return static_cast<int16_t>(lo +
                                    static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
    };
    switch (kind) {
    case 0:  // zero
        break;
    case 1:  // a DC alone, any value within the bounds
        b[0] = level(-2048, 2047);
        break;
    case 2:  // a few small levels (most inter blocks)
        for (int i = 0; i < 1 + static_cast<int>(rng() % 6); ++i)
            b[rng() % 2 ? rng() % 16 : (rng() % 4) * 8 + rng() % 4] = level(-40, 40);
        break;
    case 3:  // only the first row, or the first two
        for (int i = 0; i < 8 * (1 + static_cast<int>(rng() % 2)); ++i)
            b[i] = level(-200, 200);
        break;
    case 4:  // dense, magnitudes summing to about 4096: both sides of the 32-bit bound
        for (int i = 0; i < 64; ++i)
            b[i] = level(-128, 128);
        break;
    case 5: {  // magnitudes summing to exactly 4096 or 4097
        const int total = 4096 + static_cast<int>(rng() % 2);
        int left = total;
        while (left > 0) {
            const int m = std::min(left, 1 + static_cast<int>(rng() % 600));
            const int i = static_cast<int>(rng() % 64);
            if (std::abs(b[i]) + m > 2048)
                continue;
            b[i] = static_cast<int16_t>(b[i] >= 0 ? b[i] + m : b[i] - m);
            left -= m;
        }
        break;
    }
    case 6:  // single coefficients at the bounds, anywhere
        for (int i = 0; i < 1 + static_cast<int>(rng() % 3); ++i)
            b[rng() % 64] = rng() % 2 ? 2047 : -2048;
        break;
    case 7:  // a few levels anywhere, of any size within the bounds
        for (int i = 0; i < 1 + static_cast<int>(rng() % 12); ++i)
            b[rng() % 64] = level(-2047, 2047);
        break;
    case 8:  // dense at the bounds: the 64-bit path
        for (int i = 0; i < 64; ++i)
            b[i] = level(-2048, 2047);
        break;
    case 9:  // a level or two past the bounds, magnitudes summing to 4096 or less
        b[rng() % 64] = rng() % 2 ? level(2048, 4000) : level(-4000, -2049);
        if (rng() % 2)
            b[rng() % 64] = level(-96, 96);
        break;
    default:  // past the bounds (an unclipped dequantisation): the exact path
        for (int i = 0; i < 64; ++i)
            b[i] = level(-300, 300);
        b[rng() % 64] = rng() % 2 ? level(2048, 32767) : level(-32768, -2049);
        break;
    }
    return b;
}

// The positions of a block's nonzero coefficients, bit 8 * row + col.
uint64_t codedOf(const std::vector<int16_t> &b)
{
    uint64_t coded = 0;
    for (int i = 0; i < 64; ++i)
        coded |= uint64_t{b[i] != 0} << i;
    return coded;
}

// What a caller may pass as coded for block b: nothing known, the nonzero
// positions exactly, or those and some zero ones.
std::vector<uint64_t> codedChoices(std::mt19937 &rng, const std::vector<int16_t> &b)
{
    const uint64_t exact = codedOf(b);
    const uint64_t extra = (uint64_t{rng()} << 32 | rng()) & (uint64_t{rng()} << 32 | rng());
    return {decode::dsp::kAnyCoded, exact, exact | extra, exact | 1};
}

TEST(DspCheckasm, Idct)
{
    std::mt19937 rng(3);
    const auto vs = variants();
    for (int kind = 0; kind < 11; ++kind)
        for (int trial = 0; trial < 400; ++trial) {
            const std::vector<int16_t> block = coefficientBlock(rng, kind);
            std::ostringstream text;
            text << "block kind " << kind << ":";
            for (int16_t c : block)
                text << " " << c;
            for (uint64_t coded : codedChoices(rng, block)) {
                std::ostringstream how;
                how << std::hex << " coded " << coded << " " << text.str();
                expectSame(rng, vs, "idctPut" + how.str(), 8, 8, [&](const Table &t, uint8_t *d) {
                    t.idctPut(block.data(), d, Destinations::kStride, coded);
                });
                expectSame(rng, vs, "idctAdd" + how.str(), 8, 8, [&](const Table &t, uint8_t *d) {
                    t.idctAdd(block.data(), d, Destinations::kStride, coded);
                });
            }
        }
}

// Every version's put and add against the dense transform (no shortcuts)
// clamped to samples, the destination's samples 0..255 each against every
// residual: what a shorter path must give.
void expectDense(const std::vector<Variant> &vs, const std::vector<int16_t> &block, uint64_t coded,
                 const std::string &what)
{
    int16_t residuals[64];
    std::copy(block.begin(), block.end(), residuals);
    decode::idctDense(residuals);
    for (const Variant &v : vs)
        for (int base = 0; base < 256; base += 51) {
            uint8_t put[8 * 9], add[8 * 9];
            for (int i = 0; i < 8 * 9; ++i)
                put[i] = add[i] = static_cast<uint8_t>(base + i * 37);
            v.table.idctPut(block.data(), put, 9, coded);
            v.table.idctAdd(block.data(), add, 9, coded);
            for (int i = 0; i < 64; ++i) {
                const int at = (i / 8) * 9 + i % 8;
                const int start = static_cast<uint8_t>(base + at * 37);
                ASSERT_EQ(put[at], std::clamp<int>(residuals[i], 0, 255))
                    << v.name << " idctPut " << what << ", sample " << i;
                ASSERT_EQ(add[at], std::clamp<int>(start + residuals[i], 0, 255))
                    << v.name << " idctAdd " << what << ", sample " << i << " on " << start;
            }
            for (int y = 0; y < 8; ++y) {
                const auto start = static_cast<uint8_t>(base + (9 * y + 8) * 37);
                ASSERT_EQ(put[9 * y + 8], start)
                    << v.name << " idctPut " << what << ": past row " << y;
                ASSERT_EQ(add[9 * y + 8], start)
                    << v.name << " idctAdd " << what << ": past row " << y;
            }
        }
}

// A DC alone: the dense transform is flat at (dc + 4) >> 3 (clamped to
// residuals) for every value a block may hold, and every version, told the
// shape or left to find it, adds or puts that one value.
TEST(DspCheckasm, IdctDcAloneIsFlat)
{
    const auto vs = variants();
    for (int dc = -32768; dc <= 32767; ++dc) {
        std::vector<int16_t> block(64, 0);
        block[0] = static_cast<int16_t>(dc);
        int16_t residuals[64];
        std::copy(block.begin(), block.end(), residuals);
        decode::idctDense(residuals);
        const int flat = std::clamp((dc + 4) >> 3, -256, 255);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(residuals[i], flat) << "DC " << dc << ", sample " << i;
        const int16_t *b = block.data();
        for (const Variant &v : vs)
            for (uint64_t coded : {uint64_t{1}, decode::dsp::kAnyCoded}) {
                uint8_t put[64], add[64];
                for (int i = 0; i < 64; ++i)
                    put[i] = add[i] = static_cast<uint8_t>(i * 4 + (dc & 3));
                v.table.idctPut(b, put, 8, coded);
                v.table.idctAdd(b, add, 8, coded);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_EQ(put[i], std::clamp(flat, 0, 255))
                        << v.name << " idctPut DC " << dc << " coded " << coded;
                    ASSERT_EQ(add[i], std::clamp(i * 4 + (dc & 3) + flat, 0, 255))
                        << v.name << " idctAdd DC " << dc << " coded " << coded << ", sample " << i;
                }
            }
    }
}

// Blocks within each box of rows x columns the kernels tell apart (the
// first row, the first column, the top left 2x2 and 4x4 corners, the first
// two or four rows, the left half and one past each bound), of small
// levels, levels at the bounds, magnitudes summing to just within and just
// past the 32-bit path's 4096, and levels past the bounds: each version's
// result, told the exact positions, the whole box or nothing, is the dense
// transform's.
TEST(DspCheckasm, IdctShapesGiveTheDenseResult)
{
    const auto vs = variants();
    std::mt19937 rng(1180);
    const int kRows[] = {1, 2, 3, 4, 5, 8}, kCols[] = {1, 2, 4, 5, 8};
    for (int rows : kRows)
        for (int cols : kCols)
            for (int trial = 0; trial < 120; ++trial) {
                std::vector<int16_t> b(64, 0);
                auto at = [&] {
                    return 8 * static_cast<int>(rng() % rows) + static_cast<int>(rng() % cols);
                };
                auto level = [&](int limit) {
                    return static_cast<int16_t>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
                };
                const int kind = trial % 6;
                const int count = 1 + static_cast<int>(rng() % (kind == 0 ? 4 : 16));
                if (kind == 4 && rows * cols >= 4) {  // magnitudes summing to 4096 or 4097
                    int left = 4096 + trial % 2;
                    while (left > 0) {
                        const int i = at(), m = std::min(left, 1 + static_cast<int>(rng() % 900));
                        if (std::abs(b[i]) + m > 2048)
                            continue;
                        b[i] = static_cast<int16_t>(b[i] >= 0 ? b[i] + m : b[i] - m);
                        left -= m;
                    }
                } else {
                    for (int k = 0; k < count; ++k)
                        b[at()] = level(kind == 0 ? 40 : kind == 1 ? 300 : 2047);
                }
                if (kind == 3)  // the box's far corner: the shape is the whole box
                    b[8 * (rows - 1) + cols - 1] = level(200);
                if (kind == 5)  // one level past the bounds
                    b[at()] = rng() % 2 ? 3000 : -32768;
                uint64_t box = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x)
                        box |= uint64_t{1} << (8 * y + x);
                std::ostringstream what;
                what << rows << "x" << cols << " trial " << trial << ":";
                for (int16_t c : b)
                    what << " " << c;
                for (uint64_t coded : {codedOf(b), box, decode::dsp::kAnyCoded}) {
                    std::ostringstream how;
                    how << what.str() << " coded " << std::hex << coded;
                    expectDense(vs, b, coded, how.str());
                }
            }
}

TEST(DspCheckasm, H263Filters)
{
    std::mt19937 rng(8);
    const auto vs = variants();
    for (int trial = 0; trial < 400; ++trial) {
        uint8_t pred[5][64];
        for (auto &p : pred)
            fillSamples(rng, p, 64);
        expectSame(rng, vs, "obmc", 8, 8,
                   [&](const Table &t, uint8_t *d) { t.obmc(pred, d, Destinations::kStride); });
    }
    // Every strength, on samples of every kind and on small steps across
    // the edge (every branch of the correction).
    for (int strength = 1; strength <= 12; ++strength)
        for (int trial = 0; trial < 60; ++trial) {
            const bool smooth = trial % 2;
            const int base = static_cast<int>(rng() % 256);
            auto fill = [&](uint8_t *d) {
                if (!smooth)
                    return;
                for (int i = 0; i < Destinations::kStride * 12; ++i)
                    d[i] = static_cast<uint8_t>(
                        std::clamp(base + static_cast<int>(rng() % 61) - 30, 0, 255));
            };
            std::vector<uint8_t> area(Destinations::kStride * 12);
            fill(area.data());
            const int x = 2 + static_cast<int>(rng() % 8);
            expectSame(rng, vs, "deblockH strength " + std::to_string(strength), 12, 8,
                       [&](const Table &t, uint8_t *d) {
                           if (smooth)
                               std::copy(area.begin(), area.end(), d);
                           t.deblockH(d + 2 * Destinations::kStride + x, Destinations::kStride,
                                      strength);
                       });
            expectSame(rng, vs, "deblockV strength " + std::to_string(strength), 12, 8,
                       [&](const Table &t, uint8_t *d) {
                           if (smooth)
                               std::copy(area.begin(), area.end(), d);
                           t.deblockV(d + x, Destinations::kStride, strength);
                       });
        }
}

// The warp on a small plane: positions inside, past every edge, and far
// enough out that they no longer fit 32 bits; every accuracy and both
// rounding controls.
TEST(DspCheckasm, Warp)
{
    std::mt19937_64 rng(9);
    const auto vs = variants();
    const int width = 24, height = 16;
    std::vector<uint8_t> plane(width * height);
    std::mt19937 fill(10);
    for (int trial = 0; trial < 600; ++trial) {
        fillSamples(fill, plane.data(), plane.size());
        const int shift = 1 + static_cast<int>(rng() % 4);
        const int64_t unit = int64_t{1} << (16 + shift);
        auto offset = [&](int64_t reach) {
            return static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * reach + 1)) - reach;
        };
        // Mostly near the plane; one in eight far out.
        const int64_t reach = trial % 8 == 0 ? int64_t{1} << 40 : 40 * unit;
        const decode::dsp::WarpParams w{offset(reach),
                                        offset(reach),
                                        unit + offset(unit / 4),
                                        offset(unit / 4),
                                        offset(unit / 4),
                                        unit + offset(unit / 4),
                                        shift,
                                        (1 << (2 * shift - 1)) - static_cast<int>(rng() % 2)};
        const int size = rng() % 2 ? 16 : 8;
        expectSame(fill, vs, "warp trial " + std::to_string(trial), size, size,
                   [&](const Table &t, uint8_t *d) {
                       t.warp(d, Destinations::kStride, plane.data(), width, width, height, w,
                              size);
                   });
    }
}

// The references against the decoder's code of today, which is to call
// them: the quarter-sample composition against predictQuarterSample, the
// warp against warpBlock, the H.263 filters against theirs.
TEST(DspReference, QuarterSampleIsTheDecodersPrediction)
{
    std::mt19937 rng(4);
    decode::Plane ref;
    ref.allocate(48, 32, decode::Picture::kLumaBorder);
    fillSamples(rng, ref.at(0, 0), 0);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            *ref.at(x, y) = static_cast<uint8_t>(rng());
    ref.extendEdges();
    for (const auto &v : variants())
        for (int size : {8, 16})
            for (int trial = 0; trial < 400; ++trial) {
                const int x = static_cast<int>(rng() % 4) * 8, y = static_cast<int>(rng() % 3) * 8;
                const int mvx = static_cast<int>(rng() % 129) - 64;
                const int mvy = static_cast<int>(rng() % 129) - 64;
                const int rounding = static_cast<int>(rng() % 2);
                const bool average = rng() % 2;
                uint8_t want[16 * 16], got[16 * 16];
                fillSamples(rng, want, sizeof want);
                std::memcpy(got, want, sizeof got);
                decode::mpeg4::predictQuarterSample(ref, x, y, mvx, mvy, size, rounding, want, 16,
                                                    average);
                // Inside the border the block reads the plane; outside, its
                // emulated edges.
                const int px = x + (mvx >> 2), py = y + (mvy >> 2), n = size + 1;
                uint8_t edge[17 * 17];
                const uint8_t *src = ref.at(px, py);
                ptrdiff_t stride = ref.stride;
                const int b = ref.border;
                if (!(px >= -b && px + n <= ref.width + b && py >= -b &&
                      py + n <= ref.height + b)) {
                    v.table.emulateEdge(edge, 17, ref.at(0, 0), ref.stride, ref.width, ref.height,
                                        px, py, n, n);
                    src = edge;
                    stride = 17;
                }
                decode::dsp::quarterSample(v.table, got, 16, src, stride, size, mvx & 3, mvy & 3,
                                           rounding, average);
                ASSERT_EQ(0, std::memcmp(want, got, sizeof want))
                    << v.name << " size " << size << " at " << x << "," << y << " mv " << mvx << ","
                    << mvy << " rounding " << rounding << " average " << average;
            }
}

TEST(DspReference, WarpIsTheDecodersWarp)
{
    std::mt19937 rng(5);
    decode::Plane ref;
    ref.allocate(32, 32, decode::Picture::kLumaBorder);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            *ref.at(x, y) = static_cast<uint8_t>(rng());
    for (const auto &v : variants())
        for (int trial = 0; trial < 300; ++trial) {
            const int shift = 1 + static_cast<int>(rng() % 4);
            auto near = [&](int64_t unit) {
                return unit + static_cast<int64_t>(rng() % 8193) - 4096;
            };
            const int64_t unit = int64_t{1} << (16 + shift);
            decode::mpeg4::Warp w{
                static_cast<int64_t>(rng() % (80u << (16 + shift))) - (24 << (16 + shift)),
                static_cast<int64_t>(rng() % (80u << (16 + shift))) - (24 << (16 + shift)),
                near(unit),
                near(0),
                near(0),
                near(unit),
                shift,
                (1 << (2 * shift - 1)) - static_cast<int>(rng() % 2)};
            const int size = rng() % 2 ? 16 : 8;
            uint8_t want[16 * 16] = {}, got[16 * 16] = {};
            decode::mpeg4::warpBlock(ref, w, size, want, 16);
            v.table.warp(got, 16, ref.at(0, 0), ref.stride, ref.width, ref.height,
                         {w.ox, w.oy, w.dxx, w.dxy, w.dyx, w.dyy, w.shift, w.rounder}, size);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << v.name << " trial " << trial;
        }
}

TEST(DspReference, H263FiltersAreTheDecoders)
{
    std::mt19937 rng(6);
    for (const auto &v : variants())
        for (int trial = 0; trial < 300; ++trial) {
            uint8_t pred[5][64];
            for (auto &p : pred)
                fillSamples(rng, p, 64);
            uint8_t want[8 * 12], got[8 * 12];
            fillSamples(rng, want, sizeof want);
            std::memcpy(got, want, sizeof got);
            decode::h263::overlapBlock(pred, want + 2, 12);
            v.table.obmc(pred, got + 2, 12);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << v.name << " obmc";

            // Small steps across the edge, so that every branch of the
            // filter's correction is taken.
            const int qp = 1 + static_cast<int>(rng() % 31);
            uint8_t area[12 * 12];
            const int base = static_cast<int>(rng() % 256);
            for (auto &s : area)
                s = static_cast<uint8_t>(
                    std::clamp(base + static_cast<int>(rng() % 41) - 20, 0, 255));
            uint8_t a[12 * 12], b[12 * 12];
            std::memcpy(a, area, sizeof a);
            std::memcpy(b, area, sizeof b);
            const bool across = rng() % 2;
            uint8_t *pa = a + 4 * 12 + 2, *pb = b + 4 * 12 + 2;
            if (across) {
                decode::h263::filterEdge(pa, 12, 1, qp);
                v.table.deblockH(pb, 12, decode::dsp::kDeblockStrength[qp]);
            } else {
                decode::h263::filterEdge(pa, 1, 12, qp);
                v.table.deblockV(pb, 12, decode::dsp::kDeblockStrength[qp]);
            }
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a))
                << v.name << (across ? " deblockH" : " deblockV") << " qp " << qp;
        }
}

// The cost of each version of each kernel, in nanoseconds a call (the
// best of five runs of ZR_DSP_COST_CALLS calls, 20000 unless set). With
// ZR_DSP_COST_ONLY=kernel/version only that one runs, once, as an
// instruction counter wants it (scripts/dsp-insn-aarch64.sh).
int costCalls()
{
    const char *n = std::getenv("ZR_DSP_COST_CALLS");
    return n ? std::atoi(n) : 20000;
}

bool costWanted(const std::string &kernel, const std::string &version)
{
    const char *only = std::getenv("ZR_DSP_COST_ONLY");
    return !only || kernel + "/" + version == only;
}

template <class Call>
double nsPerCall(Call &&call)
{
    double best = 1e30;
    const int reps = std::getenv("ZR_DSP_COST_ONLY") ? 1 : 5;
    for (int rep = 0; rep < reps; ++rep) {
        const int kCalls = costCalls();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
            call(i);
        const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
        best = std::min(best, t.count() / kCalls);
    }
    return best;
}

TEST(DspCost, DISABLED_PerCall)
{
    std::mt19937 rng(7);
    const auto vs = variants();
    std::vector<uint8_t> src(64 * 64);
    fillSamples(rng, src.data(), src.size());
    for (auto &s : src)
        s = static_cast<uint8_t>(rng());
    alignas(16) uint8_t dst[64 * 64];
    std::vector<std::vector<int16_t>> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(coefficientBlock(rng, 2 + i % 2));
    std::printf("%-28s", "kernel (ns/call)");
    for (const auto &v : vs)
        std::printf("%9s", v.name.c_str());
    std::printf("\n");
    auto row = [&](const char *name, auto call) {
        std::printf("%-28s", name);
        for (const auto &v : vs) {
            if (costWanted(name, v.name))
                std::printf("%9.1f", nsPerCall([&](int i) { call(v.table, i); }));
            else
                std::printf("%9s", "-");
        }
        std::printf("\n");
    };
    // Inter blocks of up to six small levels, a DC alone, the top left 4x4
    // and a dense block, the shape found by the kernel or (+coded) told.
    std::vector<std::vector<int16_t>> dcs, lows;
    std::vector<uint64_t> blockCoded, lowCoded;
    for (int i = 0; i < 64; ++i) {
        blockCoded.push_back(codedOf(blocks[i]));
        dcs.push_back(coefficientBlock(rng, 1));
        std::vector<int16_t> low(64, 0);
        for (int k = 0; k < 6; ++k)
            low[8 * (rng() % 4) + rng() % 4] =
                static_cast<int16_t>(static_cast<int>(rng() % 81) - 40);
        low[0] = 12;
        lows.push_back(low);
        lowCoded.push_back(codedOf(low));
    }
    const auto dense = coefficientBlock(rng, 4);
    using decode::dsp::kAnyCoded;
    row("idctAdd.sparse", [&](const Table &t, int i) {
        t.idctAdd(blocks[i & 63].data(), dst + (i & 7) * 8, 64, kAnyCoded);
    });
    row("idctAdd.sparse+coded", [&](const Table &t, int i) {
        t.idctAdd(blocks[i & 63].data(), dst + (i & 7) * 8, 64, blockCoded[i & 63]);
    });
    row("idctAdd.dc", [&](const Table &t, int i) {
        t.idctAdd(dcs[i & 63].data(), dst + (i & 7) * 8, 64, kAnyCoded);
    });
    row("idctAdd.dc+coded",
        [&](const Table &t, int i) { t.idctAdd(dcs[i & 63].data(), dst + (i & 7) * 8, 64, 1); });
    row("idctAdd.4x4", [&](const Table &t, int i) {
        t.idctAdd(lows[i & 63].data(), dst + (i & 7) * 8, 64, kAnyCoded);
    });
    row("idctAdd.4x4+coded", [&](const Table &t, int i) {
        t.idctAdd(lows[i & 63].data(), dst + (i & 7) * 8, 64, lowCoded[i & 63]);
    });
    row("idctPut.dense",
        [&](const Table &t, int i) { t.idctPut(dense.data(), dst + (i & 7) * 8, 64, kAnyCoded); });
    // Every half-sample case: size, put or average, fraction (fx + 2 fy)
    // and rounding control (rN; whole samples have none).
    for (int size : {16, 8})
        for (int average = 0; average < 2; ++average)
            for (int frac = 0; frac < 4; ++frac)
                for (int rounding = 0; rounding < (frac ? 2 : 1); ++rounding) {
                    const std::string name =
                        "halfSample" + std::to_string(size) + (average ? ".avg.f" : ".put.f") +
                        std::to_string(frac) + (frac ? ".r" + std::to_string(rounding) : "");
                    row(name.c_str(), [&](const Table &t, int i) {
                        t.halfSample[average](dst, 64, src.data() + (i & 15), 64, size, frac & 1,
                                              frac >> 1, rounding);
                    });
                }
    row("qpelH8.put.9rows", [&](const Table &t, int i) {
        t.qpelH[0](dst, 64, src.data() + (i & 15), 64, 8, 9, 1 + i % 3, 0);
    });
    row("qpelH16.put.17rows", [&](const Table &t, int i) {
        t.qpelH[0](dst, 64, src.data() + (i & 15), 64, 16, 17, 1 + i % 3, 0);
    });
    row("qpelV8.avg", [&](const Table &t, int i) {
        t.qpelV[1](dst, 64, src.data() + (i & 15), 64, 8, 1 + i % 3, 0);
    });
    row("qpelV16.put", [&](const Table &t, int i) {
        t.qpelV[0](dst, 64, src.data() + (i & 15), 64, 16, 1 + i % 3, 0);
    });
    row("quarterSample16.f3,1", [&](const Table &t, int i) {
        decode::dsp::quarterSample(t, dst, 64, src.data() + (i & 15), 64, 16, 3, 1, 0, false);
    });
    row("obmc", [&](const Table &t, int i) {
        t.obmc(reinterpret_cast<const uint8_t(*)[64]>(src.data() + (i & 15) * 64), dst, 64);
    });
    row("deblockH", [&](const Table &t, int i) { t.deblockH(dst + 128 + (i & 7) * 8, 64, 6); });
    row("deblockV", [&](const Table &t, int i) { t.deblockV(dst + 128 + (i & 7) * 8, 64, 6); });
    decode::dsp::WarpParams w{0, 0, (1 << 18) + 300, 200, -100, (1 << 18) - 50, 2, 7};
    row("warp16", [&](const Table &t, int) { t.warp(dst, 64, src.data(), 64, 64, 64, w, 16); });
    row("emulateEdge17x17", [&](const Table &t, int i) {
        t.emulateEdge(dst, 64, src.data(), 64, 64, 64, -8 + (i & 7), 50, 17, 17);
    });
}

}  // namespace
