// SPDX-License-Identifier: BSD-2-Clause
// The inverse DCT's 32-bit path with NEON, by the block's shape: the box of
// rows and columns its coefficients lie in (the first 1, 2, 4 or 8 rows, the
// first 1, 4 or 8 columns), from coded or from a look at the block. The rows'
// pass is a row at a time, untransposed, each output row the sum of the
// constants' columns scaled by the row's coefficients by lane (smull,
// smlal), over the box's columns; the columns' pass then takes the rows as
// they are, over the box's rows. The first row alone makes every column
// flat and the first column alone every row; a DC alone is one value.
// Integer sums in any order are the reference's sums, so the results are
// the reference's bit for bit; blocks the 32-bit path does not take
// (magnitudes summing past 4096) go to the reference.
#include <arm_neon.h>

#include <algorithm>
#include <array>
#include <utility>

#include "reconstruction/dsp/kernels.h"

namespace decode::dsp {

namespace {

// The passes' constants: rows[k][x] = row[x][k] (what coefficient k of a
// row adds to output x), columns[x] = column[x] for x < 4 (inputs by lane),
// columnsByInput[v][y] = column[y][v].
struct Constants {
    int16_t rows[8][8], columns[4][8], columnsByInput[8][8];
    Constants()
    {
        const IdctBasis b = idctBasis();
        for (int k = 0; k < 8; ++k)
            for (int x = 0; x < 8; ++x) {
                rows[k][x] = b.row[x][k];
                columnsByInput[k][x] = b.column[x][k];
            }
        for (int x = 0; x < 4; ++x)
            for (int v = 0; v < 8; ++v)
                columns[x][v] = b.column[x][v];
    }
};

const Constants kConstants;

// lo, hi += the low and high halves of a times lane K of b.
template <int K>
[[gnu::always_inline]] inline void term(int32x4_t &lo, int32x4_t &hi, int16x8_t a, int16x8_t b)
{
    lo = vmlal_laneq_s16(lo, vget_low_s16(a), b, K);
    hi = vmlal_high_laneq_s16(hi, a, b, K);
}

// A row of constants. A function, not the intrinsic itself, inside the
// pack expansion below: Clang's vld1q_s16 is a macro, which a fold
// expression cannot expand.
[[gnu::always_inline]] inline int16x8_t loadRow(const int16_t *row) { return vld1q_s16(row); }

// The sum over K < N of the constants' row K times lane K of b.
template <int N>
[[gnu::always_inline]] inline void byLane(int32x4_t &lo, int32x4_t &hi, const int16_t (*c)[8],
                                          int16x8_t b)
{
    const int16x8_t c0 = vld1q_s16(c[0]);
    lo = vmull_laneq_s16(vget_low_s16(c0), b, 0);
    hi = vmull_high_laneq_s16(c0, b, 0);
    [&]<int... K>(std::integer_sequence<int, K...>)
    {
        (term<K + 1>(lo, hi, loadRow(c[K + 1]), b), ...);
    }
    (std::make_integer_sequence<int, N - 1>{});
}

// Inputs 0..Cols-1 of row b through the rows' pass, rounded and shifted by
// 11 as the reference keeps them.
template <int Cols>
[[gnu::always_inline]] inline int16x8_t row(int16x8_t b)
{
    int32x4_t lo, hi;
    byLane<Cols>(lo, hi, kConstants.rows, b);
    return vrshrn_high_n_s32(vrshrn_n_s32(lo, 11), hi, 11);
}

// The columns' pass over rows 0..Rows-1 of w (2, 4 or 8; the rest zero)
// into out: output x and 7 - x are the even part plus and less the odd one.
// The reference's (sum + 2^17) >> 18 is the sum's high half (addhn, the
// floor of sum / 2^16) shifted by 2 with rounding: floor((floor(s / 2^16)
// + 2) / 4) = floor((s + 2^17) / 2^18).
template <int Rows>
[[gnu::always_inline]] inline void columns(const int16x8_t w[8], int16x8_t out[8])
{
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) {
        const int16x8_t c = vld1q_s16(kConstants.columns[x]);
        int32x4_t el = vmull_laneq_s16(vget_low_s16(w[0]), c, 0);
        int32x4_t eh = vmull_high_laneq_s16(w[0], c, 0);
        int32x4_t ol = vmull_laneq_s16(vget_low_s16(w[1]), c, 1);
        int32x4_t oh = vmull_high_laneq_s16(w[1], c, 1);
        if (Rows > 2) {
            term<2>(el, eh, w[2], c);
            term<3>(ol, oh, w[3], c);
        }
        if (Rows > 4) {
            term<4>(el, eh, w[4], c);
            term<6>(el, eh, w[6], c);
            term<5>(ol, oh, w[5], c);
            term<7>(ol, oh, w[7], c);
        }
        out[x] = vrshrq_n_s16(vcombine_s16(vaddhn_s32(el, ol), vaddhn_s32(eh, oh)), 2);
        out[7 - x] = vrshrq_n_s16(vcombine_s16(vsubhn_s32(el, ol), vsubhn_s32(eh, oh)), 2);
    }
}

// Whether the magnitudes of rows 0..Rows-1 sum to 4096 or less, the
// reference's bound for its 32-bit path (coefficients past -2048..2047
// included). The saturating absolute value keeps -32768 from wrapping and
// the saturating sums stop at 65535.
template <int Rows>
[[gnu::always_inline]] inline bool narrow(const int16x8_t v[8])
{
    uint16x8_t sum = vreinterpretq_u16_s16(vqabsq_s16(v[0]));
#pragma GCC unroll 8
    for (int y = 1; y < Rows; ++y)
        sum = vqaddq_u16(sum, vreinterpretq_u16_s16(vqabsq_s16(v[y])));
    return vaddlvq_u16(sum) <= 4096;
}

template <int Rows>
[[gnu::always_inline]] inline void load(const int16_t *block, int16x8_t v[8])
{
#pragma GCC unroll 8
    for (int y = 0; y < Rows; ++y)
        v[y] = vld1q_s16(block + 8 * y);
}

[[gnu::always_inline]] inline void store(uint8_t *dst, ptrdiff_t stride, int y, int16x8_t r,
                                         bool add)
{
    uint8_t *p = dst + y * stride;
    if (add)
        r = vreinterpretq_s16_u16(vaddw_u8(vreinterpretq_u16_s16(r), vld1_u8(p)));
    vst1_u8(p, vqmovun_s16(r));
}

// Every row of the block the same residuals r.
[[gnu::always_inline]] inline void storeFlat(uint8_t *dst, ptrdiff_t stride, int16x8_t r, bool add)
{
    if (!add) {
        const uint8x8_t s = vqmovun_s16(r);
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y)
            vst1_u8(dst + y * stride, s);
        return;
    }
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        store(dst, stride, y, r, true);
}

// Every sample of the block plus v (a DC's residual, -4096..4095).
[[gnu::always_inline]] inline void addValue(uint8_t *dst, ptrdiff_t stride, int v)
{
    const uint8x8_t m =
        vdup_n_u8(static_cast<uint8_t>(v < 0 ? std::min(-v, 255) : std::min(v, 255)));
    if (v >= 0) {
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y)
            vst1_u8(dst + y * stride, vqadd_u8(vld1_u8(dst + y * stride), m));
    } else {
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y)
            vst1_u8(dst + y * stride, vqsub_u8(vld1_u8(dst + y * stride), m));
    }
}

using Kernel = void (*)(const int16_t *block, uint8_t *dst, ptrdiff_t stride);

template <bool Add>
void reference(const int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    (Add ? idctAddC : idctPutC)(block, dst, stride, kAnyCoded);
}

// Nothing, or a DC alone: one value, (dc + 4) >> 3 for any DC (the
// reference's clamps to samples make the 64-bit and exact paths' the same).
template <bool Add>
void zero(const int16_t *, uint8_t *dst, ptrdiff_t stride)
{
    if (!Add)
        storeFlat(dst, stride, vdupq_n_s16(0), false);
}

template <bool Add>
void dc(const int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    const int v = (block[0] + 4) >> 3;
    if (Add)
        addValue(dst, stride, v);
    else
        storeFlat(dst, stride, vdupq_n_s16(static_cast<int16_t>(v)), false);
}

// The first row alone: every column flat, the row's result rounded as the
// columns round a lone first input, (w + 16) >> 5.
template <int Cols, bool Add>
void firstRow(const int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    int16x8_t v[8];
    load<1>(block, v);
    if (!narrow<1>(v))
        return reference<Add>(block, dst, stride);
    storeFlat(dst, stride, vrshrq_n_s16(row<Cols>(v[0]), 5), Add);
}

// The first column alone: every row flat (each row's result its DC times
// 4), and the column's outputs (sum 4 c w + 2^17) >> 18 = (sum c w + 2^15)
// >> 16, by lane from the column gathered into one vector.
template <int Rows, bool Add>
void firstColumn(const int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    int16x8_t v[8];
    load<Rows>(block, v);
    // Lanes 0..Rows-1 the column; the rest are zeros of the block.
    int16x8_t g = vzip1q_s16(v[0], v[1]);
    if (Rows > 2) {
        const int16x8_t g23 = vzip1q_s16(v[2], v[3]);
        g = vreinterpretq_s16_s32(vzip1q_s32(vreinterpretq_s32_s16(g), vreinterpretq_s32_s16(g23)));
    }
    if (Rows > 4) {
        const int16x8_t g45 = vzip1q_s16(v[4], v[5]), g67 = vzip1q_s16(v[6], v[7]);
        const int32x4_t g47 = vzip1q_s32(vreinterpretq_s32_s16(g45), vreinterpretq_s32_s16(g67));
        g = vreinterpretq_s16_s64(vzip1q_s64(vreinterpretq_s64_s16(g), vreinterpretq_s64_s32(g47)));
    }
    if (!narrow<1>(&g))
        return reference<Add>(block, dst, stride);
    int32x4_t lo, hi;
    byLane<Rows>(lo, hi, kConstants.columnsByInput, g);
    const int16x8_t r = vrshrn_high_n_s32(vrshrn_n_s32(lo, 16), hi, 16);
    if (!Add) {
        const uint8x8_t s = vqmovun_s16(r);
        vst1_u8(dst, vdup_lane_u8(s, 0));
        vst1_u8(dst + stride, vdup_lane_u8(s, 1));
        vst1_u8(dst + 2 * stride, vdup_lane_u8(s, 2));
        vst1_u8(dst + 3 * stride, vdup_lane_u8(s, 3));
        vst1_u8(dst + 4 * stride, vdup_lane_u8(s, 4));
        vst1_u8(dst + 5 * stride, vdup_lane_u8(s, 5));
        vst1_u8(dst + 6 * stride, vdup_lane_u8(s, 6));
        vst1_u8(dst + 7 * stride, vdup_lane_u8(s, 7));
        return;
    }
    store(dst, stride, 0, vdupq_laneq_s16(r, 0), true);
    store(dst, stride, 1, vdupq_laneq_s16(r, 1), true);
    store(dst, stride, 2, vdupq_laneq_s16(r, 2), true);
    store(dst, stride, 3, vdupq_laneq_s16(r, 3), true);
    store(dst, stride, 4, vdupq_laneq_s16(r, 4), true);
    store(dst, stride, 5, vdupq_laneq_s16(r, 5), true);
    store(dst, stride, 6, vdupq_laneq_s16(r, 6), true);
    store(dst, stride, 7, vdupq_laneq_s16(r, 7), true);
}

// The coefficients within the first Rows rows (2, 4 or 8) and Cols columns
// (4 or 8).
template <int Rows, int Cols, bool Add>
void box(const int16_t *block, uint8_t *dst, ptrdiff_t stride)
{
    int16x8_t v[8];
    load<Rows>(block, v);
    if (!narrow<Rows>(v))
        return reference<Add>(block, dst, stride);
#pragma GCC unroll 8
    for (int y = 0; y < Rows; ++y)
        v[y] = row<Cols>(v[y]);
    int16x8_t out[8];
    columns<Rows>(v, out);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        store(dst, stride, y, out[y], Add);
}

// The kernel for the box whose last row and column are 7 - i / 8 and 7 -
// i % 8: rows 1, 2, 4 or 8 (the last row 0, 1, 2..3, 4..7), columns 1, 4 or
// 8 (0, 1..3, 4..7).
template <bool Add>
constexpr Kernel kernelOfBox(int i)
{
    const int lastRow = 7 - i / 8, lastColumn = 7 - i % 8;
    const int rows = lastRow == 0 ? 0 : lastRow == 1 ? 1 : lastRow < 4 ? 2 : 3;
    const int columns = lastColumn == 0 ? 0 : lastColumn < 4 ? 1 : 2;
    constexpr Kernel kBox[4][3] = {
        {dc<Add>, firstRow<4, Add>, firstRow<8, Add>},
        {firstColumn<2, Add>, box<2, 4, Add>, box<2, 8, Add>},
        {firstColumn<4, Add>, box<4, 4, Add>, box<4, 8, Add>},
        {firstColumn<8, Add>, box<8, 4, Add>, box<8, 8, Add>},
    };
    return kBox[rows][columns];
}

template <bool Add>
struct Boxes {
    static constexpr auto kKernels = [] {
        std::array<Kernel, 64> k{};
        for (int i = 0; i < 64; ++i)
            k[i] = kernelOfBox<Add>(i);
        return k;
    }();
};

// The kernel for coded: from the positions it names, or, for kAnyCoded,
// from the rows and columns of the block that are not zero (the largest
// lane of each row, the union of the rows). Both index the boxes by the
// leading zeros of a word whose last byte not zero is the last row (or
// column): eight for each row after it (or one for each column).
template <bool Add>
[[gnu::always_inline]] inline Kernel kernelFor(const int16_t *block, uint64_t coded)
{
    if (coded != kAnyCoded) {
        if (coded == 0)
            return zero<Add>;
        // The union of the rows' bits in the top byte.
        uint64_t columns = coded | coded << 32;
        columns |= columns << 16;
        columns |= columns << 8;
        const auto i = static_cast<unsigned>(__builtin_clzll(coded) & 0x38) |
                       static_cast<unsigned>(__builtin_clzll(columns));
        return Boxes<Add>::kKernels[i];
    }
    int16x8_t v[8];
    load<8>(block, v);
    uint16x8_t u[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        u[y] = vreinterpretq_u16_s16(v[y]);
    const uint16x8_t r01 = vpmaxq_u16(u[0], u[1]), r23 = vpmaxq_u16(u[2], u[3]);
    const uint16x8_t r45 = vpmaxq_u16(u[4], u[5]), r67 = vpmaxq_u16(u[6], u[7]);
    const uint16x8_t rows = vpmaxq_u16(vpmaxq_u16(r01, r23), vpmaxq_u16(r45, r67));
    const uint16x8_t cols = vorrq_u16(vorrq_u16(vorrq_u16(u[0], u[1]), vorrq_u16(u[2], u[3])),
                                      vorrq_u16(vorrq_u16(u[4], u[5]), vorrq_u16(u[6], u[7])));
    // A byte per row and per column, not zero where the block is not.
    const uint64x2_t any = vreinterpretq_u64_u8(vqmovn_high_u16(vqmovn_u16(rows), cols));
    const uint64_t anyRow = vgetq_lane_u64(any, 0), anyColumn = vgetq_lane_u64(any, 1);
    if (anyRow == 0)
        return zero<Add>;
    const auto i = static_cast<unsigned>(__builtin_clzll(anyRow) & 0x38) |
                   static_cast<unsigned>(__builtin_clzll(anyColumn)) >> 3;
    return Boxes<Add>::kKernels[i];
}

}  // namespace

void idctPutNeon(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    kernelFor<false>(block, coded)(block, dst, stride);
}

void idctAddNeon(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    kernelFor<true>(block, coded)(block, dst, stride);
}

}  // namespace decode::dsp
