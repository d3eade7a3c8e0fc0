// SPDX-License-Identifier: BSD-2-Clause
// Half-sample prediction and the quarter-sample filter's passes with NEON.
// Half samples: one function a case (size, put or average, fraction,
// rounding control), chosen by a few branches once a call, its rows four a
// pass with post-incremented loads and stores. Byte averages are urhadd
// ((a + b + 1) >> 1) or uhadd ((a + b) >> 1) by the rounding control; sums
// of four and the 8-tap filter work in 16-bit lanes, which hold them (the
// filter's sums lie in -14 * 255 .. 46 * 255 + 16). The filter's mirrored
// taps are table lookups into the row's N + 1 samples.
#include <arm_neon.h>

#include "reconstruction/dsp/kernels.h"

namespace decode::dsp {

namespace {

// One row of N samples: eight or sixteen bytes. loadStep and storeStep
// access *p and then step p by s: ld1 and st1 with register post-increment,
// one instruction a row where vld1 and vst1 take two (GCC never folds the
// step into them). Their memory operands name the bytes they read or write.
template <int N>
struct Row;

template <>
struct Row<8> {
    using V = uint8x8_t;
    static V load(const uint8_t *p) { return vld1_u8(p); }
    static void store(uint8_t *p, V v) { vst1_u8(p, v); }
    static V up(V a, V b) { return vrhadd_u8(a, b); }
    static V down(V a, V b) { return vhadd_u8(a, b); }
    static V loadStep(const uint8_t *&p, ptrdiff_t s)
    {
        V v;
        asm("ld1 {%0.8b}, [%1], %2"
            : "=w"(v), "+r"(p)
            : "r"(s), "m"(*reinterpret_cast<const uint8_t(*)[8]>(p)));
        return v;
    }
    static void storeStep(uint8_t *&p, ptrdiff_t s, V v)
    {
        asm("st1 {%2.8b}, [%0], %3"
            : "+r"(p), "=m"(*reinterpret_cast<uint8_t(*)[8]>(p))
            : "w"(v), "r"(s));
    }
};

template <>
struct Row<16> {
    using V = uint8x16_t;
    static V load(const uint8_t *p) { return vld1q_u8(p); }
    static void store(uint8_t *p, V v) { vst1q_u8(p, v); }
    static V up(V a, V b) { return vrhaddq_u8(a, b); }
    static V down(V a, V b) { return vhaddq_u8(a, b); }
    static V loadStep(const uint8_t *&p, ptrdiff_t s)
    {
        V v;
        asm("ld1 {%0.16b}, [%1], %2"
            : "=w"(v), "+r"(p)
            : "r"(s), "m"(*reinterpret_cast<const uint8_t(*)[16]>(p)));
        return v;
    }
    static void storeStep(uint8_t *&p, ptrdiff_t s, V v)
    {
        asm("st1 {%2.16b}, [%0], %3"
            : "+r"(p), "=m"(*reinterpret_cast<uint8_t(*)[16]>(p))
            : "w"(v), "r"(s));
    }
};

template <int N, bool Avg>
inline void put(uint8_t *dst, typename Row<N>::V v)
{
    using R = Row<N>;
    R::store(dst, Avg ? R::up(R::load(dst), v) : v);
}

// A row's sums of horizontal neighbours in 16-bit lanes: the low eight
// and (N 16) the high eight, plus bias.
inline void sums(uint8x8_t a, uint8x8_t b, uint16x8_t bias, uint16x8_t &lo, uint16x8_t &)
{
    lo = vaddq_u16(vaddl_u8(a, b), bias);
}

inline void sums(uint8x16_t a, uint8x16_t b, uint16x8_t bias, uint16x8_t &lo, uint16x8_t &hi)
{
    lo = vaddq_u16(vaddl_u8(vget_low_u8(a), vget_low_u8(b)), bias);
    hi = vaddq_u16(vaddl_high_u8(a, b), bias);
}

inline void sums(uint8x8_t a, uint8x8_t b, uint16x8_t &lo, uint16x8_t &) { lo = vaddl_u8(a, b); }

inline void sums(uint8x16_t a, uint8x16_t b, uint16x8_t &lo, uint16x8_t &hi)
{
    lo = vaddl_u8(vget_low_u8(a), vget_low_u8(b));
    hi = vaddl_high_u8(a, b);
}

// (above + below + 2) >> 2 lane by lane, or without the 2 when rounding
// down (its 1 is in the sums).
template <int N, bool Down>
inline typename Row<N>::V narrow(uint16x8_t lo0, uint16x8_t hi0, uint16x8_t lo1, uint16x8_t hi1)
{
    auto half = [](uint16x8_t a, uint16x8_t b) {
        return Down ? vshrn_n_u16(vaddq_u16(a, b), 2) : vrshrn_n_u16(vaddq_u16(a, b), 2);
    };
    if constexpr (N == 16)
        return vcombine_u8(half(lo0, lo1), half(hi0, hi1));
    else
        return half(lo0, lo1);
}

enum Fraction { kWhole, kRight, kBelow, kBoth };

// The rows of one case, four a pass, every pointer stepped by its load or
// store. Rounding down (Down) takes (a + b) >> 1 for two samples and adds
// the 1 of (sum + 1) >> 2 for four to the sums of every other row, so that
// each pair of rows holds it once.
template <int N, bool Avg, Fraction F, bool Down>
[[gnu::noinline]] void predictRows(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss)
{
    using R = Row<N>;
    using V = typename R::V;
    auto put = [&](V v) {
        if constexpr (Avg)
            v = R::up(R::load(dst), v);
        R::storeStep(dst, ds, v);
    };
    auto two = [](V a, V b) { return Down ? R::down(a, b) : R::up(a, b); };
    const uint8_t *right = src + 1;
    if constexpr (F == kWhole) {
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                put(R::loadStep(src, ss));
    } else if constexpr (F == kRight) {
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                const V a = R::loadStep(src, ss);
                put(two(a, R::loadStep(right, ss)));
            }
    } else if constexpr (F == kBelow) {
        V a = R::loadStep(src, ss);
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                const V b = R::loadStep(src, ss);
                put(two(a, b));
                a = b;
            }
    } else {
        // Opaque to the compiler: Clang turns a known 1 added to a widened
        // sum into a subtraction of complements, three instructions more.
        uint16x8_t one = vdupq_n_u16(1);
        asm("" : "+w"(one));
        auto rowSums = [&](bool biased, uint16x8_t &lo, uint16x8_t &hi) {
            const V a = R::loadStep(src, ss), b = R::loadStep(right, ss);
            if (Down && biased)
                sums(a, b, one, lo, hi);
            else
                sums(a, b, lo, hi);
        };
        uint16x8_t lo0, hi0{};  // hi: N 16 alone
        rowSums(true, lo0, hi0);
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                uint16x8_t lo1, hi1{};
                rowSums(i & 1, lo1, hi1);
                put(narrow<N, Down>(lo0, hi0, lo1, hi1));
                lo0 = lo1;
                hi0 = hi1;
            }
    }
}

// One branch a fraction and one for rounding, then the case's rows.
template <int N, bool Avg>
void predict(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int fx, int fy,
             int rounding)
{
    if (fx) {
        if (fy)
            rounding ? predictRows<N, Avg, kBoth, true>(dst, ds, src, ss)
                     : predictRows<N, Avg, kBoth, false>(dst, ds, src, ss);
        else
            rounding ? predictRows<N, Avg, kRight, true>(dst, ds, src, ss)
                     : predictRows<N, Avg, kRight, false>(dst, ds, src, ss);
    } else if (fy) {
        rounding ? predictRows<N, Avg, kBelow, true>(dst, ds, src, ss)
                 : predictRows<N, Avg, kBelow, false>(dst, ds, src, ss);
    } else {
        predictRows<N, Avg, kWhole, false>(dst, ds, src, ss);
    }
}

template <bool Avg>
void halfSampleSize(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int fx,
                    int fy, int rounding)
{
    if (size == 16)
        predict<16, Avg>(dst, ds, src, ss, fx, fy, rounding);
    else
        predict<8, Avg>(dst, ds, src, ss, fx, fy, rounding);
}

// The filter of eight lanes from its taps' sums in pairs, clipped.
inline uint8x8_t filter(uint16x8_t t07, uint16x8_t t16, uint16x8_t t25, uint16x8_t t34,
                        int16x8_t bias)
{
    int16x8_t sum = vmlaq_n_s16(bias, vreinterpretq_s16_u16(t34), 20);
    sum = vmlsq_n_s16(sum, vreinterpretq_s16_u16(t25), 6);
    sum = vmlaq_n_s16(sum, vreinterpretq_s16_u16(t16), 3);
    sum = vsubq_s16(sum, vreinterpretq_s16_u16(t07));
    return vqshrun_n_s16(sum, 5);
}

// Lookup indices of the taps: tap j of output i reads line[i + j], the row
// s[0..N] mirrored past both ends, which is s[mirror(i + j - 3)].
template <int N>
struct Taps {
    uint8_t index[8][16];
    constexpr Taps()
        : index{}
    {
#pragma GCC unroll 16
        for (int j = 0; j < 8; ++j)
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i) {
                const int k = i + j - 3;
                index[j][i] = static_cast<uint8_t>(k < 0 ? -1 - k : k > N ? 2 * N + 1 - k : k);
            }
    }
};

constexpr Taps<8> kTaps8;
constexpr Taps<16> kTaps16;

template <int N, bool Avg>
void qpelRows(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int height, int frac,
              int rounding)
{
    using R = Row<N>;
    const int16x8_t bias = vdupq_n_s16(static_cast<int16_t>(16 - rounding));
    const int near = frac == 3 ? 1 : 0;
    for (int r = 0; r < height; ++r, src += ss, dst += ds) {
        typename R::V v;
        if constexpr (N == 8) {
            const uint8x16_t row = vcombine_u8(vld1_u8(src), vld1_dup_u8(src + 8));
            uint8x8_t t[8];
#pragma GCC unroll 16
            for (int j = 0; j < 8; ++j)
                t[j] = vqtbl1_u8(row, vld1_u8(kTaps8.index[j]));
            v = filter(vaddl_u8(t[0], t[7]), vaddl_u8(t[1], t[6]), vaddl_u8(t[2], t[5]),
                       vaddl_u8(t[3], t[4]), bias);
        } else {
            const uint8x16x2_t row = {{vld1q_u8(src), vld1q_dup_u8(src + 16)}};
            uint8x16_t t[8];
#pragma GCC unroll 16
            for (int j = 0; j < 8; ++j)
                t[j] = vqtbl2q_u8(row, vld1q_u8(kTaps16.index[j]));
            const uint8x8_t lo = filter(vaddl_u8(vget_low_u8(t[0]), vget_low_u8(t[7])),
                                        vaddl_u8(vget_low_u8(t[1]), vget_low_u8(t[6])),
                                        vaddl_u8(vget_low_u8(t[2]), vget_low_u8(t[5])),
                                        vaddl_u8(vget_low_u8(t[3]), vget_low_u8(t[4])), bias);
            const uint8x8_t hi = filter(vaddl_high_u8(t[0], t[7]), vaddl_high_u8(t[1], t[6]),
                                        vaddl_high_u8(t[2], t[5]), vaddl_high_u8(t[3], t[4]), bias);
            v = vcombine_u8(lo, hi);
        }
        if (frac != 2) {
            const typename R::V n = R::load(src + near);
            v = rounding ? R::down(n, v) : R::up(n, v);
        }
        put<N, Avg>(dst, v);
    }
}

template <int N, bool Avg>
void qpelColumns(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int frac,
                 int rounding)
{
    using R = Row<N>;
    typename R::V w[N + 1];
#pragma GCC unroll 16
    for (int k = 0; k <= N; ++k)
        w[k] = R::load(src + k * ss);
    auto mirror = [](int k) { return k < 0 ? -1 - k : k > N ? 2 * N + 1 - k : k; };
    const int16x8_t bias = vdupq_n_s16(static_cast<int16_t>(16 - rounding));
    const int near = frac == 3 ? 1 : 0;
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
        auto t = [&](int k) { return w[mirror(j + k - 3)]; };
        typename R::V v;
        if constexpr (N == 8) {
            v = filter(vaddl_u8(t(0), t(7)), vaddl_u8(t(1), t(6)), vaddl_u8(t(2), t(5)),
                       vaddl_u8(t(3), t(4)), bias);
        } else {
            const uint8x8_t lo = filter(vaddl_u8(vget_low_u8(t(0)), vget_low_u8(t(7))),
                                        vaddl_u8(vget_low_u8(t(1)), vget_low_u8(t(6))),
                                        vaddl_u8(vget_low_u8(t(2)), vget_low_u8(t(5))),
                                        vaddl_u8(vget_low_u8(t(3)), vget_low_u8(t(4))), bias);
            const uint8x8_t hi = filter(vaddl_high_u8(t(0), t(7)), vaddl_high_u8(t(1), t(6)),
                                        vaddl_high_u8(t(2), t(5)), vaddl_high_u8(t(3), t(4)), bias);
            v = vcombine_u8(lo, hi);
        }
        if (frac != 2) {
            const typename R::V n = w[j + near];
            v = rounding ? R::down(n, v) : R::up(n, v);
        }
        put<N, Avg>(dst + j * ds, v);
    }
}

}  // namespace

void halfSamplePutNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                       int fx, int fy, int rounding)
{
    halfSampleSize<false>(dst, ds, src, ss, size, fx, fy, rounding);
}

void halfSampleAverageNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                           int fx, int fy, int rounding)
{
    halfSampleSize<true>(dst, ds, src, ss, size, fx, fy, rounding);
}

void qpelHPutNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                  int height, int frac, int rounding)
{
    if (size == 16)
        qpelRows<16, false>(dst, ds, src, ss, height, frac, rounding);
    else
        qpelRows<8, false>(dst, ds, src, ss, height, frac, rounding);
}

void qpelHAverageNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int height, int frac, int rounding)
{
    if (size == 16)
        qpelRows<16, true>(dst, ds, src, ss, height, frac, rounding);
    else
        qpelRows<8, true>(dst, ds, src, ss, height, frac, rounding);
}

void qpelVPutNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                  int rounding)
{
    if (size == 16)
        qpelColumns<16, false>(dst, ds, src, ss, frac, rounding);
    else
        qpelColumns<8, false>(dst, ds, src, ss, frac, rounding);
}

void qpelVAverageNeon(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int frac, int rounding)
{
    if (size == 16)
        qpelColumns<16, true>(dst, ds, src, ss, frac, rounding);
    else
        qpelColumns<8, true>(dst, ds, src, ss, frac, rounding);
}

}  // namespace decode::dsp
