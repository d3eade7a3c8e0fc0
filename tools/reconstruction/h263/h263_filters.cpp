// SPDX-License-Identifier: BSD-2-Clause
// Overlapped block motion compensation's weighting and the deblocking
// filter of H.263.
#include "reconstruction/h263/h263_filters.h"

#include <algorithm>
#include <cstdlib>

namespace decode::h263 {

namespace {

// Annex T's chroma quantiser by luma quantiser.
constexpr uint8_t kChromaQuant[32] = {0,  1,  2,  3,  4,  5,  6,  6,  7,  8,  9,
                                      9,  10, 10, 11, 11, 12, 12, 12, 13, 13, 13,
                                      14, 14, 14, 14, 14, 15, 15, 15, 15, 15};

// Annex J's filter strength by quantiser.
constexpr uint8_t kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4,  4,  4,  5,  5,  6,  6,  7,  7,
                                   7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

// Annex F's weights: the block's own prediction, the one from above or
// below (above for the upper four rows), and the one from the left or right
// (left for the left four columns).
constexpr uint8_t kOwnWeight[64] = {
    4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5,
    5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 4,
};
constexpr uint8_t kVerticalWeight[64] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
};
constexpr uint8_t kHorizontalWeight[64] = {
    2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2,
    2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2,
};

uint8_t clip(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The quantiser of the edge between macroblocks a (above or left) and b.
int edgeQuant(int a, int b) { return b ? b : a; }

}  // namespace

int chromaQuant(int qp, bool modifiedQuant) { return modifiedQuant ? kChromaQuant[qp] : qp; }

void overlapBlock(const uint8_t pred[5][64], uint8_t *dst, int stride)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = y * 8 + x;
            const int vertical = pred[y < 4 ? kObmcTop : kObmcBottom][i];
            const int horizontal = pred[x < 4 ? kObmcLeft : kObmcRight][i];
            dst[y * stride + x] = static_cast<uint8_t>((pred[kObmcMid][i] * kOwnWeight[i] +
                                                        vertical * kVerticalWeight[i] +
                                                        horizontal * kHorizontalWeight[i] + 4) >>
                                                       3);
        }
}

void filterEdge(uint8_t *p, int step, int along, int qp)
{
    const int strength = kStrength[qp];
    for (int i = 0; i < 8; ++i, p += along) {
        const int a = p[-2 * step], b = p[-step], c = p[0], d = p[step];
        // Truncating division, as the filter is defined.
        const int delta = (a - 4 * b + 4 * c - d) / 8;
        // Full correction for small steps, falling to none at twice the
        // strength: real edges stay.
        int d1;
        if (std::abs(delta) >= 2 * strength)
            d1 = 0;
        else if (std::abs(delta) >= strength)
            d1 = (delta < 0 ? -1 : 1) * (2 * strength - std::abs(delta));
        else
            d1 = delta;
        const int limit = std::abs(d1) / 2;
        const int d2 = std::clamp((a - d) / 4, -limit, limit);
        p[-2 * step] = clip(a - d2);
        p[-step] = clip(b + d1);
        p[0] = clip(c - d1);
        p[step] = clip(d + d2);
    }
}

void deblock(Picture &pic, const std::vector<int> &quant, bool modifiedQuant)
{
    const int mbW = pic.mbW, mbH = pic.mbH;
    auto q = [&](int mx, int my) { return quant[static_cast<std::size_t>(my * mbW + mx)]; };
    // Horizontal edges: each 8-sample piece takes the quantiser of the
    // macroblocks on either side of it.
    for (int by = 1; by < 2 * mbH; ++by)
        for (int bx = 0; bx < 2 * mbW; ++bx) {
            const int qb = q(bx / 2, by / 2), qa = q(bx / 2, (by - 1) / 2);
            const int qp = by % 2 ? qb : edgeQuant(qa, qb);
            if (qp)
                filterEdge(pic.y.at(bx * 8, by * 8), pic.y.stride, 1, qp);
        }
    for (int my = 1; my < mbH; ++my)
        for (int mx = 0; mx < mbW; ++mx) {
            const int qp = edgeQuant(q(mx, my - 1), q(mx, my));
            if (!qp)
                continue;
            const int cq = chromaQuant(qp, modifiedQuant);
            filterEdge(pic.u.at(mx * 8, my * 8), pic.u.stride, 1, cq);
            filterEdge(pic.v.at(mx * 8, my * 8), pic.v.stride, 1, cq);
        }
    // Vertical edges.
    for (int by = 0; by < 2 * mbH; ++by)
        for (int bx = 1; bx < 2 * mbW; ++bx) {
            const int qb = q(bx / 2, by / 2), qa = q((bx - 1) / 2, by / 2);
            const int qp = bx % 2 ? qb : edgeQuant(qa, qb);
            if (qp)
                filterEdge(pic.y.at(bx * 8, by * 8), 1, pic.y.stride, qp);
        }
    for (int my = 0; my < mbH; ++my)
        for (int mx = 1; mx < mbW; ++mx) {
            const int qp = edgeQuant(q(mx - 1, my), q(mx, my));
            if (!qp)
                continue;
            const int cq = chromaQuant(qp, modifiedQuant);
            filterEdge(pic.u.at(mx * 8, my * 8), 1, pic.u.stride, cq);
            filterEdge(pic.v.at(mx * 8, my * 8), 1, pic.v.stride, cq);
        }
}

}  // namespace decode::h263
