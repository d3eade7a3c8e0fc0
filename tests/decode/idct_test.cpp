// SPDX-License-Identifier: BSD-2-Clause
// The inverse DCT against the IEEE 1180-1990 accuracy procedure: blocks of
// random samples from the standard's generator, transformed forward in
// double precision, rounded and clipped to -2048..2047, then inverted both
// exactly and by the transform under test; the differences must stay within
// the standard's peak, mean-square and mean limits, for each input range and
// both signs. Also: zero in gives zero out, idctPut and idctAdd clamp the
// same transform, and coefficients outside the domain do no harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "reconstruction/idct.h"

namespace {

// The generator the standard specifies: a value in -low..high.
class Ieee1180Random {
public:
    int next(int low, int high)
    {
        state_ = state_ * 1103515245u + 12345u;  // 32-bit arithmetic, as specified
        const double x = static_cast<double>(state_ & 0x7ffffffe) / 0x7fffffff * (low + high + 1);
        return static_cast<int>(x) - low;
    }

private:
    uint32_t state_ = 1;
};

// The forward transform in double precision.
void forwardDct(const int samples[64], double out[64])
{
    double c[8][8];
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    double tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
                s += c[u][x] * samples[8 * y + x];
            tmp[8 * y + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                s += c[v][y] * tmp[8 * y + u];
            out[8 * v + u] = s;
        }
}

struct Range {
    int low, high;
};

TEST(Idct, Ieee1180Accuracy)
{
    const Range kRanges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const Range &r : kRanges)
        for (int sign : {1, -1}) {
            Ieee1180Random rng;
            double sumErr[64] = {}, sumSq[64] = {};
            int peak = 0;
            constexpr int kBlocks = 10000;
            for (int n = 0; n < kBlocks; ++n) {
                int samples[64];
                for (int &s : samples)
                    s = std::clamp(rng.next(r.low, r.high) * sign, -256, 255);
                double coef[64];
                forwardDct(samples, coef);
                int16_t ref[64], test[64];
                for (int i = 0; i < 64; ++i)
                    ref[i] = test[i] =
                        static_cast<int16_t>(std::clamp(std::lround(coef[i]), -2048L, 2047L));
                decode::idctReference(ref);
                decode::idct(test);
                for (int i = 0; i < 64; ++i) {
                    const int e = test[i] - ref[i];
                    peak = std::max(peak, std::abs(e));
                    sumErr[i] += e;
                    sumSq[i] += e * e;
                }
            }
            double worstPmse = 0, worstPme = 0, omse = 0, ome = 0;
            for (int i = 0; i < 64; ++i) {
                worstPmse = std::max(worstPmse, sumSq[i] / kBlocks);
                worstPme = std::max(worstPme, std::abs(sumErr[i]) / kBlocks);
                omse += sumSq[i];
                ome += sumErr[i];
            }
            omse /= 64.0 * kBlocks;
            ome /= 64.0 * kBlocks;
            const std::string what = "range -" + std::to_string(r.low) + ".." +
                                     std::to_string(r.high) + " sign " + std::to_string(sign);
            EXPECT_LE(peak, 1) << what << ": peak error";
            EXPECT_LE(worstPmse, 0.06) << what << ": per-sample mean square error";
            EXPECT_LE(omse, 0.02) << what << ": overall mean square error";
            EXPECT_LE(worstPme, 0.015) << what << ": per-sample mean error";
            EXPECT_LE(std::abs(ome), 0.0015) << what << ": overall mean error";
        }
}

// A sparse block's shape: coefficients only in its top rows x cols corner.
struct Shape {
    const char *name;
    int rows, cols;
};

// count random levels in -limit..limit at random places of the shape.
void fillSparse(std::mt19937 &rng, const Shape &sh, int count, int limit, int16_t coef[64])
{
    for (int k = 0; k < count; ++k) {
        const int y = static_cast<int>(rng() % sh.rows), x = static_cast<int>(rng() % sh.cols);
        coef[8 * y + x] = static_cast<int16_t>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
    }
}

// Decoded blocks are mostly sparse, and the transform takes shorter paths
// for them (a DC alone, the first row alone, the first four rows): each
// shape against the exact transform, within the standard's peak limit and
// its per-sample mean limit (0.015; a shape that keeps rounding the same
// few rows shows the rounding's small bias, which the standard's overall
// limit averages over dense blocks).
TEST(Idct, SparseShapesMatchExact)
{
    const Shape kShapes[] = {{"DC alone", 1, 1},     {"first row", 1, 8},
                             {"top-left 2x2", 2, 2}, {"first four rows", 4, 8},
                             {"first column", 8, 1}, {"whole block", 8, 8}};
    std::mt19937 rng(11801);
    for (const Shape &sh : kShapes) {
        long sumErr = 0, n = 0;
        int peak = 0;
        for (int trial = 0; trial < 4000; ++trial) {
            int16_t coef[64] = {};
            const int count = 1 + static_cast<int>(rng() % 6);
            fillSparse(rng, sh, count, trial % 2 ? 60 : 600, coef);
            int16_t ref[64], test[64];
            std::copy_n(coef, 64, ref);
            std::copy_n(coef, 64, test);
            decode::idctReference(ref);
            decode::idct(test);
            for (int i = 0; i < 64; ++i) {
                const int e = test[i] - ref[i];
                peak = std::max(peak, std::abs(e));
                sumErr += e;
                ++n;
            }
        }
        EXPECT_LE(peak, 1) << sh.name << ": peak error";
        EXPECT_LE(std::abs(static_cast<double>(sumErr) / n), 0.015) << sh.name << ": mean error";
    }
}

// The shortcuts for sparse blocks (a DC alone, flat rows, rows with their
// last four coefficients zero, columns over the first two or four rows)
// leave out only terms that are zero: the result is the dense transform's,
// exactly, for every shape, in the 32-bit range, the 64-bit one (magnitudes
// summing past 4096) and outside the domain.
TEST(Idct, SparsePathsGiveTheDenseResult)
{
    const Shape kShapes[] = {
        {"DC alone", 1, 1},        {"first row", 1, 8},      {"first column", 8, 1},
        {"top-left 2x2", 2, 2},    {"first two rows", 2, 8}, {"top-left 4x4", 4, 4},
        {"first four rows", 4, 8}, {"left half", 8, 4},      {"whole block", 8, 8}};
    const int kLimits[] = {60, 600, 2047, 32767};
    std::mt19937 rng(1990);
    for (const Shape &sh : kShapes)
        for (int limit : kLimits)
            for (int trial = 0; trial < 500; ++trial) {
                int16_t coef[64] = {};
                const int count = 1 + static_cast<int>(rng() % (trial % 4 ? 4 : 20));
                fillSparse(rng, sh, count, limit, coef);
                int16_t sparse[64], dense[64];
                std::copy_n(coef, 64, sparse);
                std::copy_n(coef, 64, dense);
                decode::idct(sparse);
                decode::idctDense(dense);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(sparse[i], dense[i]) << sh.name << ", levels up to " << limit
                                                   << ", trial " << trial << ": sample " << i;
            }
}

TEST(Idct, ZeroInZeroOut)
{
    int16_t block[64] = {};
    decode::idct(block);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0) << "sample " << i;
}

// idctPut and idctAdd are the transform, clamped to samples; coefficients
// outside -2048..2047 (left unclipped by a stream) take the exact path.
TEST(Idct, PutAndAddClampTheTransform)
{
    std::mt19937 rng(1180);
    for (int trial = 0; trial < 2000; ++trial) {
        int16_t coef[64] = {};
        const int n = 1 + static_cast<int>(rng() % 12);
        const int limit = trial % 10 == 0 ? 32767 : 2047;
        for (int k = 0; k < n; ++k)
            coef[rng() % 64] =
                static_cast<int16_t>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
        int16_t res[64], put[64], add[64];
        std::copy_n(coef, 64, res);
        decode::idct(res);
        uint8_t dst[8 * 10], base[8 * 10];
        for (auto &b : base)
            b = static_cast<uint8_t>(rng());
        std::copy_n(coef, 64, put);
        std::copy_n(base, 80, dst);
        decode::idctPut(put, dst, 10);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(dst[(i / 8) * 10 + i % 8], std::clamp<int>(res[i], 0, 255)) << "put " << i;
        std::copy_n(coef, 64, add);
        std::copy_n(base, 80, dst);
        decode::idctAdd(add, dst, 10);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(dst[(i / 8) * 10 + i % 8],
                      std::clamp<int>(base[(i / 8) * 10 + i % 8] + res[i], 0, 255))
                << "add " << i;
        if (limit > 2047) {
            std::copy_n(coef, 64, put);
            decode::idctReference(put);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(res[i], put[i]) << "out of domain, sample " << i;
        }
    }
}

}  // namespace
