// A separable inverse DCT in double precision, rounded once at the end.
#include "recon/idct.h"

#include <algorithm>
#include <cmath>

namespace decode {

namespace {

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

}  // namespace

void idct(int16_t block[64])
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
            block[y * 8 + x] = static_cast<int16_t>(std::clamp(std::lround(s), -256L, 255L));
        }
}

void idctPut(int16_t block[64], uint8_t *dst, int stride)
{
    idct(block);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * stride + x] = static_cast<uint8_t>(std::clamp<int>(block[y * 8 + x], 0, 255));
}

void idctAdd(int16_t block[64], uint8_t *dst, int stride)
{
    idct(block);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t &d = dst[y * stride + x];
            d = static_cast<uint8_t>(std::clamp(d + block[y * 8 + x], 0, 255));
        }
}

}  // namespace decode
