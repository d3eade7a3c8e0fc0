// SPDX-License-Identifier: BSD-2-Clause
// Overlapped block motion compensation's weighting and the deblocking
// filter of H.263.
#include "reconstruction/h263/h263_filters.h"

#include "reconstruction/dsp/dsp.h"

namespace decode::h263 {

namespace {

// Annex T's chroma quantiser by luma quantiser.
constexpr uint8_t kChromaQuant[32] = {0,  1,  2,  3,  4,  5,  6,  6,  7,  8,  9,
                                      9,  10, 10, 11, 11, 12, 12, 12, 13, 13, 13,
                                      14, 14, 14, 14, 14, 15, 15, 15, 15, 15};

// The quantiser of the edge between macroblocks a (above or left) and b.
int edgeQuant(int a, int b) { return b ? b : a; }

// The kernels, looked up once: the filters run thousands of times a picture.
const dsp::Table &kernels()
{
    static const dsp::Table &t = dsp::table();
    return t;
}

}  // namespace

int chromaQuant(int qp, bool modifiedQuant) { return modifiedQuant ? kChromaQuant[qp] : qp; }

void overlapBlock(const uint8_t pred[5][64], uint8_t *dst, int stride)
{
    kernels().obmc(pred, dst, stride);
}

void filterEdge(uint8_t *p, int step, int along, int qp)
{
    // Across a horizontal edge the step is the stride; across a vertical
    // one it is a sample, and the stride runs along the edge.
    if (step == 1)
        kernels().deblockV(p, along, dsp::kDeblockStrength[qp]);
    else
        kernels().deblockH(p, step, dsp::kDeblockStrength[qp]);
}

void deblock(Picture &pic, const std::vector<int> &quant, bool modifiedQuant)
{
    const dsp::Table &k = kernels();
    const int mbW = pic.mbW, mbH = pic.mbH;
    Plane &y = pic.y, &u = pic.u, &v = pic.v;
    const auto strength = [](int qp) { return dsp::kDeblockStrength[qp]; };
    const auto chroma = [&](int qp) { return strength(chromaQuant(qp, modifiedQuant)); };
    // Horizontal edges: each 8-sample piece takes the quantiser of the
    // macroblocks on either side of it (one macroblock's inside it).
    for (int by = 1; by < 2 * mbH; ++by) {
        const int *below = &quant[static_cast<std::size_t>(by / 2 * mbW)];
        const int *above = by % 2 ? below : below - mbW;
        uint8_t *row = y.at(0, by * 8);
        for (int mx = 0; mx < mbW; ++mx) {
            if (const int qp = edgeQuant(above[mx], below[mx])) {
                k.deblockH(row + 16 * mx, y.stride, strength(qp));
                k.deblockH(row + 16 * mx + 8, y.stride, strength(qp));
            }
        }
    }
    for (int my = 1; my < mbH; ++my) {
        const int *below = &quant[static_cast<std::size_t>(my * mbW)], *above = below - mbW;
        for (int mx = 0; mx < mbW; ++mx) {
            if (const int qp = edgeQuant(above[mx], below[mx])) {
                k.deblockH(u.at(8 * mx, 8 * my), u.stride, chroma(qp));
                k.deblockH(v.at(8 * mx, 8 * my), v.stride, chroma(qp));
            }
        }
    }
    // Vertical edges, left to right: between macroblocks, then inside one.
    for (int by = 0; by < 2 * mbH; ++by) {
        const int *q = &quant[static_cast<std::size_t>(by / 2 * mbW)];
        uint8_t *row = y.at(0, by * 8);
        for (int mx = 0; mx < mbW; ++mx) {
            if (mx > 0) {
                if (const int qp = edgeQuant(q[mx - 1], q[mx]))
                    k.deblockV(row + 16 * mx, y.stride, strength(qp));
            }
            if (q[mx])
                k.deblockV(row + 16 * mx + 8, y.stride, strength(q[mx]));
        }
    }
    for (int my = 0; my < mbH; ++my) {
        const int *q = &quant[static_cast<std::size_t>(my * mbW)];
        for (int mx = 1; mx < mbW; ++mx) {
            if (const int qp = edgeQuant(q[mx - 1], q[mx])) {
                k.deblockV(u.at(8 * mx, 8 * my), u.stride, chroma(qp));
                k.deblockV(v.at(8 * mx, 8 * my), v.stride, chroma(qp));
            }
        }
    }
}

}  // namespace decode::h263
