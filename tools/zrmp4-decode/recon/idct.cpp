// The fast transform follows Loeffler, Ligtenberg and Moschytz's
// factorisation of the 8-point DCT (12 multiplications, 32 additions a
// row), rows first, then columns, in 32-bit fixed point: the rotation
// constants carry 13 fraction bits, and the rows' results keep 2 bits more
// than the samples until the columns round them away.
#include "recon/idct.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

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
template <class Acc, class T>
inline void transform8(const T *in, int s, Acc out[8])
{
    using A = Acc;
    // Even part: the rotation of coefficients 2 and 6, and 0 +- 4.
    const A z2 = in[2 * s], z3 = in[6 * s];
    const A z1 = (z2 + z3) * k0_541;
    const A e2 = z1 - z3 * k1_847;
    const A e3 = z1 + z2 * k0_765;
    const A e0 = (A{in[0]} + in[4 * s]) * (A{1} << kConstBits);
    const A e1 = (A{in[0]} - in[4 * s]) * (A{1} << kConstBits);
    const A a0 = e0 + e3, a3 = e0 - e3, a1 = e1 + e2, a2 = e1 - e2;

    // Odd part: coefficients 7, 5, 3, 1 through the butterfly's rotations.
    A o0 = in[7 * s], o1 = in[5 * s], o2 = in[3 * s], o3 = in[s];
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

template <bool UpperOnly>
inline void columns16(const int16_t *ws, int16_t out[64])
{
    constexpr int shift = kConstBits + kPassBits + 3;
    constexpr int32_t round = 1 << (shift - 1);
    const int16_t *r0 = ws, *r1 = ws + 8, *r2 = ws + 16, *r3 = ws + 24, *r4 = ws + 32,
                  *r5 = ws + 40, *r6 = ws + 48, *r7 = ws + 56;
    for (int x = 0; x < 8; ++x) {
        // With rows 4 to 7 zero (most blocks) their products drop out.
        const int32_t v4 = UpperOnly ? 0 : r4[x], v5 = UpperOnly ? 0 : r5[x],
                      v6 = UpperOnly ? 0 : r6[x], v7 = UpperOnly ? 0 : r7[x];
        const int32_t s04 = r0[x] * kC4 + v4 * kC4 + round;
        const int32_t d04 = r0[x] * kC4 - v4 * kC4 + round;
        const int32_t e0 = s04 + r2[x] * kC2 + v6 * kC6;
        const int32_t e3 = s04 - r2[x] * kC2 - v6 * kC6;
        const int32_t e1 = d04 + r2[x] * kC6 - v6 * kC2;
        const int32_t e2 = d04 - r2[x] * kC6 + v6 * kC2;
        const int32_t o0 = r1[x] * kC1 + r3[x] * kC3 + v5 * kC5 + v7 * kC7;
        const int32_t o1 = r1[x] * kC3 - r3[x] * kC7 - v5 * kC1 - v7 * kC5;
        const int32_t o2 = r1[x] * kC5 - r3[x] * kC1 + v5 * kC7 + v7 * kC3;
        const int32_t o3 = r1[x] * kC7 - r3[x] * kC5 + v5 * kC3 - v7 * kC1;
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
template <class Acc>
inline void transform(const int16_t *block, int16_t out[64])
{
    // The rows of a block whose magnitudes sum to 4096 or less stay within
    // 5.6 * 4096 and fit 16 bits.
    using Ws = std::conditional_t<sizeof(Acc) == 4, int16_t, int32_t>;
    Ws ws[64];
    int rows = 0;  // bit y: row y is not zero
    for (int y = 0; y < 8; ++y) {
        const int16_t *row = block + 8 * y;
        Ws *w = ws + 8 * y;
        // Many rows carry a DC alone, or nothing: their transform is flat.
        if (!(row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) {
            const Ws dc = static_cast<Ws>(row[0] * (1 << kPassBits));
            for (int x = 0; x < 8; ++x)
                w[x] = dc;
            rows |= (row[0] != 0) << y;
            continue;
        }
        rows |= 1 << y;
        int32_t r[8];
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
        } else if (rows < 16) {
            columns16<true>(ws, out);
        } else {
            columns16<false>(ws, out);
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

// A sample plus a residual is clamped through kCrop.
struct Crop {
    uint8_t sample[2 * kReach + 256];  // sample[kReach + v] = clamp(v, 0, 255)
    Crop()
    {
        for (int i = 0; i < 2 * kReach + 256; ++i)
            sample[i] = static_cast<uint8_t>(std::clamp(i - kReach, 0, 255));
    }
};
const Crop kCrop;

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
    } else if (sum <= 4096) {
        transform<int32_t>(block, out);
    } else if (!outside) {
        transform<int64_t>(block, out);
    } else {
        exact(block, out);
    }
}

}  // namespace

void idct(int16_t block[64])
{
    int16_t out[64];
    inverse(block, out);
    for (int i = 0; i < 64; ++i)
        block[i] = std::clamp<int16_t>(out[i], -256, 255);
}

void idctPut(int16_t block[64], uint8_t *dst, int stride)
{
    int16_t out[64];
    inverse(block, out);
    const uint8_t *crop = kCrop.sample + kReach;
    for (int y = 0; y < 8; ++y, dst += stride)
        for (int x = 0; x < 8; ++x)
            dst[x] = crop[out[8 * y + x]];
}

void idctAdd(int16_t block[64], uint8_t *dst, int stride)
{
    int16_t out[64];
    inverse(block, out);
    const uint8_t *crop = kCrop.sample + kReach;
    for (int y = 0; y < 8; ++y, dst += stride)
        for (int x = 0; x < 8; ++x)
            dst[x] = crop[dst[x] + out[8 * y + x]];
}

void idctReference(int16_t block[64])
{
    int16_t out[64];
    exact(block, out);
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<int16_t>(out[i]);
}

}  // namespace decode
