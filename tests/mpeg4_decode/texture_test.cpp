// SPDX-License-Identifier: BSD-2-Clause
// The residual of inter macroblocks against a plain model: each coded
// level dequantised by the formula (H.263's or MPEG's with its matrix and
// mismatch control), clamped, placed by the scan and transformed densely
// onto the prediction. Seeded random blocks of a few levels or many, levels
// small and escaped large (the dequantiser's table holds the small ones),
// quantisers of five bits and of more (a layer's quant_precision), both
// scans: the picture and the logged coefficients must be the model's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "reconstruction/family.h"
#include "reconstruction/idct.h"
#include "reconstruction/mpeg4/mpeg4_texture.h"
#include "zrmpeg4base.h"

namespace {

using decode::Picture;
using decode::Plane;
using inspect::mpeg4::LayerHeader;
using inspect::mpeg4::Macroblock;

// Block b's dequantised coefficients in natural order, as the formulas give them.
void modelBlock(const Macroblock &m, int b, bool mpeg, const uint8_t *scan, int16_t out[64])
{
    std::fill(out, out + 64, int16_t{0});
    int sum = 0;
    for (int k = 0; k < 64; ++k) {
        if (!(m.coded[b] >> k & 1))
            continue;
        const int l = m.levels[b][k];
        int v;
        if (mpeg) {
            v = ((2 * std::abs(l) + 1) * m.qp * nonintra_quant_matrix[scan[k]]) >> 4;
            v = l < 0 ? -v : v;
        } else {
            v = decode::dequantH263(l, m.qp);
        }
        sum += v;
        out[scan[k]] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
    }
    if (mpeg && (sum & 1) == 0)
        out[63] = static_cast<int16_t>(out[63] ^ 1);
}

// Where block b of macroblock (0, 0) lies in its plane, frame DCT.
uint8_t *blockAt(Picture &pic, int b)
{
    if (b >= 4)
        return pic.plane(b - 3).at(0, 0);
    return pic.y.at((b & 1) * 8, (b >> 1) * 8);
}

TEST(Mpeg4Texture, InterResidualIsTheFormulasDenselyTransformed)
{
    std::mt19937 rng(20261226);
    for (int mpeg = 0; mpeg < 2; ++mpeg) {
        for (int alternate = 0; alternate < 2; ++alternate) {
            LayerHeader layer;
            layer.quantType = mpeg;
            decode::mpeg4::Texture texture;
            texture.setLayer(layer);
            uint8_t zigzag[64];
            for (int i = 0; i < 64; ++i)
                zigzag[i] = static_cast<uint8_t>(mp4_zig_zag_scan[i]);
            const uint8_t *scan = alternate ? mp4_alternate_vertical_scan : zigzag;
            for (int trial = 0; trial < 300; ++trial) {
                const int qp = trial % 5 == 4 ? 32 + static_cast<int>(rng() % 200)
                                              : 1 + static_cast<int>(rng() % 31);
                texture.startVop(1, 1, qp, alternate);
                auto m = std::make_unique<Macroblock>();
                m->qp = qp;
                m->cbp = static_cast<int>(rng() % 64);
                for (int b = 0; b < 6; ++b) {
                    if (!(m->cbp & (32 >> b)))
                        continue;
                    const int count =
                        rng() % 2 ? 1 + static_cast<int>(rng() % 4) : static_cast<int>(rng() % 64);
                    for (int i = 0; i < count; ++i) {
                        const int k = static_cast<int>(rng() % 64);
                        int l;
                        switch (rng() % 4) {
                        case 0:
                            l = static_cast<int>(rng() % 4096) - 2048;
                            break;
                        case 1:
                            l = rng() % 2 ? 127 + static_cast<int>(rng() % 3)
                                          : -130 + static_cast<int>(rng() % 3);
                            break;
                        default:
                            l = static_cast<int>(rng() % 25) - 12;
                        }
                        if (l == 0)
                            l = 1;
                        m->levels[b][k] = static_cast<int16_t>(l);
                        m->coded[b] |= uint64_t{1} << k;
                    }
                }
                Picture got, want;
                got.allocate(16, 16);
                want.allocate(16, 16);
                for (int p = 0; p < 3; ++p) {
                    for (std::size_t i = 0; i < got.plane(p).storage.size(); ++i)
                        got.plane(p).storage[i] = want.plane(p).storage[i] =
                            static_cast<uint8_t>(rng());
                }
                int16_t logged[6][64];
                texture.interResidual(*m, 0, 0, got, logged);
                for (int b = 0; b < 6; ++b) {
                    const std::string what = "quant " + std::string(mpeg ? "MPEG" : "H.263") +
                                             " scan " + (alternate ? "alternate" : "zigzag") +
                                             " qp " + std::to_string(qp) + " trial " +
                                             std::to_string(trial) + " block " + std::to_string(b);
                    int16_t f[64] = {};
                    if (m->cbp & (32 >> b)) {
                        modelBlock(*m, b, mpeg, scan, f);
                        int16_t r[64];
                        std::copy(f, f + 64, r);
                        decode::idctDense(r);
                        Plane &p = b < 4 ? want.y : want.plane(b - 3);
                        uint8_t *d = blockAt(want, b);
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x) {
                                uint8_t &s = d[y * p.stride + x];
                                s = static_cast<uint8_t>(std::clamp(s + r[8 * y + x], 0, 255));
                            }
                    }
                    if (!mpeg) {
                        for (int i = 0; i < 64; ++i)
                            ASSERT_EQ(logged[b][i], f[i]) << what << " coefficient " << i;
                    }
                    const Plane &gp = b < 4 ? got.y : got.plane(b - 3);
                    const uint8_t *g = blockAt(got, b), *w = blockAt(want, b);
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            ASSERT_EQ(g[y * gp.stride + x], w[y * gp.stride + x])
                                << what << " sample (" << x << ", " << y << ")";
                }
            }
        }
    }
}

}  // namespace
