// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual texture: intra DC and AC prediction, the scans, inverse
// quantisation and the inverse DCT.
#include "reconstruction/mpeg4/mpeg4_texture.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "reconstruction/idct.h"
#include "syntax/coefficients.h"
#include "zrmpeg4base.h"

namespace decode::mpeg4 {

using inspect::mpeg4::LayerHeader;
using inspect::mpeg4::Macroblock;

namespace {

int dcScaler(int qp, bool luma)
{
    if (qp < 5)
        return 8;
    if (luma)
        return qp < 9 ? 2 * qp : qp < 25 ? qp + 8 : 2 * qp - 16;
    return qp < 25 ? (qp + 13) / 2 : qp - 6;
}

// Calls visit(k) for each set bit k of mask, lowest first.
template <class Visit>
void forEachBit(uint64_t mask, Visit visit)
{
    for (; mask; mask &= mask - 1)
        visit(static_cast<std::size_t>(std::countr_zero(mask)));
}

// Calls visit(k, level) for each nonzero level of block b of m in scan
// order, as the parser marked them.
template <class Visit>
void forEachLevel(const Macroblock &m, int b, Visit visit)
{
    const int16_t *levels = m.levels[b];
    forEachBit(m.coded[b], [&](std::size_t k) { visit(k, levels[k]); });
}

// H.263's inverse quantiser clamped to -2048..2047.
constexpr int16_t dequantClamped(int level, int qp)
{
    return static_cast<int16_t>(std::clamp(dequantH263(level, qp), -2048, 2047));
}

// The same by quantiser (0..31) and level (-128..127, at index level + 128):
// one load in place of the arithmetic for every level but the rare escaped
// large ones.
struct H263Dequant {
    static constexpr int kQuantisers = 32, kLevels = 256, kBias = 128;
    int16_t of[kQuantisers][kLevels];
    constexpr H263Dequant()
        : of{}
    {
        for (int q = 0; q < kQuantisers; ++q)
            for (int l = -kBias; l < kLevels - kBias; ++l)
                of[q][l + kBias] = dequantClamped(l, q);
    }
};
constexpr H263Dequant kH263Dequant;

// Out of line, for the compiler not to compute it ahead of the table's load.
[[gnu::noinline]] int16_t dequantLarge(int level, int qp) { return dequantClamped(level, qp); }

// The row of kH263Dequant for qp, biased to be indexed by the level; null
// when the table does not hold qp.
const int16_t *h263DequantRow(int qp)
{
    return static_cast<unsigned>(qp) < H263Dequant::kQuantisers
               ? kH263Dequant.of[qp] + H263Dequant::kBias
               : nullptr;
}

// The levels at the set bits of coded (indices into levels and scan)
// dequantised by H.263's rule at qp into f at the positions scan gives
// them; returns those positions, bit pos for f[pos]. row:
// h263DequantRow(qp). Out of line: inlined, the loop addressed the levels
// and f with an instruction more each.
[[gnu::noinline]] uint64_t scatterH263(const int16_t *levels, uint64_t coded, const uint8_t *scan,
                                       const int16_t *row, int qp, int16_t f[64])
{
    uint64_t raster = 0;
    if (row) {
        for (; coded; coded &= coded - 1) {
            const auto k = static_cast<std::size_t>(std::countr_zero(coded));
            const std::size_t pos = scan[k];
            const int l = levels[k];
            if (static_cast<unsigned>(l + H263Dequant::kBias) < H263Dequant::kLevels) [[likely]]
                f[pos] = row[l];
            else
                f[pos] = dequantLarge(l, qp);
            raster |= uint64_t{1} << pos;
        }
        return raster;
    }
    for (; coded; coded &= coded - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(coded));
        f[scan[k]] = dequantClamped(levels[k], qp);
        raster |= uint64_t{1} << scan[k];
    }
    return raster;
}

// An intra AC level (any int16 value) dequantised at position pos: MPEG's
// rule with the intra matrix w (natural order) when mpeg, H.263's otherwise
// (row: h263DequantRow(qp)).
inline int16_t dequantIntraAc(int l, std::size_t pos, int qp, bool mpeg, const int *w,
                              const int16_t *row)
{
    if (mpeg) {
        int v = (std::abs(l) * qp * w[pos]) >> 3;
        v = l < 0 ? -v : v;
        return static_cast<int16_t>(std::clamp(v, -2048, 2047));
    }
    if (row && static_cast<unsigned>(l + H263Dequant::kBias) < H263Dequant::kLevels) [[likely]]
        return row[l];
    return dequantLarge(l, qp);
}

// Where the blocks of macroblock (mbx, mby) go, worked out once for its
// six: with field DCT the upper luma blocks take the top field's rows and
// the lower ones the bottom's.
class BlockPlaces {
public:
    BlockPlaces(Picture &pic, int mbx, int mby, bool fieldDct)
        : luma_(pic.y.at(mbx * 16, mby * 16))
        , cb_(pic.u.at(mbx * 8, mby * 8))
        , cr_(pic.v.at(mbx * 8, mby * 8))
        , cbStride_(pic.u.stride)
        , crStride_(pic.v.stride)
        , lower_(fieldDct ? pic.y.stride : 8 * pic.y.stride)
        , lumaStep_(fieldDct ? 2 * pic.y.stride : pic.y.stride)
    {
    }
    uint8_t *dst(int b) const
    {
        if (b >= 4)
            return b == 4 ? cb_ : cr_;
        return luma_ + (b & 1) * 8 + (b >> 1) * lower_;
    }
    int stride(int b) const { return b >= 4 ? (b == 4 ? cbStride_ : crStride_) : lumaStep_; }

private:
    uint8_t *luma_, *cb_, *cr_;
    int cbStride_, crStride_;
    // The lower luma blocks' first row from the upper ones': a row down in a
    // field, eight in a frame; and the step between their rows.
    int lower_, lumaStep_;
};

}  // namespace

void Texture::setLayer(const LayerHeader &h)
{
    mpegQuant_ = h.quantType;
    for (int i = 0; i < 64; ++i) {
        zigzag_[i] = static_cast<uint8_t>(mp4_zig_zag_scan[i]);
        intraW_[i] = intra_quant_matrix[i];
        interW_[i] = nonintra_quant_matrix[i];
    }
    for (int i = 0; i < 64; ++i) {
        if (h.loadIntraMatrix)
            intraW_[mp4_zig_zag_scan[i]] = h.intraMatrix[i];
        if (h.loadInterMatrix)
            interW_[mp4_zig_zag_scan[i]] = h.interMatrix[i];
    }
}

void Texture::startVop(int mbW, int mbH, int quant, bool alternateScan)
{
    mbW_ = mbW;
    alternateScan_ = alternateScan;
    scan_ = alternateScan ? mp4_alternate_vertical_scan : zigzag_;
    qpOf_.assign(static_cast<std::size_t>(mbW) * static_cast<std::size_t>(mbH), quant);
    // Only macroblocks of the current video packet are read for intra
    // prediction, and each writes its own entries first (intra() or
    // clearIntra()): no clearing.
    intraMb_.resize(static_cast<std::size_t>(mbW) * static_cast<std::size_t>(mbH));
    if (!cb_.fits(mbW, mbH)) {
        luma_.allocate(2 * mbW, 2 * mbH);
        cb_.allocate(mbW, mbH);
        cr_.allocate(mbW, mbH);
    }
}

bool Texture::available(const VideoPackets &packets, int mbx, int mby) const
{
    if (mbx < 0 || mby < 0 || mbx >= mbW_)
        return false;
    const int mb = mby * mbW_ + mbx;
    return intraMb_[static_cast<std::size_t>(mb)] && packets.current(mb);
}

// Returns which AC coefficients of coef are nonzero, bit k for position k;
// f gets the block dequantised.
// Inline: its call and its saved registers cost as much as its bookkeeping.
[[gnu::always_inline]] inline uint64_t Texture::intraBlock(const Macroblock &m, int block, int mbx,
                                                           int mby, const Neighbours &n, int scale,
                                                           const int16_t *row, int16_t coef[64],
                                                           int16_t f[64])
{
    const bool luma = block < 4;
    const int bx = luma ? 2 * mbx + (block & 1) : mbx;
    const int by = luma ? 2 * mby + (block >> 1) : mby;
    const int qp = m.qp;
    // The left, above-left and above blocks lie in this macroblock or in the
    // neighbour on that side (a luma block in the right column or bottom row
    // has its left or upper neighbours inside).
    const bool right = luma && (block & 1), lower = luma && (block >> 1);
    const bool useA = right || n.left;
    const bool useB = right ? (lower || n.above) : lower ? n.left : n.aboveLeft;
    const bool useC = lower || n.above;
    static const IntraPredictor kNone;
    IntraPredictorGrid &grid = block < 4 ? luma_ : block == 4 ? cb_ : cr_;
    IntraPredictor &mine = grid.at(bx, by);
    IntraPredictor &above = grid.at(bx, by - 1);
    const IntraPredictor &a = useA ? *(&mine - 1) : kNone;
    const IntraPredictor &b = useB ? *(&above - 1) : kNone;
    const IntraPredictor &c = useC ? above : kNone;
    const bool fromAbove = std::abs(a.dc - b.dc) < std::abs(b.dc - c.dc);
    const int dcPred = ((fromAbove ? c.dc : a.dc) + (scale >> 1)) / scale;

    const int16_t *levels = m.levels[block];
    // The alternate vertical scan of an interlaced VOP holds whatever the
    // direction of AC prediction.
    const uint8_t *scan = alternateScan_ ? mp4_alternate_vertical_scan
                          : !m.acPred    ? zigzag_
                          : fromAbove    ? mp4_alternate_horizontal_scan
                                         : mp4_alternate_vertical_scan;
    const bool mpeg = mpegQuant_;
    inspect::clearLevels(coef);
    inspect::clearLevels(f);
    uint64_t nonzero = 0;
    for (uint64_t coded = m.coded[block] & ~uint64_t{1}; coded; coded &= coded - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(coded));
        const std::size_t pos = scan[k];
        const int l = levels[k];
        coef[pos] = static_cast<int16_t>(l);
        f[pos] = dequantIntraAc(l, pos, qp, mpeg, intraW_, row);
        nonzero |= uint64_t{1} << pos;
    }
    const int dc = (m.dcVlc ? m.dcDiff[block] : levels[0]) + dcPred;
    if (m.acPred) {
        // The first column from the left block, or the first row from the
        // block above, rescaled to this quantiser when it comes from another
        // macroblock; those seven positions dequantised again.
        const bool sameMb = luma && (fromAbove ? (block >> 1) == 1 : (block & 1) == 1);
        const int srcMb = fromAbove ? (luma ? (by - 1) / 2 : by - 1) * mbW_ + mbx
                                    : mby * mbW_ + (luma ? (bx - 1) / 2 : bx - 1);
        const int16_t *from = fromAbove ? c.ac + 8 : a.ac;
        const bool inside = fromAbove ? by > 0 : bx > 0;
        const int srcQp = inside && !sameMb ? qpOf_[static_cast<std::size_t>(srcMb)] : qp;
        const std::size_t step = fromAbove ? 1 : 8;
        for (std::size_t i = 1; i < 8; ++i) {
            const int v = from[i];
            const int add = srcQp == qp ? v : roundedDiv(v * srcQp, qp);
            const std::size_t pos = step * i;
            const int l = static_cast<int16_t>(coef[pos] + add);
            coef[pos] = static_cast<int16_t>(l);
            f[pos] = l ? dequantIntraAc(l, pos, qp, mpeg, intraW_, row) : int16_t{0};
            nonzero = (nonzero & ~(uint64_t{1} << pos)) | uint64_t{l != 0} << pos;
        }
    }
    // The first row whole, before the DC is stored (its DC is never read,
    // and a row's load right after a store into it would wait for the
    // store); of the first column the positions that may be nonzero, few in
    // most blocks.
    std::memcpy(mine.ac + 8, coef, 8 * sizeof coef[0]);
    std::fill_n(mine.ac, 8, int16_t{0});
    coef[0] = static_cast<int16_t>(dc);
    f[0] = static_cast<int16_t>(std::clamp(dc * scale, -2048, 2047));
    mine.dc = static_cast<int16_t>(std::clamp(dc * scale, 0, 2047));
    constexpr uint64_t kColumn = 0x0101010101010100;
    forEachBit(nonzero & kColumn, [&](std::size_t pos) { mine.ac[pos >> 3] = coef[pos]; });
    return nonzero;
}

// The residual of an inter macroblock added to its prediction; coef, when
// the log wants them, gets the blocks in the log's form.
void Texture::interResidual(const Macroblock &m, int mbx, int mby, Picture &pic,
                            int16_t (*coef)[64]) const
{
    const int qp = m.qp;
    const int16_t *row = mpegQuant_ ? nullptr : h263DequantRow(qp);
    const BlockPlaces places(pic, mbx, mby, m.fieldDct);
    static const dsp::Table &kernels = dsp::table();
    const auto add = kernels.idctAdd;
    for (int b = 0; b < 6; ++b) {
        int16_t *logged = coef ? coef[b] : nullptr;
        if (logged)
            inspect::clearLevels(logged);
        if (!(m.cbp & (32 >> b)))
            continue;
        int16_t f[64];
        inspect::clearLevels(f);
        // Where the levels land, for the inverse DCT to take the block's shape from.
        uint64_t raster = 0;
        if (mpegQuant_) {
            int sum = 0;
            forEachLevel(m, b, [&](std::size_t k, int16_t l) {
                const int pos = scan_[k];
                if (logged)
                    logged[pos] = l;
                int v = ((2 * std::abs(l) + 1) * qp * interW_[pos]) >> 4;
                v = l < 0 ? -v : v;
                sum += v;
                f[pos] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
                raster |= uint64_t{1} << pos;
            });
            if ((sum & 1) == 0) {
                f[63] = static_cast<int16_t>(f[63] ^ 1);
                raster |= uint64_t{1} << 63;
            }
        } else {
            raster = scatterH263(m.levels[b], m.coded[b], scan_, row, qp, f);
            if (logged)
                std::memcpy(logged, f, sizeof f);
        }
        add(f, places.dst(b), places.stride(b), raster);
    }
}

void Texture::intra(const Macroblock &m, int mbx, int mby, const VideoPackets &packets,
                    Picture &pic, int16_t (*coef)[64])
{
    // Its later blocks predict from its earlier ones.
    intraMb_[static_cast<std::size_t>(mby * mbW_ + mbx)] = 1;
    const Neighbours n{available(packets, mbx - 1, mby), available(packets, mbx - 1, mby - 1),
                       available(packets, mbx, mby - 1)};
    const int lumaScale = dcScaler(m.qp, true), chromaScale = dcScaler(m.qp, false);
    const int16_t *row = h263DequantRow(m.qp);
    const BlockPlaces places(pic, mbx, mby, m.fieldDct);
    // The kernel looked up once a macroblock, kept in a register across its blocks.
    static const dsp::Table &kernels = dsp::table();
    const auto put = kernels.idctPut;
    for (int b = 0; b < 6; ++b) {
        int16_t f[64];
        const uint64_t ac =
            intraBlock(m, b, mbx, mby, n, b < 4 ? lumaScale : chromaScale, row, coef[b], f);
        put(f, places.dst(b), places.stride(b), ac | 1);
    }
}

}  // namespace decode::mpeg4
