// SPDX-License-Identifier: BSD-2-Clause
// Half-sample prediction eight samples at a time.
#include "reconstruction/mc.h"

#include <algorithm>
#include <cstring>

#include "reconstruction/dsp/kernels.h"

namespace decode {

namespace {

// The kernels work on eight samples at a time, packed in a 64-bit word,
// with lane-wise arithmetic that never carries from one byte into the next
// (whatever the host's byte order):
//   (a + b + 1) >> 1  =  (a | b) - (((a ^ b) & 0xfe) >> 1)
//   (a + b) >> 1      =  (a & b) + (((a ^ b) & 0xfe) >> 1)
//   (a + b + c + d + r) >> 2  =  the sum of the upper six bits of each, plus
//                               (the sum of the lower two bits + r) >> 2
constexpr uint64_t kLanes = 0x0101010101010101u;

inline uint64_t load(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void save(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint64_t averageUp(uint64_t a, uint64_t b)
{
    return (a | b) - (((a ^ b) & (0xfe * kLanes)) >> 1);
}

inline uint64_t averageDown(uint64_t a, uint64_t b)
{
    return (a & b) + (((a ^ b) & (0xfe * kLanes)) >> 1);
}

inline uint64_t average4(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t round)
{
    const uint64_t high = ((a >> 2) & (0x3f * kLanes)) + ((b >> 2) & (0x3f * kLanes)) +
                          ((c >> 2) & (0x3f * kLanes)) + ((d >> 2) & (0x3f * kLanes));
    const uint64_t low = (a & (3 * kLanes)) + (b & (3 * kLanes)) + (c & (3 * kLanes)) +
                         (d & (3 * kLanes)) + round * kLanes;
    return high + ((low >> 2) & (3 * kLanes));
}

template <bool Avg>
inline void put(uint8_t *dst, uint64_t v)
{
    save(dst, Avg ? averageUp(load(dst), v) : v);
}

// Kind: 0 whole samples, 1 two neighbours (step apart), 2 four.
template <int N, bool Avg, int Kind, bool RoundDown>
void kernel(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, ptrdiff_t step)
{
    for (int y = 0; y < N; ++y, dst += ds, src += ss)
        for (int x = 0; x < N; x += 8) {
            const uint8_t *p = src + x;
            uint64_t v;
            if (Kind == 0)
                v = load(p);
            else if (Kind == 1)
                v = RoundDown ? averageDown(load(p), load(p + step))
                              : averageUp(load(p), load(p + step));
            else
                v = average4(load(p), load(p + 1), load(p + ss), load(p + ss + 1),
                             RoundDown ? 1 : 2);
            put<Avg>(dst + x, v);
        }
}

template <int N, bool Avg>
void predict(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int fx, int fy,
             int rounding)
{
    if (!fx && !fy)
        kernel<N, Avg, 0, false>(dst, ds, src, ss, 0);
    else if (fx && fy)
        rounding ? kernel<N, Avg, 2, true>(dst, ds, src, ss, 0)
                 : kernel<N, Avg, 2, false>(dst, ds, src, ss, 0);
    else
        rounding ? kernel<N, Avg, 1, true>(dst, ds, src, ss, fx ? 1 : ss)
                 : kernel<N, Avg, 1, false>(dst, ds, src, ss, fx ? 1 : ss);
}

template <bool Avg>
void dispatch(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size, int fx,
              int fy, int rounding)
{
    if (size == 16)
        predict<16, Avg>(dst, ds, src, ss, fx, fy, rounding);
    else
        predict<8, Avg>(dst, ds, src, ss, fx, fy, rounding);
}

}  // namespace

void dsp::halfSamplePutC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                         int fx, int fy, int rounding)
{
    dispatch<false>(dst, ds, src, ss, size, fx, fy, rounding);
}

void dsp::halfSampleAverageC(uint8_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, int size,
                             int fx, int fy, int rounding)
{
    dispatch<true>(dst, ds, src, ss, size, fx, fy, rounding);
}

void halfSamplePut(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int size,
                   int fracX, int fracY, int rounding)
{
    dsp::table().halfSample[0](dst, dstStride, src, srcStride, size, fracX, fracY, rounding);
}

void halfSampleAverage(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int size,
                       int fracX, int fracY, int rounding)
{
    dsp::table().halfSample[1](dst, dstStride, src, srcStride, size, fracX, fracY, rounding);
}

void predictHalfSampleOutside(const Plane &ref, int px, int py, int fx, int fy, int size,
                              int rounding, uint8_t *dst, int dstStride, bool average)
{
    // Beyond the border every row (column) read is a copy of the edge, so a
    // position further out reads the same as the outermost one that fits.
    // A fraction there interpolates two equal samples and drops out.
    const int b = ref.border;
    if (px < -b || px > ref.width + b - size - 1) {
        px = std::clamp(px, -b, ref.width + b - size - 1);
        fx = 0;
    }
    if (py < -b || py > ref.height + b - size - 1) {
        py = std::clamp(py, -b, ref.height + b - size - 1);
        fy = 0;
    }
    dsp::table().halfSample[average](dst, dstStride, ref.at(px, py), ref.stride, size, fx, fy,
                                     rounding);
}

}  // namespace decode
