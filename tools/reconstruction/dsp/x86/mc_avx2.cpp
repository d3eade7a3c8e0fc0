// SPDX-License-Identifier: BSD-2-Clause
// The quarter-sample filter's passes over 16 samples with AVX2: a row's (or
// a column's) 16 outputs in the 16-bit lanes of one register, where SSE2
// takes two. The 8-sample blocks keep the SSE2 kernels. The 8-tap sums lie
// in -14 * 255 .. 46 * 255 + 16, inside 16 bits.
#include <immintrin.h>

#include <cstring>

#include "reconstruction/dsp/kernels.h"

namespace decode::dsp {

namespace {

#define ZR_AVX2 __attribute__((target("avx2")))

// The filter of the taps t[0..7] (16 outputs each), clipped to bytes in
// the order of the outputs.
ZR_AVX2 inline __m128i lowpass16(const __m256i t[8], __m256i bias)
{
    const __m256i t07 = _mm256_add_epi16(t[0], t[7]), t16 = _mm256_add_epi16(t[1], t[6]);
    const __m256i t25 = _mm256_add_epi16(t[2], t[5]), t34 = _mm256_add_epi16(t[3], t[4]);
    __m256i sum = _mm256_mullo_epi16(t34, _mm256_set1_epi16(20));
    sum = _mm256_sub_epi16(sum, _mm256_mullo_epi16(t25, _mm256_set1_epi16(6)));
    sum = _mm256_add_epi16(sum, _mm256_add_epi16(t16, _mm256_add_epi16(t16, t16)));
    const __m256i v = _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(sum, bias), t07), 5);
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// (a + b + 1 - rounding) >> 1 in every byte; one holds the rounding bit.
ZR_AVX2 inline __m128i average2(__m128i a, __m128i b, __m128i one)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
}

ZR_AVX2 inline __m128i load16(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

ZR_AVX2 inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

ZR_AVX2 inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <bool Avg>
ZR_AVX2 inline void put(uint8_t *dst, __m128i v)
{
    if (Avg)
        v = _mm_avg_epu8(load16(dst), v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), v);
}

// A row of 16 outputs from the 17 samples s[0..16], mirrored past both
// ends: the line s2 s1 s0, s0 .. s16, s16 s15 s14 in 16-bit lanes, lo its
// elements 0..15 and hi 16..22, and tap k the elements k .. k + 15. alignr
// shifts within 128-bit halves, so each tap comes from lo and the
// register of lo's upper half and hi's lower one.
template <bool Avg>
ZR_AVX2 void qpelRows16(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int height,
                        int frac, int rounding)
{
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(16 - rounding));
    const __m128i one = _mm_set1_epi8(static_cast<char>(rounding));
    const int near = frac == 3 ? 1 : 0;
    for (int r = 0; r < height; ++r, src += ss, dst += ds) {
        // Bytes 0..7: s2 s1 s0 s0 s1 s2 s3 s4 (x86 is little-endian).
        const uint64_t head = (load64(src) << 24) | (__builtin_bswap32(load32(src)) >> 8);
        // Bytes 16..22: s13 s14 s15 s16 s16 s15 s14.
        const uint32_t end = load32(src + 13);
        const uint64_t tail = end | uint64_t{__builtin_bswap32(end) & 0xFFFFFF} << 32;
        const __m128i first =
            _mm_set_epi64x(static_cast<long long>(load64(src + 5)), static_cast<long long>(head));
        const __m256i lo = _mm256_cvtepu8_epi16(first);
        const __m256i hi = _mm256_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<long long>(tail)));
        const __m256i mid = _mm256_permute2x128_si256(lo, hi, 0x21);
        const __m256i t[8] = {
            lo,
            _mm256_alignr_epi8(mid, lo, 2),
            _mm256_alignr_epi8(mid, lo, 4),
            _mm256_alignr_epi8(mid, lo, 6),
            _mm256_alignr_epi8(mid, lo, 8),
            _mm256_alignr_epi8(mid, lo, 10),
            _mm256_alignr_epi8(mid, lo, 12),
            _mm256_alignr_epi8(mid, lo, 14),
        };
        __m128i v = lowpass16(t, bias);
        if (frac != 2)
            v = average2(load16(src + near), v, one);
        put<Avg>(dst, v);
    }
}

// The vertical pass over 16 columns: the 17 rows in 16-bit lanes once, the
// taps mirrored by index.
template <bool Avg>
ZR_AVX2 void qpelColumns16(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int frac,
                           int rounding)
{
    constexpr int N = 16;
    __m256i w[N + 1];
#pragma GCC unroll 17
    for (int k = 0; k <= N; ++k)
        w[k] = _mm256_cvtepu8_epi16(load16(src + k * ss));
    auto mirror = [](int k) { return k < 0 ? -1 - k : k > N ? 2 * N + 1 - k : k; };
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(16 - rounding));
    const __m128i one = _mm_set1_epi8(static_cast<char>(rounding));
    const int near = frac == 3 ? 1 : 0;
#pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
        __m256i t[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            t[k] = w[mirror(j + k - 3)];
        __m128i v = lowpass16(t, bias);
        if (frac != 2)
            v = average2(load16(src + (j + near) * ss), v, one);
        put<Avg>(dst + j * ds, v);
    }
}

}  // namespace

void qpelHPutAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                  int height, int frac, int rounding)
{
    if (size == 16)
        qpelRows16<false>(dst, ds, src, ss, height, frac, rounding);
    else
        qpelHPutSse2(dst, ds, src, ss, size, height, frac, rounding);
}

void qpelHAverageAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int height, int frac, int rounding)
{
    if (size == 16)
        qpelRows16<true>(dst, ds, src, ss, height, frac, rounding);
    else
        qpelHAverageSse2(dst, ds, src, ss, size, height, frac, rounding);
}

void qpelVPutAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int frac,
                  int rounding)
{
    if (size == 16)
        qpelColumns16<false>(dst, ds, src, ss, frac, rounding);
    else
        qpelVPutSse2(dst, ds, src, ss, size, frac, rounding);
}

void qpelVAverageAvx2(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                      int frac, int rounding)
{
    if (size == 16)
        qpelColumns16<true>(dst, ds, src, ss, frac, rounding);
    else
        qpelVAverageSse2(dst, ds, src, ss, size, frac, rounding);
}

}  // namespace decode::dsp
