// SPDX-License-Identifier: BSD-2-Clause
// Half-sample prediction and the quarter-sample filter's passes with SSE2.
// Half samples: one function a case (size, put or average, fraction,
// rounding control), chosen by a few branches once a call, its rows four a
// pass, in bytes (sums of four of eight samples in 16-bit lanes). Byte
// averages are pavgb ((a + b + 1) >> 1), less the dropped bit when rounding
// down; the 8-tap filter works in 16-bit lanes, which hold its sums (they
// lie in -14 * 255 .. 46 * 255 + 16).
#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "reconstruction/dsp/kernels.h"

namespace decode::dsp {

namespace {

inline __m128i load8(const uint8_t *p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

inline __m128i load16(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

template <int N>
inline __m128i loadRow(const uint8_t *p)
{
    return N == 16 ? load16(p) : load8(p);
}

template <int N>
inline void storeRow(uint8_t *p, __m128i v)
{
    if (N == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}

// (a + b + 1 - rounding) >> 1 in every byte; one is the rounding bit in
// every byte (0 or 1).
inline __m128i average2(__m128i a, __m128i b, __m128i one)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
}

template <int N, bool Avg>
inline void put(uint8_t *dst, __m128i v)
{
    storeRow<N>(dst, Avg ? _mm_avg_epu8(loadRow<N>(dst), v) : v);
}

enum Fraction { kWhole, kRight, kBelow, kBoth };

// average2 with the rounding control fixed: one holds 1 in every byte.
template <bool Down>
inline __m128i averageBy(__m128i a, __m128i b, __m128i one)
{
    const __m128i up = _mm_avg_epu8(a, b);
    return Down ? _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), one)) : up;
}

// A row's horizontal neighbours as bytes: their average (a + b + 1) >> 1
// and their xor, whose low bit is the 1 the average rounded up by.
struct Pair {
    __m128i avg, odd;
};

template <int N>
inline Pair pair(const uint8_t *p)
{
    const __m128i a = loadRow<N>(p), b = loadRow<N>(p + 1);
    return {_mm_avg_epu8(a, b), _mm_xor_si128(a, b)};
}

// (a + b + c + d + 2 - Down) >> 2 from the pairs of two rows in bytes: the
// average of their averages less the bit it rounds up too far, which is
// ((odd0 | odd1) & (avg0 ^ avg1)) & 1 rounding up and ((odd0 & odd1) |
// (avg0 ^ avg1)) & 1 rounding down (exact for every a, b, c, d).
template <bool Down>
inline __m128i average4(const Pair &p0, const Pair &p1, __m128i one)
{
    const __m128i carry = _mm_xor_si128(p0.avg, p1.avg);
    const __m128i over = Down ? _mm_or_si128(_mm_and_si128(p0.odd, p1.odd), carry)
                              : _mm_and_si128(_mm_or_si128(p0.odd, p1.odd), carry);
    return _mm_sub_epi8(_mm_avg_epu8(p0.avg, p1.avg), _mm_and_si128(over, one));
}

// The rows of one case, four a pass.
template <int N, bool Avg, Fraction F, bool Down>
[[gnu::noinline]] void predictRows(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss)
{
    const __m128i one = _mm_set1_epi8(1);
    if constexpr (F == kWhole) {
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i, src += ss, dst += ds)
                put<N, Avg>(dst, loadRow<N>(src));
    } else if constexpr (F == kRight) {
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i, src += ss, dst += ds)
                put<N, Avg>(dst, averageBy<Down>(loadRow<N>(src), loadRow<N>(src + 1), one));
    } else if constexpr (F == kBelow) {
        __m128i above = loadRow<N>(src);
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i, dst += ds) {
                src += ss;
                const __m128i below = loadRow<N>(src);
                put<N, Avg>(dst, averageBy<Down>(above, below, one));
                above = below;
            }
    } else if constexpr (N == 8) {
        // Eight lanes of 16-bit sums cost fewer instructions than the bytes.
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi16(Down ? 1 : 2);
        auto sums = [&](const uint8_t *p) {
            return _mm_add_epi16(_mm_unpacklo_epi8(loadRow<8>(p), zero),
                                 _mm_unpacklo_epi8(loadRow<8>(p + 1), zero));
        };
        __m128i above = sums(src);
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i, dst += ds) {
                src += ss;
                const __m128i below = sums(src);
                const __m128i v =
                    _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(above, below), bias), 2);
                put<N, Avg>(dst, _mm_packus_epi16(v, v));
                above = below;
            }
    } else {
        Pair above = pair<N>(src);
#pragma GCC unroll 1
        for (int n = N / 4; n; --n)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i, dst += ds) {
                src += ss;
                const Pair below = pair<N>(src);
                put<N, Avg>(dst, average4<Down>(above, below, one));
                above = below;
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

// The 8-tap filter of eight samples from 15 bytes line[0..14] (the low 15
// of v): out[i] from line[i .. i + 7], clipped, in the low eight bytes.
inline __m128i lowpass8(__m128i line, __m128i bias)
{
    const __m128i zero = _mm_setzero_si128();
    auto tap = [&](auto j) {
        return _mm_unpacklo_epi8(_mm_srli_si128(line, decltype(j)::value), zero);
    };
    const __m128i t07 =
        _mm_add_epi16(tap(std::integral_constant<int, 0>{}), tap(std::integral_constant<int, 7>{}));
    const __m128i t16 =
        _mm_add_epi16(tap(std::integral_constant<int, 1>{}), tap(std::integral_constant<int, 6>{}));
    const __m128i t25 =
        _mm_add_epi16(tap(std::integral_constant<int, 2>{}), tap(std::integral_constant<int, 5>{}));
    const __m128i t34 =
        _mm_add_epi16(tap(std::integral_constant<int, 3>{}), tap(std::integral_constant<int, 4>{}));
    __m128i sum = _mm_mullo_epi16(t34, _mm_set1_epi16(20));
    sum = _mm_sub_epi16(sum, _mm_mullo_epi16(t25, _mm_set1_epi16(6)));
    sum = _mm_add_epi16(sum, _mm_add_epi16(t16, _mm_add_epi16(t16, t16)));
    sum = _mm_sub_epi16(_mm_add_epi16(sum, bias), t07);
    const __m128i v = _mm_srai_epi16(sum, 5);
    return _mm_packus_epi16(v, v);
}

inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The mirrored line of a row of N + 1 samples, in bytes (x86 is
// little-endian): s2 s1 s0, s0 .. sN, sN sN-1 sN-2; for N 16 its two
// overlapping windows of 15, line[0..14] and line[8..22]. Reads s[0..N]
// alone.
inline uint64_t head(const uint8_t *s)  // s2 s1 s0 s0 s1 s2 s3 s4
{
    return (load64(s) << 24) | (__builtin_bswap32(load32(s)) >> 8);
}

inline uint64_t tail(const uint8_t *t)  // t0 t1 t2 t3 t3 t2 t1: t = s + N - 3
{
    const uint32_t w = load32(t);
    return w | uint64_t{__builtin_bswap32(w) & 0xFFFFFF} << 32;
}

inline __m128i bytes(uint64_t lo, uint64_t hi)
{
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

template <int N, bool Avg>
void qpelRows(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int height, int frac,
              int rounding)
{
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(16 - rounding));
    const __m128i one = _mm_set1_epi8(static_cast<char>(rounding));
    const int near = frac == 3 ? 1 : 0;
    for (int r = 0; r < height; ++r, src += ss, dst += ds) {
        __m128i v;
        if (N == 8) {
            v = lowpass8(bytes(head(src), tail(src + 5)), bias);
        } else {
            const uint64_t mid = load64(src + 5);
            const __m128i a = lowpass8(bytes(head(src), mid), bias);
            const __m128i b = lowpass8(bytes(mid, tail(src + 13)), bias);
            v = _mm_unpacklo_epi64(a, b);
        }
        if (frac != 2)
            v = average2(loadRow<N>(src + near), v, one);
        put<N, Avg>(dst, v);
    }
}

// The vertical pass: the rows in 16-bit lanes once, the taps mirrored by
// index.
template <int N, bool Avg>
void qpelColumns(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int frac,
                 int rounding)
{
    constexpr int H = N / 8;  // 16-bit vectors a row
    const __m128i zero = _mm_setzero_si128();
    __m128i w[N + 1][H];
#pragma GCC unroll 16
    for (int k = 0; k <= N; ++k) {
        const __m128i row = loadRow<N>(src + k * ss);
        w[k][0] = _mm_unpacklo_epi8(row, zero);
        if (H == 2)
            w[k][H - 1] = _mm_unpackhi_epi8(row, zero);
    }
    auto mirror = [](int k) { return k < 0 ? -1 - k : k > N ? 2 * N + 1 - k : k; };
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(16 - rounding));
    const __m128i one = _mm_set1_epi8(static_cast<char>(rounding));
    const int near = frac == 3 ? 1 : 0;
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
        __m128i half[2];
#pragma GCC unroll 16
        for (int h = 0; h < H; ++h) {
            auto t = [&](int k) { return w[mirror(j + k - 3)][h]; };
            const __m128i t07 = _mm_add_epi16(t(0), t(7)), t16 = _mm_add_epi16(t(1), t(6));
            const __m128i t25 = _mm_add_epi16(t(2), t(5)), t34 = _mm_add_epi16(t(3), t(4));
            __m128i sum = _mm_mullo_epi16(t34, _mm_set1_epi16(20));
            sum = _mm_sub_epi16(sum, _mm_mullo_epi16(t25, _mm_set1_epi16(6)));
            sum = _mm_add_epi16(sum, _mm_add_epi16(t16, _mm_add_epi16(t16, t16)));
            half[h] = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(sum, bias), t07), 5);
        }
        __m128i v = _mm_packus_epi16(half[0], half[H - 1]);
        if (frac != 2)
            v = average2(loadRow<N>(src + (j + near) * ss), v, one);
        put<N, Avg>(dst + j * ds, v);
    }
}

}  // namespace

void halfSamplePutSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                       int fx, int fy, int rounding)
{
    halfSampleSize<false>(dst, ds, src, ss, size, fx, fy, rounding);
}

void halfSampleAverageSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                           int fx, int fy, int rounding)
{
    halfSampleSize<true>(dst, ds, src, ss, size, fx, fy, rounding);
}

void qpelHPutSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                  int height, int frac, int rounding)
{
    if (size == 16)
        qpelRows<16, false>(dst, ds, src, ss, height, frac, rounding);
    else
        qpelRows<8, false>(dst, ds, src, ss, height, frac, rounding);
}

void qpelHAverageSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int height, int frac, int rounding)
{
    if (size == 16)
        qpelRows<16, true>(dst, ds, src, ss, height, frac, rounding);
    else
        qpelRows<8, true>(dst, ds, src, ss, height, frac, rounding);
}

void qpelVPutSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                  int rounding)
{
    if (size == 16)
        qpelColumns<16, false>(dst, ds, src, ss, frac, rounding);
    else
        qpelColumns<8, false>(dst, ds, src, ss, frac, rounding);
}

void qpelVAverageSse2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int frac, int rounding)
{
    if (size == 16)
        qpelColumns<16, true>(dst, ds, src, ss, frac, rounding);
    else
        qpelColumns<8, true>(dst, ds, src, ss, frac, rounding);
}

}  // namespace decode::dsp
