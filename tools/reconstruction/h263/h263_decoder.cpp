// SPDX-License-Identifier: BSD-2-Clause
// H.263 and H.263+ reconstruction: vector prediction, Annex I's intra
// prediction, inverse quantisation, overlapped or plain motion compensation
// and the deblocking filter, picture by picture.
#include "reconstruction/h263/h263_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "reconstruction/family.h"
#include "reconstruction/h263/h263_dequant.h"
#include "reconstruction/h263/h263_filters.h"
#include "reconstruction/idct.h"
#include "reconstruction/mc.h"
#include "syntax/coefficients.h"
#include "zrmpeg4base.h"

namespace decode {

using inspect::h263::GobHeader;
using inspect::h263::IntraMode;
using inspect::h263::Macroblock;
using inspect::h263::MbKind;
using inspect::h263::PictureHeader;
using inspect::h263::SliceHeader;
using namespace h263;

namespace {

constexpr int kNoDc = IntraPredictor::kNoDc;  // an Annex I predictor that is not available
// Coded macroblocks before a fault, in its GOB or slice, concealed with the
// ones after it: the data went wrong before the fault showed.
constexpr int kSuspect = 50;

// A vector component from its prediction and its coded difference.
int vectorComponent(const PictureHeader &pic, int pred, int mvd)
{
    int v = pred + mvd;
    if (pic.umvPlus)
        return v;
    if (pic.umv) {
        // The extended range: of the two values the code stands for, the
        // one on the side of the prediction.
        if (pred < -31 && v < -63)
            v += 64;
        if (pred > 32 && v > 63)
            v -= 64;
        return v;
    }
    // -16 .. 15.5 samples.
    return ((v + 32) & 63) - 32;
}

// Inverse quantisation, in place, of the levels at the positions where
// names (bit 8 * row + col).
void dequantiseAt(int16_t *block, uint64_t where, int q)
{
    for (; where; where &= where - 1) {
        int16_t &c = block[std::countr_zero(where)];
        c = static_cast<int16_t>(dequantH263(c, q));
    }
}

// Vectors without unrestricted motion (Annex D) lie within -16 .. 15.5
// samples, their chroma vectors within -8 .. 7.5: a 16x16 or 8x8 block
// reads at most this far outside the luma picture, half as far outside the
// chroma planes.
constexpr int kRestrictedReach = 16;

// Skipped macroblocks in a row, at least, that are copied a row of samples
// at a time (a call of memcpy a row): a shorter run costs less a macroblock
// at a time.
constexpr int kSkipRun = 6;

// Copies the outermost samples of p's coded area into the n samples around
// it (n at most its border). A constant n makes each row's two fills a few
// stores in place of two calls.
template <int n>
void extendEdges(Plane &p)
{
    const std::ptrdiff_t stride = p.stride;
    const int width = p.width;
    uint8_t *row = p.at(0, 0);
    for (int y = 0; y < p.height; ++y, row += stride) {
        std::memset(row - n, row[0], n);
        std::memset(row + width, row[width - 1], n);
    }
    const auto span = static_cast<std::size_t>(p.width + 2 * n);
    const uint8_t *top = p.at(-n, 0), *bottom = p.at(-n, p.height - 1);
    for (int y = 1; y <= n; ++y) {
        std::memcpy(p.at(-n, -y), top, span);
        std::memcpy(p.at(-n, p.height - 1 + y), bottom, span);
    }
}

// The n x n samples at (x, y) of from copied to the same place of to: a
// skipped macroblock's prediction without overlapping, inline where the
// copies of fixed size become a load and a store a row.
template <int n>
void copySquare(const Plane &from, Plane &to, int x, int y)
{
    // The strides in locals: the stores might write the planes' fields.
    const std::ptrdiff_t fromStride = from.stride, toStride = to.stride;
    const uint8_t *src = from.at(x, y);
    uint8_t *dst = to.at(x, y);
    for (int r = 0; r < n; ++r, src += fromStride, dst += toStride)
        std::memcpy(dst, src, n);
}

// The scan order of a macroblock's blocks: Annex I's alternate scans for
// its predicted intra modes, else the zigzag.
const uint8_t *scanFor(IntraMode mode)
{
    static const auto kZigzag = [] {
        std::array<uint8_t, 64> z{};
        for (int i = 0; i < 64; ++i)
            z[static_cast<std::size_t>(i)] = static_cast<uint8_t>(mp4_zig_zag_scan[i]);
        return z;
    }();
    if (mode == IntraMode::Vertical)
        return mp4_alternate_horizontal_scan;
    if (mode == IntraMode::Horizontal)
        return mp4_alternate_vertical_scan;
    return kZigzag.data();
}

}  // namespace

H263Decoder::H263Decoder(DecodeContext &ctx)
    : ctx_(ctx)
    , display_(ctx)
{
}

// A P picture with no picture before it predicts from black (luminance 16,
// chrominance 128), as FFmpeg's H.263 decoder does.
void H263Decoder::blankReference(int width, int height)
{
    if (ref_.width != width || ref_.height != height)
        ref_.allocate(width, height);
    for (int i = 0; i < 3; ++i)
        std::fill(ref_.plane(i).storage.begin(), ref_.plane(i).storage.end(),
                  uint8_t{i == 0 ? uint8_t{16} : uint8_t{128}});
    refReach_ = Picture::kLumaBorder;
    refMv_.assign(static_cast<std::size_t>(ref_.mbW * ref_.mbH), Mv{});
}

bool H263Decoder::picture(const PictureHeader &h)
{
    inPicture_ = false;
    blankRef_ = h.type == 'P' && !haveRef_;
    if (blankRef_)
        blankReference(h.width, h.height);
    if (h.type == 'P' && (ref_.width != h.width || ref_.height != h.height)) {
        fault_ = "P picture of another size than its reference";
        return false;
    }
    pic_ = h;
    if (cur_.width != h.width || cur_.height != h.height)
        cur_.allocate(h.width, h.height);
    // Each macroblock is written whole when the parser hands it over, before
    // anything reads it.
    mbs_.resize(static_cast<std::size_t>(h.mbW * h.mbH));
    fate_.assign(mbs_.size(), Fate::Missing);
    blocks_.resize(mbs_.size());
    segment_ = 0;
    inPicture_ = true;
    return true;
}

void H263Decoder::gob(const GobHeader &h) { segment_ = h.firstMb; }

void H263Decoder::slice(const SliceHeader &h) { segment_ = h.mba; }

// Median prediction from the vectors to the left, above and above right,
// with the rules at the edges of the picture and of the GOB or slice: one
// on the left that is outside counts as zero; above or above right outside
// the segment count as the left one; above right outside the picture as
// zero. Intra and skipped macroblocks have zero vectors.
void H263Decoder::predictVectors(const Macroblock &in, Mb &mb)
{
    const int w = pic_.mbW, i = in.index, x = in.x;
    const bool left = x > 0 && i - 1 >= mb.segment;
    const bool above = i - w >= mb.segment;
    const bool aboveRight = i - w + 1 >= mb.segment;
    // The vector of 8x8 block (bx, by), in units of 8x8 blocks relative to
    // the macroblock; only neighbours already decoded are asked for.
    auto blockMv = [&](int bx, int by) -> Mv {
        if (bx >= 0 && bx < 2 && by >= 0)
            return mb.mv[by * 2 + bx];
        const int n = i + (by < 0 ? -w : 0) + (bx < 0 ? -1 : bx > 1 ? 1 : 0);
        return mbs_[static_cast<std::size_t>(n)].mv[(by & 1) * 2 + (bx & 1)];
    };
    const int count = mb.four ? 4 : 1;
    for (int b = 0; b < count; ++b) {
        const int bx = b & 1, by = b >> 1;
        // Candidates: left, above, above right (blocks 2 and 3: the block
        // above right of them is within the macroblock).
        Mv a;
        if (bx == 1 || left)
            a = blockMv(bx - 1, by);
        Mv bb = a, cc = a;
        if (by == 1) {
            bb = blockMv(bx, 0);
            cc = blockMv(bx == 1 ? 0 : 1, 0);
        } else if (above) {
            bb = blockMv(bx, -1);
            if (!aboveRight)
                cc = a;
            else if (x == w - 1)
                cc = Mv{};
            else
                cc = blockMv(2, -1);
        }
        const Mv pred = median(a, bb, cc);
        mb.mv[b] = {vectorComponent(pic_, pred.x, in.mvd[b][0]),
                    vectorComponent(pic_, pred.y, in.mvd[b][1])};
        // Later blocks of the macroblock predict from this one.
        if (count == 1)
            mb.mv[1] = mb.mv[2] = mb.mv[3] = mb.mv[0];
    }
}

void H263Decoder::macroblock(const Macroblock &in)
{
    if (!inPicture_)
        return;
    Mb &mb = mbs_[static_cast<std::size_t>(in.index)];
    fate_[static_cast<std::size_t>(in.index)] = Fate::Decoded;
    mb.segment = segment_;
    mb.coded = in.coded;
    mb.quant = in.quant;
    mb.intra = in.coded && in.intra();
    mb.four = in.coded && in.vectors == 4;
    mb.cbp = in.coded ? in.cbp : 0;
    mb.mode = in.coded ? in.intraMode : IntraMode::None;
    std::fill(std::begin(mb.mv), std::end(mb.mv), Mv{});
    if (!in.coded)
        return;
    // The blocks at their natural positions. Those the macroblock does not
    // code (none of an intra one) are not written without the log, and the
    // positions each block codes come with it.
    const bool levels = keepsLevels(mb);
    const uint8_t *scan = scanFor(mb.mode);
    const int lumaQuant = mb.quant, chromaQuantiser = chromaQuant(mb.quant, pic_.mq);
    int16_t(*blocks)[64] = blocks_[static_cast<std::size_t>(in.index)].b;
    for (int b = 0; b < 6; ++b) {
        const uint64_t coded = in.positions[b];
        if (!mb.intra && !levels && coded == 0) {
            mb.nonzero[b] = 0;
            continue;
        }
        int16_t *blk = blocks[b];
        uint64_t nonzero = 0;
        if (levels) {
            inspect::clearLevels(blk);
            for (uint64_t at = coded; at; at &= at - 1) {
                const int k = std::countr_zero(at);
                const int pos = scan[k];
                blk[pos] = in.levels[b][k];
                nonzero |= uint64_t{1} << pos;
            }
        } else {
            // Without the log or Annex I's prediction the scan is the zigzag.
            nonzero = dequantiseZigzag(in.levels[b], coded, in.events[b],
                                       b < 4 ? lumaQuant : chromaQuantiser, blk);
        }
        if (mb.intra && !pic_.aic) {
            // INTRADC, apart from the coded levels; 255 stands for 128.
            const int dc = in.intraDc[b] == 255 ? 128 : in.intraDc[b];
            blk[0] = static_cast<int16_t>(levels ? dc : dc * 8);
            nonzero |= 1;
        }
        mb.nonzero[b] = nonzero;
    }
    if (!mb.intra)
        predictVectors(in, mb);
}

// Whether macroblock mb's blocks hold levels (else values dequantised).
bool H263Decoder::keepsLevels(const Mb &mb) const
{
    return ctx_.coefficients || (mb.intra && pic_.aic);
}

// Annex I's prediction of the intra blocks of macroblock index, in place on
// their levels, in FFmpeg's form for the log: the DC reconstructed and the
// first row or column predicted.
void H263Decoder::predictIntra(int index, int16_t (*blocks)[64])
{
    Mb &mb = mbs_[static_cast<std::size_t>(index)];
    const int w = pic_.mbW, mx = index % w, my = index / w;
    const bool left = mx > 0 && index - 1 >= mb.segment;
    const bool above = index - w >= mb.segment;
    for (int b = 0; b < 6; ++b) {
        int16_t *blk = blocks[b];
        // Annex I: the block's neighbours to the left (a) and above (c),
        // inside the macroblock or in an intra macroblock of the segment.
        const int plane = b < 4 ? 0 : b - 3;
        const int bx = plane ? mx : 2 * mx + (b & 1);
        const int by = plane ? my : 2 * my + (b >> 1 & 1);
        IntraPredictorGrid &grid = aic_[plane];
        const IntraPredictor *a = nullptr, *c = nullptr;
        if ((plane == 0 && (b & 1)) || left)
            a = &grid.at(bx - 1, by);
        if ((plane == 0 && (b & 2)) || above)
            c = &grid.at(bx, by - 1);
        const int da = a ? a->dc : kNoDc, dc = c ? c->dc : kNoDc;
        int pred = kNoDc;
        if (mb.mode == IntraMode::Dc) {
            if (da != kNoDc && dc != kNoDc)
                pred = (da + dc) >> 1;
            else
                pred = da != kNoDc ? da : dc;
        } else if (mb.mode == IntraMode::Horizontal) {
            if (da != kNoDc) {
                pred = da;
                for (int k = 1; k < 8; ++k)
                    blk[k * 8] = static_cast<int16_t>(blk[k * 8] + a->ac[k]);
                mb.nonzero[b] |= 0x0101010101010101;  // the first column
            }
        } else if (dc != kNoDc) {
            pred = dc;
            for (int k = 1; k < 8; ++k)
                blk[k] = static_cast<int16_t>(blk[k] + c->ac[8 + k]);
            mb.nonzero[b] |= 0xff;  // the first row
        }
        const int q = plane ? chromaQuant(mb.quant, pic_.mq) : mb.quant;
        const int dcValue = blk[0] * 2 * q + pred;
        blk[0] = static_cast<int16_t>(dcValue < 0 ? 0 : dcValue | 1);
        mb.nonzero[b] |= 1;
        IntraPredictor &self = grid.at(bx, by);
        self.dc = blk[0];
        for (int k = 1; k < 8; ++k) {
            self.ac[k] = blk[k * 8];
            self.ac[8 + k] = blk[k];
        }
    }
}

void H263Decoder::interPrediction(int index)
{
    const Mb &mb = mbs_[static_cast<std::size_t>(index)];
    const int w = pic_.mbW, mx = index % w, my = index / w;
    const int x0 = mx * 16, y0 = my * 16;
    const int r = pic_.rtype;
    int sumX = 0, sumY = 0;
    for (const Mv &v : mb.mv) {
        sumX += v.x;
        sumY += v.y;
    }
    if (pic_.ap) {
        // Each luma block from five vectors: its own and its neighbours'
        // (the macroblock's own where a neighbour is intra or outside the
        // picture; its own again from below for the lower blocks).
        // A concealed neighbour counts as intra: its vector is a guess.
        auto neighbour = [&](int n, bool inside) -> const Mb * {
            if (!inside || !decoded(n))
                return nullptr;
            const Mb &o = mbs_[static_cast<std::size_t>(n)];
            return o.intra ? nullptr : &o;
        };
        const Mb *up = neighbour(index - w, my > 0);
        const Mb *lf = neighbour(index - 1, mx > 0);
        const Mb *rt = neighbour(index + 1, mx + 1 < w);
        Mv mv[4][5];
        // Whether all five vectors of each block are the macroblock's one.
        bool whole = true;
        for (int b = 0; b < 4; ++b) {
            const int bx = b & 1, by = b >> 1;
            Mv *v = mv[b];
            v[kObmcMid] = mb.mv[b];
            v[kObmcTop] = by ? mb.mv[bx] : up ? up->mv[2 + bx] : mb.mv[b];
            v[kObmcBottom] = by ? mb.mv[b] : mb.mv[2 + bx];
            v[kObmcLeft] = bx ? mb.mv[b - 1] : lf ? lf->mv[b + 1] : mb.mv[b];
            v[kObmcRight] = !bx ? mb.mv[b + 1] : rt ? rt->mv[b - 1] : mb.mv[b];
            for (int k = 0; k < 5; ++k)
                whole = whole && v[k] == mb.mv[0];
        }
        // The weights of each sample add up to 8: predictions that are all
        // the same weigh to that prediction, and one predicted for a vector
        // serves every other place that vector takes.
        if (whole) {
            predictHalfSample(ref_.y, x0, y0, mb.mv[0].x, mb.mv[0].y, 16, r, cur_.y.at(x0, y0),
                              cur_.y.stride);
        } else {
            for (int b = 0; b < 4; ++b) {
                const int bx = x0 + (b & 1) * 8, by = y0 + (b >> 1) * 8;
                const Mv *v = mv[b];
                uint8_t *dst = cur_.y.at(bx, by);
                if (v[1] == v[0] && v[2] == v[0] && v[3] == v[0] && v[4] == v[0]) {
                    predictHalfSample(ref_.y, bx, by, v[0].x, v[0].y, 8, r, dst, cur_.y.stride);
                    continue;
                }
                uint8_t pred[5][64];
                for (int k = 0; k < 5; ++k) {
                    const int same = static_cast<int>(std::find(v, v + k, v[k]) - v);
                    if (same < k)
                        std::memcpy(pred[k], pred[same], sizeof pred[k]);
                    else
                        predictHalfSample(ref_.y, bx, by, v[k].x, v[k].y, 8, r, pred[k], 8);
                }
                overlapBlock(pred, dst, cur_.y.stride);
            }
        }
    } else if (mb.four) {
        for (int b = 0; b < 4; ++b) {
            const int bx = (b & 1) * 8, by = (b >> 1) * 8;
            predictHalfSample(ref_.y, x0 + bx, y0 + by, mb.mv[b].x, mb.mv[b].y, 8, r,
                              cur_.y.at(x0 + bx, y0 + by), cur_.y.stride);
        }
    } else {
        predictHalfSample(ref_.y, x0, y0, mb.mv[0].x, mb.mv[0].y, 16, r, cur_.y.at(x0, y0),
                          cur_.y.stride);
    }
    const int cx = chromaOfLumaSum(sumX), cy = chromaOfLumaSum(sumY);
    predictHalfSample(ref_.u, mx * 8, my * 8, cx, cy, 8, r, cur_.u.at(mx * 8, my * 8),
                      cur_.u.stride);
    predictHalfSample(ref_.v, mx * 8, my * 8, cx, cy, 8, r, cur_.v.at(mx * 8, my * 8),
                      cur_.v.stride);
}

void H263Decoder::reconstruct(int index)
{
    Mb &mb = mbs_[static_cast<std::size_t>(index)];
    const int w = pic_.mbW, mx = index % w, my = index / w;
    if (!mb.intra && pic_.aic) {
        // An inter or skipped macroblock predicts no intra block.
        for (int b = 0; b < 4; ++b)
            aic_[0].at(2 * mx + (b & 1), 2 * my + (b >> 1)) = IntraPredictor{};
        aic_[1].at(mx, my) = IntraPredictor{};
        aic_[2].at(mx, my) = IntraPredictor{};
    }
    if (!mb.coded && !pic_.ap) {
        if (ctx_.coefficients)
            ctx_.coefficients->macroblock(mx, my, nullptr);
        copySquare<16>(ref_.y, cur_.y, mx * 16, my * 16);
        copySquare<8>(ref_.u, cur_.u, mx * 8, my * 8);
        copySquare<8>(ref_.v, cur_.v, mx * 8, my * 8);
        return;
    }
    int16_t(*blocks)[64] = blocks_[static_cast<std::size_t>(index)].b;
    if (mb.intra && pic_.aic)
        predictIntra(index, blocks);
    if (ctx_.coefficients)
        ctx_.coefficients->macroblock(mx, my, mb.coded ? blocks : nullptr);
    if (!mb.intra)
        interPrediction(index);
    if (!mb.coded)
        return;
    const bool levels = keepsLevels(mb);
    for (int b = 0; b < 6; ++b) {
        Plane &p = b < 4 ? cur_.y : b == 4 ? cur_.u : cur_.v;
        uint8_t *dst =
            b < 4 ? p.at(mx * 16 + (b & 1) * 8, my * 16 + (b >> 1) * 8) : p.at(mx * 8, my * 8);
        const int q = b < 4 ? mb.quant : chromaQuant(mb.quant, pic_.mq);
        int16_t *blk = blocks[b];
        const uint64_t nonzero = mb.nonzero[b];
        if (mb.intra) {
            if (pic_.aic) {
                // The DC is whole already; the rest without the rounding
                // offset.
                for (uint64_t at = nonzero & ~uint64_t{1}; at; at &= at - 1) {
                    int16_t &c = blk[std::countr_zero(at)];
                    c = static_cast<int16_t>(c * 2 * q);
                }
            } else if (levels) {
                blk[0] = static_cast<int16_t>(blk[0] * 8);
                dequantiseAt(blk, nonzero & ~uint64_t{1}, q);
            }
            idctPut(blk, dst, p.stride, nonzero);
        } else if (mb.cbp & (32 >> b)) {
            if (levels)
                dequantiseAt(blk, nonzero, q);
            idctAdd(blk, dst, p.stride, nonzero);
        }
    }
}

// Skipped macroblocks first .. first + n - 1 of one row copied from the
// reference.
void H263Decoder::copySkipped(int first, int n)
{
    const int mx = first % pic_.mbW, my = first / pic_.mbW;
    for (int plane = 0; plane < 3; ++plane) {
        const int size = plane ? 8 : 16;
        const Plane &from = ref_.plane(plane);
        Plane &to = cur_.plane(plane);
        const uint8_t *src = from.at(mx * size, my * size);
        uint8_t *dst = to.at(mx * size, my * size);
        const auto bytes = static_cast<std::size_t>(n * size);
        for (int r = 0; r < size; ++r, src += from.stride, dst += to.stride)
            std::memcpy(dst, src, bytes);
    }
}

void H263Decoder::pictureEnd()
{
    if (!inPicture_)
        return;
    inPicture_ = false;
    if (pic_.aic) {
        aic_[0].allocate(2 * pic_.mbW, 2 * pic_.mbH);
        aic_[1].allocate(pic_.mbW, pic_.mbH);
        aic_[2].allocate(pic_.mbW, pic_.mbH);
    }
    const int count = pic_.mbW * pic_.mbH;
    damaged_ = std::any_of(fate_.begin(), fate_.end(), [](Fate f) { return f != Fate::Decoded; });
    if (pic_.type == 'P')
        extendReference(pic_.umv || pic_.umvPlus ? Picture::kLumaBorder : kRestrictedReach);
    // Without overlapping, Annex I's predictors or the log, a skipped
    // macroblock is its reference's samples: a run of them along a row is
    // copied at once, a row of samples a copy.
    const bool plainSkips = !pic_.ap && !pic_.aic && !ctx_.coefficients;
    for (int i = 0; i < count;) {
        if (!decoded(i)) {
            ++i;
            continue;
        }
        int end = i;
        if (plainSkips && !mbs_[static_cast<std::size_t>(i)].coded) {
            const int rowEnd = (i / pic_.mbW + 1) * pic_.mbW;
            while (end < rowEnd && decoded(end) && !mbs_[static_cast<std::size_t>(end)].coded)
                ++end;
        }
        if (end - i >= kSkipRun) {
            copySkipped(i, end - i);
            i = end;
        } else {
            reconstruct(i);
            ++i;
        }
    }
    if (damaged_) {
        // The reference picture's vectors, which concealment tries, may
        // reach anywhere.
        if (temporalConcealment())
            extendReference(Picture::kLumaBorder);
        conceal();
    }
    if (pic_.df) {
        // A concealed macroblock counts as one not coded.
        std::vector<int> quant(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Mb &mb = mbs_[static_cast<std::size_t>(i)];
            quant[static_cast<std::size_t>(i)] = mb.coded && decoded(i) ? mb.quant : 0;
        }
        deblock(cur_, quant, pic_.mq);
    }
    if (damaged_ && !temporalConcealment())
        smoothFilledEdges();
    report();
    refMv_.resize(mbs_.size());
    for (std::size_t i = 0; i < mbs_.size(); ++i) {
        const Mv *v = mbs_[i].mv;
        refMv_[i] = mbs_[i].intra ? Mv{}
                                  : Mv{(v[0].x + v[1].x + v[2].x + v[3].x) / 4,
                                       (v[0].y + v[1].y + v[2].y + v[3].y) / 4};
    }
    if (ctx_.wantMbs) {
        draw_.resize(mbs_.size());
        for (std::size_t i = 0; i < mbs_.size(); ++i) {
            const Mb &mb = mbs_[i];
            MbDraw &d = draw_[i];
            d = MbDraw{};
            d.type = mb.intra ? 'I' : !mb.coded ? 'S' : mb.four ? '4' : 'P';
            d.vectors = mb.intra || !mb.coded ? 0 : mb.four ? 4 : 1;
            for (int k = 0; k < d.vectors; ++k) {
                d.mvx[k] = mb.mv[k].x;
                d.mvy[k] = mb.mv[k].y;
            }
        }
    }
    display_.setRate(pic_.clockNum, pic_.clockDen);
    display_.setAspect(pic_.parNum, pic_.parDen);
    display_.show(cur_, pic_.type, draw_);
    std::swap(cur_, ref_);
    haveRef_ = true;
    refReach_ = 0;
}

// The reference picture's edges extended into its border as far as
// prediction reads: reach luma samples around it (half as many chroma),
// kRestrictedReach or the whole border.
void H263Decoder::extendReference(int reach)
{
    if (refReach_ >= reach)
        return;
    if (reach >= Picture::kLumaBorder) {
        ref_.extendEdges();
    } else {
        extendEdges<kRestrictedReach>(ref_.y);
        extendEdges<kRestrictedReach / 2>(ref_.u);
        extendEdges<kRestrictedReach / 2>(ref_.v);
    }
    refReach_ = reach;
}

bool H263Decoder::decoded(int index) const
{
    return !damaged_ || fate_[static_cast<std::size_t>(index)] == Fate::Decoded;
}

void H263Decoder::lost(const inspect::h263::Loss &l)
{
    if (!inPicture_)
        return;
    for (int i = l.firstMb; i < l.endMb; ++i)
        fate_[static_cast<std::size_t>(i)] = l.cut     ? Fate::Cut
                                             : l.fault ? Fate::Damaged
                                                       : Fate::Skipped;
    if (!l.fault || l.cut)
        return;
    // The coded macroblocks just before the fault, back to the start of its
    // GOB or slice.
    for (int i = l.firstMb - 1, coded = 0; i >= l.segmentMb && coded < kSuspect; --i) {
        Fate &f = fate_[static_cast<std::size_t>(i)];
        if (f != Fate::Decoded)
            break;
        f = Fate::Suspect;
        coded += mbs_[static_cast<std::size_t>(i)].coded ? 1 : 0;
    }
}

// Every macroblock not decoded, in raster order: a P picture's from its
// reference, an I picture's from the previous picture when there is one,
// else from its neighbours, where macroblocks filled before count as
// neighbours for the next.
void H263Decoder::conceal()
{
    const int count = pic_.mbW * pic_.mbH;
    const bool temporal = temporalConcealment();
    for (int i = 0; i < count; ++i) {
        if (fate_[static_cast<std::size_t>(i)] == Fate::Decoded)
            continue;
        if (temporal)
            concealTemporal(i);
        else
            concealSpatial(i);
    }
}

// Whether this picture's lost macroblocks come from the previous picture
// (else from their neighbours).
bool H263Decoder::temporalConcealment() const { return pic_.type == 'P' || haveRef_; }

// Whether macroblock n's samples stand when macroblock i is concealed: it
// was decoded, or concealed before i.
namespace {
bool standing(const std::vector<H263Decoder::Fate> &fate, int n, int i)
{
    return n < i || fate[static_cast<std::size_t>(n)] == H263Decoder::Fate::Decoded;
}
}  // namespace

// The vector among the decoded neighbours' (left, above, right, below;
// intra ones have none), their median, the one at the same place in the
// reference picture and zero, whose prediction joins the luminance of the
// decoded macroblocks around it with the smallest steps; concealed
// neighbours are guesses themselves, and judging by them carries a wrong
// guess on. An I picture chooses between the previous picture's vector at
// the same place and zero.
void H263Decoder::concealTemporal(int i)
{
    const int w = pic_.mbW, h = pic_.mbH, x = i % w, y = i / w;
    Mv candidates[8];
    int n = 0;
    const auto add = [&](Mv v) {
        if (std::find(candidates, candidates + n, v) == candidates + n)
            candidates[n++] = v;
    };
    if (pic_.type == 'P') {
        Mv near[4];
        int found = 0;
        // The block of each neighbour next to this macroblock.
        const auto neighbour = [&](int nx, int ny, int block) {
            if (nx < 0 || nx >= w || ny < 0 || ny >= h)
                return;
            const int ni = ny * w + nx;
            const Mb &o = mbs_[static_cast<std::size_t>(ni)];
            if (fate_[static_cast<std::size_t>(ni)] != Fate::Decoded || o.intra)
                return;
            near[found++] = o.mv[block];
        };
        neighbour(x - 1, y, 1);
        neighbour(x, y - 1, 2);
        neighbour(x + 1, y, 0);
        neighbour(x, y + 1, 0);
        if (found >= 3)
            add(median(near[0], near[1], near[2]));
        for (int k = 0; k < found; ++k)
            add(near[k]);
        if (refMv_.size() == mbs_.size())
            add(refMv_[static_cast<std::size_t>(i)]);
    } else if (refMv_.size() == mbs_.size()) {
        // An I picture's: the previous picture's own motion, or none.
        add(refMv_[static_cast<std::size_t>(i)]);
    }
    add(Mv{});
    const int x0 = 16 * x, y0 = 16 * y;
    const auto predict = [&](Mv v) {
        predictHalfSample(ref_.y, x0, y0, v.x, v.y, 16, pic_.rtype, cur_.y.at(x0, y0),
                          cur_.y.stride);
    };
    int best = 0;
    if (n > 1) {
        int bestCost = 0;
        for (int c = 0; c < n; ++c) {
            predict(candidates[c]);
            const int cost = boundaryCost(i);
            if (c == 0 || cost < bestCost) {
                best = c;
                bestCost = cost;
            }
        }
    }
    const Mv mv = candidates[best];
    predict(mv);
    const int cx = chromaOfLuma(mv.x), cy = chromaOfLuma(mv.y);
    predictHalfSample(ref_.u, 8 * x, 8 * y, cx, cy, 8, pic_.rtype, cur_.u.at(8 * x, 8 * y),
                      cur_.u.stride);
    predictHalfSample(ref_.v, 8 * x, 8 * y, cx, cy, 8, pic_.rtype, cur_.v.at(8 * x, 8 * y),
                      cur_.v.stride);
    Mb &mb = mbs_[static_cast<std::size_t>(i)];
    mb.coded = false;
    mb.intra = false;
    mb.four = false;
    std::fill(std::begin(mb.mv), std::end(mb.mv), mv);
}

// How badly macroblock i of cur_ joins the luminance of the decoded
// macroblocks around it: the sum of the absolute steps across its edges.
int H263Decoder::boundaryCost(int i) const
{
    const int w = pic_.mbW, h = pic_.mbH, x = i % w, y = i / w;
    const Plane &p = cur_.y;
    const uint8_t *top = p.at(16 * x, 16 * y);
    const uint8_t *bottom = p.at(16 * x, 16 * y + 15);
    int cost = 0;
    if (y > 0 && fate_[static_cast<std::size_t>(i - w)] == Fate::Decoded) {
        for (int k = 0; k < 16; ++k)
            cost += std::abs(top[k] - top[k - p.stride]);
    }
    if (y + 1 < h && fate_[static_cast<std::size_t>(i + w)] == Fate::Decoded) {
        for (int k = 0; k < 16; ++k)
            cost += std::abs(bottom[k] - bottom[k + p.stride]);
    }
    if (x > 0 && fate_[static_cast<std::size_t>(i - 1)] == Fate::Decoded) {
        for (int k = 0; k < 16; ++k)
            cost += std::abs(top[k * p.stride] - top[k * p.stride - 1]);
    }
    if (x + 1 < w && fate_[static_cast<std::size_t>(i + 1)] == Fate::Decoded) {
        for (int k = 0; k < 16; ++k)
            cost += std::abs(top[k * p.stride + 15] - top[k * p.stride + 16]);
    }
    return cost;
}

// Each 8x8 block of macroblock i flat at the mean of the standing samples
// just outside it (above, left, and for the blocks at the macroblock's
// lower and right edges below and right); mid-grey when there are none.
void H263Decoder::concealSpatial(int i)
{
    const int w = pic_.mbW, h = pic_.mbH, x = i % w, y = i / w;
    const bool up = y > 0 && standing(fate_, i - w, i);
    const bool down = y + 1 < h && standing(fate_, i + w, i);
    const bool left = x > 0 && standing(fate_, i - 1, i);
    const bool right = x + 1 < w && standing(fate_, i + 1, i);
    for (int b = 0; b < 6; ++b) {
        const bool luma = b < 4;
        Plane &p = luma ? cur_.y : b == 4 ? cur_.u : cur_.v;
        const int bx = luma ? b & 1 : 0, by = luma ? b >> 1 : 0;
        uint8_t *dst = luma ? p.at(16 * x + 8 * bx, 16 * y + 8 * by) : p.at(8 * x, 8 * y);
        const bool last = !luma;  // a chroma block spans the macroblock
        const bool hasTop = by == 1 || up, hasLeft = bx == 1 || left;
        const bool hasBottom = (by == 1 || last) && down, hasRight = (bx == 1 || last) && right;
        int sum = 0, samples = 0;
        for (int k = 0; k < 8; ++k) {
            if (hasTop)
                sum += dst[k - p.stride];
            if (hasLeft)
                sum += dst[k * p.stride - 1];
            if (hasBottom)
                sum += dst[k + 8 * p.stride];
            if (hasRight)
                sum += dst[k * p.stride + 8];
        }
        samples = 8 * (int{hasTop} + int{hasLeft} + int{hasBottom} + int{hasRight});
        const auto flat = static_cast<uint8_t>(samples ? (sum + samples / 2) / samples : 128);
        for (int r = 0; r < 8; ++r)
            std::memset(dst + r * p.stride, flat, 8);
    }
    Mb &mb = mbs_[static_cast<std::size_t>(i)];
    mb.coded = false;
    mb.intra = true;
    mb.four = false;
    std::fill(std::begin(mb.mv), std::end(mb.mv), Mv{});
}

namespace {

// Softens the step across one block edge, 8 samples along it: at is the
// first sample past the edge (q0), across the distance to the next sample
// away from the edge, along the distance to the next row. Of the step, what
// the slopes on either side do not account for is taken out of the samples
// of the concealed sides, most next to the edge.
void softenEdge(uint8_t *at, std::ptrdiff_t across, std::ptrdiff_t along, bool fixBefore,
                bool fixAfter)
{
    static constexpr int kRamp[4] = {7, 5, 3, 1};  // sixteenths, from the edge outwards
    for (int k = 0; k < 8; ++k) {
        uint8_t *s = at + k * along;
        const int p1 = s[-2 * across], p0 = s[-across], q0 = s[0], q1 = s[across];
        const int step = q0 - p0;
        int excess = std::abs(step) - (std::abs(p0 - p1) + std::abs(q1 - q0) + 1) / 2;
        if (excess <= 0)
            continue;
        if (!(fixBefore && fixAfter))
            excess = excess * 16 / 9;  // one side takes it all
        if (step < 0)
            excess = -excess;
        for (int j = 0; j < 4; ++j) {
            const int delta = excess * kRamp[j] / 16;
            if (fixBefore) {
                uint8_t &v = s[-(j + 1) * across];
                v = static_cast<uint8_t>(std::clamp(v + delta, 0, 255));
            }
            if (fixAfter) {
                uint8_t &v = s[j * across];
                v = static_cast<uint8_t>(std::clamp(v - delta, 0, 255));
            }
        }
    }
}

}  // namespace

// The 8x8 block edges of macroblocks filled from their neighbours,
// softened (first the vertical edges, then the horizontal ones); the samples
// of decoded macroblocks are left as they are. Edges of macroblocks taken
// from the previous picture keep their steps: smoothing them costs more
// than it gains.
void H263Decoder::smoothFilledEdges()
{
    const int w = pic_.mbW;
    for (int plane = 0; plane < 3; ++plane) {
        Plane &p = cur_.plane(plane);
        const int shift = plane ? 0 : 1;  // a macroblock is 1 << shift blocks wide
        const int bw = w << shift, bh = pic_.mbH << shift;
        const auto filled = [&](int bx, int by) {
            return fate_[static_cast<std::size_t>((by >> shift) * w + (bx >> shift))] !=
                   Fate::Decoded;
        };
        const auto soften = [&](bool before, bool after, uint8_t *at, std::ptrdiff_t across,
                                std::ptrdiff_t along) {
            if (before || after)
                softenEdge(at, across, along, before, after);
        };
        for (int by = 0; by < bh; ++by) {
            for (int bx = 1; bx < bw; ++bx)
                soften(filled(bx - 1, by), filled(bx, by), p.at(8 * bx, 8 * by), 1, p.stride);
        }
        for (int by = 1; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx)
                soften(filled(bx, by - 1), filled(bx, by), p.at(8 * bx, 8 * by), p.stride, 1);
        }
    }
}

// Each run of concealed macroblocks, and of the inter macroblocks of a P
// picture that predicts from the blank picture, to the context.
void H263Decoder::report()
{
    if (!ctx_.concealed || (!damaged_ && !blankRef_))
        return;
    const auto cause = [&](int i) -> const char * {
        switch (fate_[static_cast<std::size_t>(i)]) {
        case Fate::Decoded:
            return blankRef_ && !mbs_[static_cast<std::size_t>(i)].intra ? "no reference picture"
                                                                         : nullptr;
        case Fate::Suspect:
            return "decoded just before a fault";
        case Fate::Cut:
            return "the file ends inside the picture";
        case Fate::Skipped:
            return pic_.ss ? "a slice missing from the stream" : "a GOB missing from the stream";
        case Fate::Missing:
        case Fate::Damaged:
            break;
        }
        return "lost after a fault";
    };
    const int count = pic_.mbW * pic_.mbH;
    for (int i = 0; i < count;) {
        const char *c = cause(i);
        int j = i + 1;
        while (j < count && cause(j) == c)
            ++j;
        if (c)
            ctx_.concealed->concealed({pic_.index, i, j - i, c});
        i = j;
    }
}

void H263Decoder::finish() {}

}  // namespace decode
