// SPDX-License-Identifier: BSD-2-Clause
// The residual of inter macroblocks against a plain model: each coded
// level dequantised by the formula (H.263's or MPEG's with its matrix and
// mismatch control), clamped, placed by the scan and transformed densely
// onto the prediction. Seeded random blocks of a few levels or many, levels
// small and escaped large (the dequantiser's table holds the small ones),
// quantisers of five bits and of more (a layer's quant_precision), both
// scans: the picture and the logged coefficients must be the model's.
// Intra macroblocks against a plain model of DC and AC prediction over a
// small VOP: neighbours intra or not, in the packet or not, quantisers that
// change from one macroblock to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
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

// The intra DC scaler by its table: quantisers 1-4, 5-8, 9-24, 25 and up.
int modelDcScaler(int qp, bool luma)
{
    if (qp <= 4)
        return 8;
    if (luma)
        return qp <= 8 ? 2 * qp : qp <= 24 ? qp + 8 : 2 * qp - 16;
    return qp <= 24 ? (qp + 13) / 2 : qp - 6;
}

// What an intra block leaves for its neighbours to predict from.
struct ModelBlock {
    bool intra = false;  // intra, and so far in the same packet as the block predicting
    int mb = -1, qp = 0;
    int dc = 1024;                    // dequantised DC clamped to 0..2047
    int row[8] = {}, column[8] = {};  // its first row and column as levels, after prediction
};

// A VOP of intra and inter macroblocks in video packets, decoded by the
// model into want and logWant.
struct IntraVop {
    int mbW = 0, mbH = 0;
    bool mpeg = false, alternate = false;
    std::vector<std::unique_ptr<Macroblock>> mbs;
    std::vector<uint8_t> intra, packetStart;
};

void modelIntraVop(const IntraVop &v, Picture &want, std::vector<std::array<int16_t, 64>> &logs)
{
    std::vector<ModelBlock> planes[3];
    const int w[3] = {2 * v.mbW, v.mbW, v.mbW}, h[3] = {2 * v.mbH, v.mbH, v.mbH};
    for (int p = 0; p < 3; ++p)
        planes[p].resize(static_cast<std::size_t>(w[p] * h[p]));
    int packet = 0;
    std::vector<int> packetOf(v.mbs.size());
    uint8_t zigzag[64];
    for (int i = 0; i < 64; ++i)
        zigzag[i] = static_cast<uint8_t>(mp4_zig_zag_scan[i]);
    for (std::size_t mb = 0; mb < v.mbs.size(); ++mb) {
        packet += v.packetStart[mb];
        packetOf[mb] = packet;
        const Macroblock &m = *v.mbs[mb];
        const int mbx = static_cast<int>(mb) % v.mbW, mby = static_cast<int>(mb) / v.mbW;
        for (int b = 0; b < 6; ++b) {
            const int p = b < 4 ? 0 : b - 3;
            const int bx = p ? mbx : 2 * mbx + (b & 1), by = p ? mby : 2 * mby + (b >> 1);
            auto at = [&](int x, int y) -> ModelBlock {
                if (x < 0 || y < 0)
                    return {};
                const ModelBlock &n = planes[p][static_cast<std::size_t>(y * w[p] + x)];
                if (!n.intra || packetOf[static_cast<std::size_t>(n.mb)] != packet)
                    return {};
                return n;
            };
            ModelBlock &mine = planes[p][static_cast<std::size_t>(by * w[p] + bx)];
            if (!v.intra[mb]) {
                mine = {};
                continue;
            }
            const ModelBlock a = at(bx - 1, by), bb = at(bx - 1, by - 1), c = at(bx, by - 1);
            const bool vertical = std::abs(a.dc - bb.dc) < std::abs(bb.dc - c.dc);
            const int scale = modelDcScaler(m.qp, p == 0);
            const int dcPred = ((vertical ? c.dc : a.dc) + scale / 2) / scale;
            const uint8_t *scan = v.alternate ? mp4_alternate_vertical_scan
                                  : !m.acPred ? zigzag
                                  : vertical  ? mp4_alternate_horizontal_scan
                                              : mp4_alternate_vertical_scan;
            int16_t q[64] = {};
            for (int k = 1; k < 64; ++k)
                if (m.coded[b] >> k & 1)
                    q[scan[k]] = m.levels[b][k];
            if (m.acPred) {
                const ModelBlock &from = vertical ? c : a;
                for (int i = 1; i < 8; ++i) {
                    int pred = vertical ? from.row[i] : from.column[i];
                    if (from.intra && from.qp != m.qp) {
                        const int n = pred * from.qp, half = m.qp / 2;
                        pred = n > 0 ? (n + half) / m.qp : (n - half) / m.qp;
                    }
                    int16_t &dst = q[vertical ? i : 8 * i];
                    dst = static_cast<int16_t>(dst + pred);
                }
            }
            const int dc = (m.dcVlc ? m.dcDiff[b] : m.levels[b][0]) + dcPred;
            q[0] = static_cast<int16_t>(dc);
            std::copy(q, q + 64, logs[mb * 6 + static_cast<std::size_t>(b)].begin());
            mine.intra = true;
            mine.mb = static_cast<int>(mb);
            mine.qp = m.qp;
            mine.dc = std::clamp(dc * scale, 0, 2047);
            for (int i = 0; i < 8; ++i) {
                mine.row[i] = q[i];
                mine.column[i] = q[8 * i];
            }
            int16_t f[64] = {};
            for (int i = 1; i < 64; ++i) {
                if (!q[i])
                    continue;
                int d;
                if (v.mpeg) {
                    d = (std::abs(q[i]) * m.qp * intra_quant_matrix[i]) >> 3;
                    d = q[i] < 0 ? -d : d;
                } else {
                    d = decode::dequantH263(q[i], m.qp);
                }
                f[i] = static_cast<int16_t>(std::clamp(d, -2048, 2047));
            }
            f[0] = static_cast<int16_t>(std::clamp(dc * scale, -2048, 2047));
            decode::idctDense(f);
            Plane &pl = want.plane(p);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    *pl.at(bx * 8 + x, by * 8 + y) =
                        static_cast<uint8_t>(std::clamp<int>(f[8 * y + x], 0, 255));
        }
    }
}

TEST(Mpeg4Texture, IntraPredictionIsThePlainModels)
{
    std::mt19937 rng(20261227);
    for (int trial = 0; trial < 400; ++trial) {
        IntraVop v;
        v.mbW = 2 + static_cast<int>(rng() % 3);
        v.mbH = 2 + static_cast<int>(rng() % 2);
        v.mpeg = trial % 2;
        v.alternate = trial % 7 == 3;
        const int n = v.mbW * v.mbH;
        const bool allIntra = trial % 3 == 0;
        // Quantisers of five bits mostly, now and then of more; neighbours
        // a few steps apart, as dquant moves them.
        const int base =
            trial % 11 == 5 ? 32 + static_cast<int>(rng() % 20) : 3 + static_cast<int>(rng() % 27);
        const bool dcVlc = rng() % 2;
        for (int mb = 0; mb < n; ++mb) {
            auto m = std::make_unique<Macroblock>();
            m->qp = std::max(1, base + static_cast<int>(rng() % 5) - 2);
            m->acPred = rng() % 3 != 0;
            m->dcVlc = dcVlc;
            for (int b = 0; b < 6; ++b) {
                m->levels[b][0] = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
                m->dcDiff[b] = static_cast<int>(rng() % 256) - 128;
                const int count =
                    rng() % 3 ? static_cast<int>(rng() % 6) : static_cast<int>(rng() % 64);
                for (int i = 0; i < count; ++i) {
                    const int k = 1 + static_cast<int>(rng() % 63);
                    int l = rng() % 5
                                ? static_cast<int>(rng() % 31) - 15
                                : (rng() % 2 ? 1 : -1) * (120 + static_cast<int>(rng() % 200));
                    if (l == 0)
                        l = 1;
                    m->levels[b][k] = static_cast<int16_t>(l);
                    m->coded[b] |= uint64_t{1} << k;
                }
            }
            v.mbs.push_back(std::move(m));
            v.intra.push_back(allIntra || rng() % 4 != 0);
            v.packetStart.push_back(mb > 0 && rng() % 5 == 0);
        }
        LayerHeader layer;
        layer.quantType = v.mpeg;
        decode::mpeg4::Texture texture;
        texture.setLayer(layer);
        texture.startVop(v.mbW, v.mbH, base, v.alternate);
        decode::mpeg4::VideoPackets packets;
        packets.start(n);
        Picture got, want;
        got.allocate(16 * v.mbW, 16 * v.mbH);
        want.allocate(16 * v.mbW, 16 * v.mbH);
        std::vector<std::array<int16_t, 64>> logGot(static_cast<std::size_t>(6 * n)),
            logWant(static_cast<std::size_t>(6 * n));
        for (int mb = 0; mb < n; ++mb) {
            const auto i = static_cast<std::size_t>(mb);
            if (v.packetStart[i])
                packets.next();
            packets.enter(mb);
            texture.setQuant(mb, v.mbs[i]->qp);
            if (v.intra[i]) {
                int16_t coef[6][64];
                texture.intra(*v.mbs[i], mb % v.mbW, mb / v.mbW, packets, got, coef);
                for (int b = 0; b < 6; ++b)
                    std::copy(coef[b], coef[b] + 64,
                              logGot[i * 6 + static_cast<std::size_t>(b)].begin());
            } else {
                texture.clearIntra(mb % v.mbW, mb / v.mbW);
            }
        }
        modelIntraVop(v, want, logWant);
        for (int mb = 0; mb < n; ++mb) {
            if (!v.intra[static_cast<std::size_t>(mb)])
                continue;
            const int mbx = mb % v.mbW, mby = mb / v.mbW;
            for (int b = 0; b < 6; ++b) {
                const std::string what = "trial " + std::to_string(trial) + " quant " +
                                         (v.mpeg ? "MPEG" : "H.263") + " macroblock " +
                                         std::to_string(mb) + " block " + std::to_string(b);
                const auto k = static_cast<std::size_t>(6 * mb + b);
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ(logGot[k][static_cast<std::size_t>(i)],
                              logWant[k][static_cast<std::size_t>(i)])
                        << what << " coefficient " << i;
                const int p = b < 4 ? 0 : b - 3;
                const int x0 = p ? 8 * mbx : 16 * mbx + (b & 1) * 8;
                const int y0 = p ? 8 * mby : 16 * mby + (b >> 1) * 8;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        ASSERT_EQ(*got.plane(p).at(x0 + x, y0 + y),
                                  *want.plane(p).at(x0 + x, y0 + y))
                            << what << " sample (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
