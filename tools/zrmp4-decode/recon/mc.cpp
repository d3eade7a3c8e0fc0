#include "recon/mc.h"

#include <algorithm>

namespace decode {

namespace {

// One kernel per block size and interpolation, so that the compiler sees
// fixed trip counts and vectorises the rows.
template <int N, bool Avg>
void predict(uint8_t *dst, int ds, const uint8_t *src, int ss, int fx, int fy, int rounding)
{
    const int r1 = 1 - rounding, r2 = 2 - rounding;
    for (int y = 0; y < N; ++y, dst += ds, src += ss) {
        uint8_t row[N];
        if (!fx && !fy) {
            for (int x = 0; x < N; ++x)
                row[x] = src[x];
        } else if (fx && !fy) {
            for (int x = 0; x < N; ++x)
                row[x] = static_cast<uint8_t>((src[x] + src[x + 1] + r1) >> 1);
        } else if (!fx) {
            for (int x = 0; x < N; ++x)
                row[x] = static_cast<uint8_t>((src[x] + src[x + ss] + r1) >> 1);
        } else {
            for (int x = 0; x < N; ++x)
                row[x] = static_cast<uint8_t>(
                    (src[x] + src[x + 1] + src[x + ss] + src[x + ss + 1] + r2) >> 2);
        }
        if (Avg) {
            for (int x = 0; x < N; ++x)
                dst[x] = static_cast<uint8_t>((dst[x] + row[x] + 1) >> 1);
        } else {
            for (int x = 0; x < N; ++x)
                dst[x] = row[x];
        }
    }
}

template <bool Avg>
void dispatch(uint8_t *dst, int ds, const uint8_t *src, int ss, int size, int fx, int fy,
              int rounding)
{
    if (size == 16)
        predict<16, Avg>(dst, ds, src, ss, fx, fy, rounding);
    else
        predict<8, Avg>(dst, ds, src, ss, fx, fy, rounding);
}

}  // namespace

void halfSamplePut(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int size,
                   int fracX, int fracY, int rounding)
{
    dispatch<false>(dst, dstStride, src, srcStride, size, fracX, fracY, rounding);
}

void halfSampleAverage(uint8_t *dst, int dstStride, const uint8_t *src, int srcStride, int size,
                       int fracX, int fracY, int rounding)
{
    dispatch<true>(dst, dstStride, src, srcStride, size, fracX, fracY, rounding);
}

void predictHalfSample(const Plane &ref, int x, int y, int mvx, int mvy, int size, int rounding,
                       uint8_t *dst, int dstStride, bool average)
{
    // Floor division by two keeps the fraction non-negative for negative
    // vectors: -3 half samples is -2 + one half.
    int px = x + (mvx >> 1), py = y + (mvy >> 1);
    int fx = mvx & 1, fy = mvy & 1;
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
    const uint8_t *src = ref.at(px, py);
    if (average)
        halfSampleAverage(dst, dstStride, src, ref.stride, size, fx, fy, rounding);
    else
        halfSamplePut(dst, dstStride, src, ref.stride, size, fx, fy, rounding);
}

}  // namespace decode
