// SPDX-License-Identifier: BSD-2-Clause
// The fast transform follows Loeffler, Ligtenberg and Moschytz's
// factorisation of the 8-point DCT (12 multiplications, 32 additions a
// row), rows first, then columns, in 32-bit fixed point: the rotation
// constants carry 13 fraction bits, and the rows' results keep 2 bits more
// than the samples until the columns round them away.
#include "reconstruction/idct.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "reconstruction/dsp/kernels.h"

namespace decode {

namespace {

constexpr int kConstBits = 13;
constexpr int kPassBits = 2;
// Every residual the transforms return lies within -kReach..kReach: the
// exact one clamps to -256..255, the 32-bit path's blocks (magnitudes
// summing to 4096 or less) reach at most 0.2405 * 4096 + 1, and the 64-bit
// path clamps.
constexpr int kReach = 1024;

constexpr int32_t fix(double x) { return static_cast<int32_t>(x * (1 << kConstBits) + 0.5); }

// sqrt(2) times the cosines and sums of cosines the factorisation needs.
constexpr int32_t k0_298 = fix(0.298631336), k0_390 = fix(0.390180644), k0_541 = fix(0.541196100),
                  k0_765 = fix(0.765366865), k0_899 = fix(0.899976223), k1_175 = fix(1.175875602),
                  k1_501 = fix(1.501321110), k1_847 = fix(1.847759065), k1_961 = fix(1.961570560),
                  k2_053 = fix(2.053119869), k2_562 = fix(2.562915447), k3_072 = fix(3.072711026);

// One 8-point inverse transform of in[0], in[s], ..., in[7s] into out[8],
// scaled by 2^kConstBits * sqrt(8), computed in Acc.
// UpperZero: in[4s..7s] are known to be zero, and their terms (products
// of zero, sums with zero) drop out without changing any result.
template <class Acc, bool UpperZero = false, class T>
inline void transform8(const T *in, int s, Acc out[8])
{
    using A = Acc;
    const auto upper = [&](int i) { return UpperZero ? A{0} : A{in[i * s]}; };
    // Even part: the rotation of coefficients 2 and 6, and 0 +- 4.
    const A z2 = in[2 * s], z3 = upper(6);
    const A z1 = (z2 + z3) * k0_541;
    const A e2 = z1 - z3 * k1_847;
    const A e3 = z1 + z2 * k0_765;
    const A e0 = (A{in[0]} + upper(4)) * (A{1} << kConstBits);
    const A e1 = (A{in[0]} - upper(4)) * (A{1} << kConstBits);
    const A a0 = e0 + e3, a3 = e0 - e3, a1 = e1 + e2, a2 = e1 - e2;

    // Odd part: coefficients 7, 5, 3, 1 through the butterfly's rotations.
    A o0 = upper(7), o1 = upper(5), o2 = in[3 * s], o3 = in[s];
    A w1 = o0 + o3, w2 = o1 + o2, w3 = o0 + o2, w4 = o1 + o3;
    const A w5 = (w3 + w4) * k1_175;
    o0 *= k0_298;
    o1 *= k2_053;
    o2 *= k3_072;
    o3 *= k1_501;
    w1 *= -k0_899;
    w2 *= -k2_562;
    w3 = w3 * -k1_961 + w5;
    w4 = w4 * -k0_390 + w5;
    o0 += w1 + w3;
    o1 += w2 + w4;
    o2 += w2 + w3;
    o3 += w1 + w4;

    out[0] = a0 + o3;
    out[7] = a0 - o3;
    out[1] = a1 + o2;
    out[6] = a1 - o2;
    out[2] = a2 + o1;
    out[5] = a2 - o1;
    out[3] = a3 + o0;
    out[4] = a3 - o0;
}

// The columns in 32 bits, all eight at once, for blocks whose rows fit 16
// bits: the even and odd halves of each column as products of 16-bit
// samples and 16-bit constants summed in 32 bits, each step a loop over the
// eight columns (compilers turn such widening products into vector code).
constexpr int32_t kC1 = fix(1.387039845), kC2 = fix(1.306562965), kC3 = fix(1.175875602),
                  kC5 = fix(0.785694958), kC6 = fix(0.541196100), kC7 = fix(0.275899379),
                  kC4 = 1 << kConstBits;  // sqrt(2) cos(k pi / 16)

// Rows: rows Rows..7 of ws are known to be zero (2, 4 or 8), and their
// products drop out.
template <int Rows>
inline void columns16(const int16_t *ws, int16_t out[64])
{
    constexpr int shift = kConstBits + kPassBits + 3;
    constexpr int32_t round = 1 << (shift - 1);
    for (int x = 0; x < 8; ++x) {
        const auto v = [&](int y) { return y < Rows ? int32_t{ws[8 * y + x]} : 0; };
        const int32_t v0 = v(0), v1 = v(1), v2 = v(2), v3 = v(3), v4 = v(4), v5 = v(5), v6 = v(6),
                      v7 = v(7);
        const int32_t s04 = v0 * kC4 + v4 * kC4 + round;
        const int32_t d04 = v0 * kC4 - v4 * kC4 + round;
        const int32_t e0 = s04 + v2 * kC2 + v6 * kC6;
        const int32_t e3 = s04 - v2 * kC2 - v6 * kC6;
        const int32_t e1 = d04 + v2 * kC6 - v6 * kC2;
        const int32_t e2 = d04 - v2 * kC6 + v6 * kC2;
        const int32_t o0 = v1 * kC1 + v3 * kC3 + v5 * kC5 + v7 * kC7;
        const int32_t o1 = v1 * kC3 - v3 * kC7 - v5 * kC1 - v7 * kC5;
        const int32_t o2 = v1 * kC5 - v3 * kC1 + v5 * kC7 + v7 * kC3;
        const int32_t o3 = v1 * kC7 - v3 * kC5 + v5 * kC3 - v7 * kC1;
        out[x] = static_cast<int16_t>((e0 + o0) >> shift);
        out[56 + x] = static_cast<int16_t>((e0 - o0) >> shift);
        out[8 + x] = static_cast<int16_t>((e1 + o1) >> shift);
        out[48 + x] = static_cast<int16_t>((e1 - o1) >> shift);
        out[16 + x] = static_cast<int16_t>((e2 + o2) >> shift);
        out[40 + x] = static_cast<int16_t>((e2 - o2) >> shift);
        out[24 + x] = static_cast<int16_t>((e3 + o3) >> shift);
        out[32 + x] = static_cast<int16_t>((e3 - o3) >> shift);
    }
}

// The columns in 64 bits, one at a time: blocks of large coefficients.
inline void columns64(const int32_t *ws, int16_t out[64])
{
    constexpr int shift = kConstBits + kPassBits + 3;
    for (int x = 0; x < 8; ++x) {
        int64_t c[8];
        transform8<int64_t>(ws + x, 8, c);
        for (int y = 0; y < 8; ++y)
            out[8 * y + x] = static_cast<int16_t>(std::clamp<int64_t>(
                (c[y] + (int64_t{1} << (shift - 1))) >> shift, -kReach, kReach));
    }
}

// Rows into ws, each kept with kPassBits fraction bits; then the columns,
// rounded to whole samples into out (row-major). Acc is the columns'
// accumulator: each column input is at most 5.6 times the sum of the
// block's coefficient magnitudes, and no intermediate of a column exceeds
// its largest input times 35600 (the sum of the constants a path
// multiplies by), so 32 bits hold every block whose magnitudes sum to 4096
// or less; the rows, with coefficients in -2048..2047, always fit.
// Sparse: rows and columns known to be zero are left out of the arithmetic
// (a row with its first coefficient alone is flat: the transform of it is
// that coefficient, scaled, exactly), which changes no result; the dense
// form is the yardstick of the tests.
template <class Acc, bool Sparse>
inline void transform(const int16_t *block, int16_t out[64])
{
    // The rows of a block whose magnitudes sum to 4096 or less stay within
    // 5.6 * 4096 and fit 16 bits.
    using Ws = std::conditional_t<sizeof(Acc) == 4, int16_t, int32_t>;
    Ws ws[64];
    // The words' lanes in memory order: the first coefficient is the low
    // lane on a little-endian machine, the high one on a big-endian one.
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr uint64_t kFirst = little ? 0xFFFF : uint64_t{0xFFFF} << 48;
    unsigned rows = Sparse ? 0 : 0xFF;  // bit y: row y is not zero
    for (int y = 0; y < 8; ++y) {
        const int16_t *row = block + 8 * y;
        Ws *w = ws + 8 * y;
        uint64_t words[2];
        std::memcpy(words, row, sizeof words);
        if (Sparse && !((words[0] & ~kFirst) | words[1])) {
            const Ws dc = static_cast<Ws>(row[0] * (1 << kPassBits));
            for (int x = 0; x < 8; ++x)
                w[x] = dc;
            rows |= static_cast<unsigned>(row[0] != 0) << y;
            continue;
        }
        rows |= 1u << y;
        int32_t r[8];
        if (Sparse && !words[1])
            transform8<int32_t, true>(row, 1, r);
        else
            transform8<int32_t>(row, 1, r);
        constexpr int shift = kConstBits - kPassBits;
        for (int x = 0; x < 8; ++x)
            w[x] = static_cast<Ws>((r[x] + (1 << (shift - 1))) >> shift);
    }
    if constexpr (sizeof(Acc) == 4) {
        if (rows == 1) {
            // The first row alone: every column is flat, its first entry
            // rounded as the full path rounds (times 2^kConstBits, shifted).
            for (int x = 0; x < 8; ++x) {
                const int16_t v =
                    static_cast<int16_t>((ws[x] + (1 << (kPassBits + 2))) >> (kPassBits + 3));
                for (int y = 0; y < 8; ++y)
                    out[8 * y + x] = v;
            }
        } else if (rows < 4) {
            columns16<2>(ws, out);
        } else if (rows < 16) {
            columns16<4>(ws, out);
        } else {
            columns16<8>(ws, out);
        }
    } else {
        columns64(ws, out);
    }
}

struct Basis {
    double c[8][8];  // c[x][u] = C(u)/2 cos((2x+1)u pi/16)
    Basis()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                c[x][u] =
                    (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * M_PI / 16);
    }
};

const Basis kBasis;

// The exact transform, rounded to nearest and clamped to -256..255. A half
// rounds up, as the fixed-point transform rounds; kHalf sits a hair above
// one half so that a true half the arithmetic left an ulp short (a DC alone
// of 4 mod 8) still does.
constexpr double kHalf = 0.5 + 1e-9;

void exact(const int16_t *block, int16_t out[64])
{
    double tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                s += kBasis.c[y][v] * block[v * 8 + u];
            tmp[y * 8 + u] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
                s += kBasis.c[x][u] * tmp[y * 8 + u];
            out[y * 8 + x] = static_cast<int16_t>(std::clamp(std::floor(s + kHalf), -256.0, 255.0));
        }
}

// The residuals of block into out, unclamped but for the exact path. Blocks
// with any coefficient outside -2048..2047 (a stream whose dequantisation
// was left unclipped) take the exact transform; the others the fixed-point
// one, in 32 bits where that provably fits (nearly every block) and in 64
// where it may not.
template <bool Sparse>
void inverse(const int16_t *block, int16_t out[64])
{
    int sum = 0, outside = 0;
    for (int i = 0; i < 64; ++i) {
        sum += std::abs(block[i]);
        outside |= (block[i] + 2048) & ~4095;
    }
    if (sum == 0) {
        for (int i = 0; i < 64; ++i)
            out[i] = 0;
    } else if (Sparse && sum == std::abs(block[0]) && sum <= 4096) {
        // A DC alone: the flat first row's value, rounded as the transform
        // rounds it.
        const auto dc = static_cast<int16_t>(block[0] * (1 << kPassBits));
        const auto v = static_cast<int16_t>((dc + (1 << (kPassBits + 2))) >> (kPassBits + 3));
        for (int i = 0; i < 64; ++i)
            out[i] = v;
    } else if (sum <= 4096) {
        transform<int32_t, Sparse>(block, out);
    } else if (!outside) {
        transform<int64_t, Sparse>(block, out);
    } else {
        exact(block, out);
    }
}

void clampResiduals(int16_t block[64])
{
    for (int i = 0; i < 64; ++i)
        block[i] = std::clamp<int16_t>(block[i], -256, 255);
}

// The residuals of block in place, with or without the sparse shortcuts.
template <bool Sparse>
void residuals(int16_t block[64])
{
    int16_t out[64];
    inverse<Sparse>(block, out);
    std::memcpy(block, out, sizeof out);
    clampResiduals(block);
}

}  // namespace

void idct(int16_t block[64]) { residuals<true>(block); }

void idctDense(int16_t block[64]) { residuals<false>(block); }

dsp::IdctBasis dsp::idctBasis()
{
    IdctBasis b{};
    for (int k = 0; k < 8; ++k) {
        int16_t unit[8] = {};
        unit[k] = 1;
        int32_t r[8];
        transform8<int32_t>(unit, 1, r);
        for (int x = 0; x < 8; ++x)
            b.row[x][k] = static_cast<int16_t>(r[x]);
    }
    // columns16's sums, output y from input v.
    const int32_t even[4][4] = {{kC4, kC2, kC4, kC6},
                                {kC4, kC6, -kC4, -kC2},
                                {kC4, -kC6, -kC4, kC2},
                                {kC4, -kC2, kC4, -kC6}};
    const int32_t odd[4][4] = {{kC1, kC3, kC5, kC7},
                               {kC3, -kC7, -kC1, -kC5},
                               {kC5, -kC1, kC7, kC3},
                               {kC7, -kC5, kC3, -kC1}};
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < 4; ++i) {
            const auto e = static_cast<int16_t>(even[y][i]), o = static_cast<int16_t>(odd[y][i]);
            b.column[y][2 * i] = b.column[7 - y][2 * i] = e;
            b.column[y][2 * i + 1] = o;
            b.column[7 - y][2 * i + 1] = static_cast<int16_t>(-o);
        }
    return b;
}

void idctReference(int16_t block[64])
{
    int16_t out[64];
    exact(block, out);
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<int16_t>(out[i]);
}

// The references of the kernels. Every residual lies within
// -kReach..kReach, so 16 bits hold a sample plus one, and the clamps are
// plain loops the compiler turns into vector code. A block that coded says
// is a DC alone is flat at once, for any DC: (dc + 4) >> 3 is the 32-bit
// path's value and, clamped to residuals, the 64-bit and exact paths' (the
// samples' clamp leaves the rest to them alike).
namespace {

void residualsOf(const int16_t block[64], uint64_t coded, int16_t out[64])
{
    if (coded & ~uint64_t{1}) {
        inverse<true>(block, out);
        return;
    }
    const auto v = static_cast<int16_t>(std::clamp((block[0] + 4) >> 3, -256, 255));
    for (int i = 0; i < 64; ++i)
        out[i] = (coded & 1) ? v : 0;
}

}  // namespace

void dsp::idctPutC(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    int16_t out[64];
    residualsOf(block, coded, out);
    for (int y = 0; y < 8; ++y, dst += stride)
        for (int x = 0; x < 8; ++x)
            dst[x] = static_cast<uint8_t>(std::clamp<int16_t>(out[8 * y + x], 0, 255));
}

void dsp::idctAddC(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    int16_t out[64];
    residualsOf(block, coded, out);
    for (int y = 0; y < 8; ++y, dst += stride)
        for (int x = 0; x < 8; ++x)
            dst[x] = static_cast<uint8_t>(
                std::clamp<int16_t>(static_cast<int16_t>(dst[x] + out[8 * y + x]), 0, 255));
}

}  // namespace decode
