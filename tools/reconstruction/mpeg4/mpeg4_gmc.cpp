// SPDX-License-Identifier: BSD-2-Clause
// The warp of a GMC VOP from its warping points: the affine map that takes
// the picture's corners (0,0), (W,0) and (0,H) to the points' positions, in
// the fixed-point form that predicts with shifts alone (the distances
// between points stretched to powers of two, as the format defines it); an
// S-VOP's macroblocks warped and their mean vectors.
#include "reconstruction/mpeg4/mpeg4_gmc.h"

#include <algorithm>

#include "reconstruction/family.h"

namespace decode::mpeg4 {

GlobalMotion globalMotion(int width, int height, int accuracy, int warpingPoints, const int *du,
                          const int *dv, int rounding)
{
    const int acc = accuracy;
    const int a = 2 << acc;  // sub-sample steps per sample
    const int rho = 3 - acc;
    const int64_t r = 16 / a;
    const int64_t w = width, h = height;
    int alpha = 1, beta = 0;
    while ((int64_t{1} << alpha) < w)
        ++alpha;
    while ((int64_t{1} << beta) < h)
        ++beta;
    const int64_t w2 = int64_t{1} << alpha, h2 = int64_t{1} << beta;
    int64_t d[3][2] = {};
    const int points = std::min(warpingPoints, 3);
    for (int i = 0; i < points; ++i) {
        d[i][0] = du[i];
        d[i][1] = dv[i];
    }
    // The warped positions of the corners (0,0), (w,0), (0,h), in 1/a samples.
    const int64_t s0x = (a >> 1) * d[0][0], s0y = (a >> 1) * d[0][1];
    const int64_t s1x = (a >> 1) * (2 * w + d[0][0] + d[1][0]),
                  s1y = (a >> 1) * (d[0][1] + d[1][1]);
    const int64_t s2x = (a >> 1) * (d[0][0] + d[2][0]),
                  s2y = (a >> 1) * (2 * h + d[0][1] + d[2][1]);
    // Virtual points at distances that are powers of two.
    const int64_t v0x = 16 * w2 + roundedDiv((w - w2) * (r * s0x) + w2 * (r * s1x - 16 * w), w);
    const int64_t v0y = roundedDiv((w - w2) * (r * s0y) + w2 * (r * s1y), w);
    const int64_t v1x = roundedDiv((h - h2) * (r * s0x) + h2 * (r * s2x), h);
    const int64_t v1y = 16 * h2 + roundedDiv((h - h2) * (r * s0y) + h2 * (r * s2y - 16 * h), h);

    int64_t off[2][2];  // luma, chroma; x, y
    int64_t delta[2][2];
    int shift[2];
    switch (points) {
    case 0:
        off[0][0] = off[0][1] = off[1][0] = off[1][1] = 0;
        delta[0][0] = a, delta[0][1] = 0, delta[1][0] = 0, delta[1][1] = a;
        shift[0] = shift[1] = 0;
        break;
    case 1:
        off[0][0] = s0x;
        off[0][1] = s0y;
        // A translation: chroma moves as a one-vector macroblock's does.
        off[1][0] = chromaOfLuma(static_cast<int>(s0x));
        off[1][1] = chromaOfLuma(static_cast<int>(s0y));
        delta[0][0] = a, delta[0][1] = 0, delta[1][0] = 0, delta[1][1] = a;
        shift[0] = shift[1] = 0;
        break;
    case 2:
        off[0][0] = s0x * (int64_t{1} << (alpha + rho)) + (int64_t{1} << (alpha + rho - 1));
        off[0][1] = s0y * (int64_t{1} << (alpha + rho)) + (int64_t{1} << (alpha + rho - 1));
        off[1][0] = (-r * s0x + v0x) + (r * s0y - v0y) + 2 * w2 * r * s0x - 16 * w2 +
                    (int64_t{1} << (alpha + rho + 1));
        off[1][1] = (-r * s0y + v0y) + (-r * s0x + v0x) + 2 * w2 * r * s0y - 16 * w2 +
                    (int64_t{1} << (alpha + rho + 1));
        delta[0][0] = -r * s0x + v0x;
        delta[0][1] = r * s0y - v0y;
        delta[1][0] = -r * s0y + v0y;
        delta[1][1] = -r * s0x + v0x;
        shift[0] = alpha + rho;
        shift[1] = alpha + rho + 2;
        break;
    default: {
        const int minAb = std::min(alpha, beta);
        const int64_t w3 = w2 >> minAb, h3 = h2 >> minAb;
        const int sh = alpha + beta + rho - minAb;
        off[0][0] = s0x * (int64_t{1} << sh) + (int64_t{1} << (sh - 1));
        off[0][1] = s0y * (int64_t{1} << sh) + (int64_t{1} << (sh - 1));
        off[1][0] = (-r * s0x + v0x) * h3 + (-r * s0x + v1x) * w3 + 2 * w2 * h3 * r * s0x -
                    16 * w2 * h3 + (int64_t{1} << (sh + 1));
        off[1][1] = (-r * s0y + v0y) * h3 + (-r * s0y + v1y) * w3 + 2 * w2 * h3 * r * s0y -
                    16 * w2 * h3 + (int64_t{1} << (sh + 1));
        delta[0][0] = (-r * s0x + v0x) * h3;
        delta[0][1] = (-r * s0x + v1x) * w3;
        delta[1][0] = (-r * s0y + v0y) * h3;
        delta[1][1] = (-r * s0y + v1y) * w3;
        shift[0] = sh;
        shift[1] = sh + 2;
        break;
    }
    }
    bool translation = points <= 1;
    if (!translation && delta[0][0] == (int64_t{a} << shift[0]) && delta[0][1] == 0 &&
        delta[1][0] == 0 && delta[1][1] == (int64_t{a} << shift[0])) {
        off[0][0] >>= shift[0];
        off[0][1] >>= shift[0];
        off[1][0] >>= shift[1];
        off[1][1] >>= shift[1];
        delta[0][0] = a, delta[0][1] = 0, delta[1][0] = 0, delta[1][1] = a;
        shift[0] = shift[1] = 0;
        translation = true;
    }
    // To positions in 1/2^16 of a sub-sample step.
    auto scale = [](int64_t v, int by) { return by >= 0 ? v * (int64_t{1} << by) : v >> -by; };
    const int sy = 16 - shift[0], sc = 16 - shift[1];
    GlobalMotion g;
    g.luma = Warp{scale(off[0][0], sy),
                  scale(off[0][1], sy),
                  scale(delta[0][0], sy),
                  scale(delta[0][1], sy),
                  scale(delta[1][0], sy),
                  scale(delta[1][1], sy),
                  acc + 1,
                  (1 << (2 * acc + 1)) - rounding};
    g.chroma = g.luma;
    g.chroma.ox = scale(off[1][0], sc);
    g.chroma.oy = scale(off[1][1], sc);
    g.translation = translation;
    g.offset[0] = off[0][0];
    g.offset[1] = off[0][1];
    return g;
}

namespace {

// a / 2^b rounded to the nearest, halves away from zero; a itself for b 0
// (one warping point at half-sample accuracy without quarter samples).
int rshiftRound(int64_t a, int b)
{
    if (b == 0)
        return static_cast<int>(a);
    const int64_t h = int64_t{1} << (b - 1);
    return static_cast<int>(a > 0 ? (a + h) >> b : (a + h - 1) >> b);
}

}  // namespace

void VopGlobalMotion::setup(const inspect::mpeg4::LayerHeader &layer,
                            const inspect::mpeg4::VopHeader &vop)
{
    const GlobalMotion g = globalMotion(layer.width, layer.height, layer.warpingAccuracy,
                                        vop.warpingPoints, vop.du, vop.dv, vop.roundingType);
    luma_ = g.luma;
    chroma_ = g.chroma;
    accuracy_ = layer.warpingAccuracy;
    quarter_ = layer.quarterSample ? 1 : 0;
    fcode_ = vop.fcode;
    // The mean vector of a translation is the same for every macroblock.
    translation_ = g.translation;
    if (g.translation) {
        const int acc = accuracy_;
        const int q = quarter_;
        constant_ = clamp(
            Mv{rshiftRound(g.offset[0] * (1 << q), acc), rshiftRound(g.offset[1] * (1 << q), acc)});
    }
}

Mv VopGlobalMotion::clamp(Mv v) const
{
    const int len = 1 << (fcode_ + 4);
    v.x = std::clamp(v.x, -len, len - 1);
    v.y = std::clamp(v.y, -len, len - 1);
    return v;
}

Mv VopGlobalMotion::vector(int mbx, int mby) const
{
    if (translation_)
        return constant_;
    const int acc = accuracy_;
    const int q = quarter_;
    int out[2];
    for (int n = 0; n < 2; ++n) {
        int64_t dx = n ? luma_.dyx : luma_.dxx;
        int64_t dy = n ? luma_.dyy : luma_.dxy;
        (n ? dy : dx) -= int64_t{1} << (16 + acc + 1);
        const int64_t o = n ? luma_.oy : luma_.ox;
        const int64_t mbv = o + dx * mbx * 16 + dy * mby * 16;
        int64_t sum = 0;
        for (int y = 0; y < 16; ++y) {
            int64_t v = mbv + dy * y;
            for (int x = 0; x < 16; ++x) {
                sum += v >> 16;
                v += dx;
            }
        }
        out[n] = rshiftRound(sum, acc + 8 - q);
    }
    return clamp(Mv{out[0], out[1]});
}

void VopGlobalMotion::predict(const Picture &ref, Picture &cur, int mbx, int mby) const
{
    // The warps with their origins at the macroblock.
    auto movedTo = [](Warp w, int x, int y) {
        w.ox += w.dxx * x + w.dxy * y;
        w.oy += w.dyx * x + w.dyy * y;
        return w;
    };
    warpBlock(ref.y, movedTo(luma_, mbx * 16, mby * 16), 16, cur.y.at(mbx * 16, mby * 16),
              cur.y.stride);
    const Warp c = movedTo(chroma_, mbx * 8, mby * 8);
    warpBlock(ref.u, c, 8, cur.u.at(mbx * 8, mby * 8), cur.u.stride);
    warpBlock(ref.v, c, 8, cur.v.at(mbx * 8, mby * 8), cur.v.stride);
}

}  // namespace decode::mpeg4
