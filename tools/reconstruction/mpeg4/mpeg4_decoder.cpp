// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual reconstruction: motion vectors from their differences and
// the median prediction, intra DC/AC prediction and the scan it selects,
// inverse quantisation (H.263 or MPEG with matrices), the inverse DCT,
// half- and quarter-sample motion compensation, B-VOP modes, global motion
// compensation, and the display order.
//
// The coefficient log holds each block as FFmpeg's decoder holds it when it
// reconstructs the macroblock: intra blocks as quantised levels after DC and
// AC prediction (DC as the predicted level, not yet scaled), inter blocks
// with H.263 quantisation already dequantised (held in -2048..2047), inter
// blocks with MPEG quantisation as quantised levels. That is also the order
// this decoder works in, so no conversion is needed. A macroblock whose
// blocks FFmpeg leaves as the previous macroblock left them (skipped, and
// B-VOP macroblocks without a coded block pattern) is logged as not coded.
#include "reconstruction/mpeg4/mpeg4_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reconstruction/display.h"
#include "reconstruction/family.h"
#include "reconstruction/idct.h"
#include "reconstruction/mc.h"
#include "reconstruction/mpeg4/mpeg4_display_order.h"
#include "reconstruction/mpeg4/mpeg4_gmc.h"
#include "reconstruction/mpeg4/mpeg4_mc.h"
#include "syntax/bit_source.h"
#include "syntax/coefficients.h"
#include "syntax/tool_tables.h"
#include "zrmpeg4base.h"

namespace decode {

using namespace inspect::mpeg4;
using mpeg4::GlobalMotion;
using mpeg4::globalMotion;
using mpeg4::predictQuarterSample;
using mpeg4::Warp;
using mpeg4::warpBlock;

namespace {

enum class MbKind : uint8_t { Intra, Inter, Inter4V, Skipped, Gmc };

// A decoded picture and what a later B-VOP reads of it.
struct Frame : mpeg4::DecodedPicture {
    std::vector<Mv> mv;  // each 8x8 luma block's vector (two per macroblock across)
    std::vector<MbKind> kind;
};

int roundedDiv(int a, int b) { return (a > 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

int dcScaler(int qp, bool luma)
{
    if (qp < 5)
        return 8;
    if (luma)
        return qp < 9 ? 2 * qp : qp < 25 ? qp + 8 : 2 * qp - 16;
    return qp < 25 ? (qp + 13) / 2 : qp - 6;
}

// Which of the four 16-bit lanes of w are nonzero, as bits 0..3 (lane i,
// at bits 16 i..16 i + 15, to bit i). A lane's top bit is set when its low
// 15 bits plus 0x7fff carry into it, or when it was set; the multiply moves
// the four top bits (15, 31, 47, 63) to 60..63 without carries.
uint64_t nonzeroLanes(uint64_t w)
{
    constexpr uint64_t kLow = 0x7fff7fff7fff7fffu, kTop = 0x8000800080008000u;
    constexpr uint64_t kGather =
        1 + (uint64_t{1} << 15) + (uint64_t{1} << 30) + (uint64_t{1} << 45);
    return ((((w & kLow) + kLow) | w) & kTop) * kGather >> 60;
}

// The nonzero levels of a block as a mask, bit k for scan position k; a
// quarter of the block at a time, most quarters being zero.
uint64_t nonzeroLevels(const int16_t levels[64])
{
    uint64_t mask = 0;
    for (int q = 0; q < 64; q += 16) {
        uint64_t w[4];
        std::memcpy(w, levels + q, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) == 0)
            continue;
        if constexpr (std::endian::native == std::endian::little) {
            for (int i = 0; i < 4; ++i)
                mask |= nonzeroLanes(w[i]) << (q + 4 * i);
        } else {
            for (int k = q; k < q + 16; ++k)
                mask |= uint64_t{levels[k] != 0} << k;
        }
    }
    return mask;
}

// Calls visit(k) for each set bit k of mask, lowest first.
template <class Visit>
void forEachBit(uint64_t mask, Visit visit)
{
    for (; mask; mask &= mask - 1)
        visit(std::countr_zero(mask));
}

// Calls visit(k, level) for each nonzero level of a block in scan order.
template <class Visit>
void forEachLevel(const int16_t levels[64], Visit visit)
{
    forEachBit(nonzeroLevels(levels), [&](int k) { visit(k, levels[k]); });
}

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

struct Mpeg4Decoder::State {
    explicit State(DecodeContext &c)
        : ctx(c)
        , display(c)
        , order(display)
    {
    }
    DecodeContext &ctx;
    Display display;
    mpeg4::DisplayOrder order;
    LayerHeader layer;
    bool haveLayer = false;
    int intraW[64] = {}, interW[64] = {};  // natural order

    // Time, kept as FFmpeg's decoder keeps it for the B-VOP distances.
    int64_t timeBase = 0, lastTimeBase = 0, lastNonBTime = 0;
    int ppTime = 0, pbTime = 0;

    std::shared_ptr<Frame> past, next, cur;
    // Every frame made, for reuse once nothing else holds it: each sample of
    // a VOP's picture is written before it is shown or referenced (a VOP
    // that stops at a fault is dropped), so a reused one is not cleared.
    std::vector<std::shared_ptr<Frame>> pool;
    VopHeader vop;
    bool inVop = false;

    // Per VOP.
    int slice = 0;
    std::vector<int> sliceOf;  // each macroblock's video packet
    std::vector<int> qpOf;
    IntraPredictorGrid lumaPred, cbPred, crPred;
    Mv lastFwd, lastBwd;
    int lastRow = -1;
    // Global motion: the warp of luma and chroma and the mean vector.
    Warp lumaWarp{}, chromaWarp{};
    bool gmcTranslation = true;
    Mv gmcConstant;

    void setLayer(const LayerHeader &h);
    void startVop(const VopHeader &h);
    std::shared_ptr<Frame> freeFrame();
    void endVop();
    // A VOP that stopped at a fault is not shown and not referenced: the
    // pictures before it stay as they were.
    void dropVop()
    {
        inVop = false;
        cur.reset();
    }
    void setupGmc();
    Mv clampGmc(Mv v) const;
    Mv gmcVector(int mbx, int mby) const;

    // Motion vectors.
    Mv &mvAt(int bx, int by) { return cur->mv[static_cast<std::size_t>(by * 2 * layer.mbW + bx)]; }
    bool blockAvailable(int bx, int by) const;
    Mv predictVector(int mbx, int mby, int block) const;
    static int decodeComponent(int pred, int code, int residual, int fcode);
    Mv decodeVector(Mv pred, const MotionDelta &d, int fcode) const;

    // Prediction and texture.
    void predictLuma(const Frame &ref, int mbx, int mby, const Mv *mv, bool four, int rounding,
                     bool average);
    void predictChroma(const Frame &ref, int mbx, int mby, Mv mv, int rounding, bool average);
    void prefetchAhead(const Picture &ref, int mbx, int mby, Mv mv) const;
    void predictInter(const Frame &ref, int mbx, int mby, const Mv *mv, bool four, int rounding,
                      bool average);
    void predictGmc(const Frame &ref, int mbx, int mby);
    IntraPredictor &predOf(int block, int bx, int by);
    bool predAvailable(int block, int bx, int by) const;
    uint64_t intraBlock(const Macroblock &m, int block, int mbx, int mby, int16_t coef[64]);
    void interResidual(const Macroblock &m, int mbx, int mby, int16_t (*coef)[64]);
    void clearIntraPred(int mbx, int mby);

    void pMacroblock(const Macroblock &m);
    void bMacroblock(const Macroblock &m);
    void draw(int index, const MbDraw &d)
    {
        if (ctx.wantMbs)
            cur->mbs[static_cast<std::size_t>(index)] = d;
    }
};

namespace {
MbDraw drawOf(char type, const Mv *mv, int vectors, bool quarter)
{
    MbDraw d;
    d.type = type;
    d.vectors = vectors;
    for (int i = 0; i < vectors; ++i) {
        d.mvx[i] = quarter ? mv[i].x / 2 : mv[i].x;
        d.mvy[i] = quarter ? mv[i].y / 2 : mv[i].y;
    }
    return d;
}
}  // namespace

void Mpeg4Decoder::State::setLayer(const LayerHeader &h)
{
    if (inVop)
        dropVop();
    if (haveLayer && (h.width != layer.width || h.height != layer.height)) {
        // A new picture size: the references do not fit it.
        order.flush();
        past.reset();
        next.reset();
    }
    layer = h;
    haveLayer = true;
    // The time resolution over the fixed increment; without a fixed rate,
    // one VOP for each tick of the resolution, as FFmpeg's decoder reports.
    display.setRate(h.timeIncrementResolution,
                    h.fixedVopRate && h.fixedVopTimeIncrement > 0 ? h.fixedVopTimeIncrement : 1);
    static const int kAspect[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
    if (h.aspectRatioInfo >= 1 && h.aspectRatioInfo <= 5)
        display.setAspect(kAspect[h.aspectRatioInfo][0], kAspect[h.aspectRatioInfo][1]);
    else if (h.aspectRatioInfo == 15 && h.parWidth && h.parHeight)
        display.setAspect(h.parWidth, h.parHeight);
    else
        display.setAspect(0, 0);
    for (int i = 0; i < 64; ++i) {
        intraW[i] = intra_quant_matrix[i];
        interW[i] = nonintra_quant_matrix[i];
    }
    for (int i = 0; i < 64; ++i) {
        if (h.loadIntraMatrix)
            intraW[mp4_zig_zag_scan[i]] = h.intraMatrix[i];
        if (h.loadInterMatrix)
            interW[mp4_zig_zag_scan[i]] = h.interMatrix[i];
    }
}

void Mpeg4Decoder::State::startVop(const VopHeader &h)
{
    if (inVop)
        dropVop();
    order.vop(h.type);
    if (!haveLayer)
        inspect::fail("VOP before any video object layer header");
    vop = h;
    const int64_t res = layer.timeIncrementResolution;
    int64_t time;
    if (h.type != 'B') {
        lastTimeBase = timeBase;
        timeBase += h.moduloTimeBase;
        time = timeBase * res + h.timeIncrement;
        ppTime = static_cast<int>(time - lastNonBTime);
        lastNonBTime = time;
    } else {
        time = (lastTimeBase + h.moduloTimeBase) * res + h.timeIncrement;
        pbTime = static_cast<int>(ppTime - (lastNonBTime - time));
    }
    if (!h.coded)
        return;  // nothing shown: FFmpeg's decoder outputs no picture for it
    // A B-VOP without two references, or with time distances that leave no
    // room for it between them, is dropped, as FFmpeg's decoder drops it.
    if (h.type == 'B' && (!past || ppTime <= pbTime || ppTime <= ppTime - pbTime || ppTime <= 0))
        return;
    if (h.type != 'I' && !next)
        inspect::fail("P-VOP without a reference picture");
    const int mbs = layer.mbW * layer.mbH;
    cur = freeFrame();
    cur->type = h.type;
    cur->mv.assign(static_cast<std::size_t>(mbs) * 4, Mv{});
    cur->kind.assign(static_cast<std::size_t>(mbs), MbKind::Intra);
    if (ctx.wantMbs)
        cur->mbs.assign(static_cast<std::size_t>(mbs), MbDraw{});
    slice = 0;
    sliceOf.assign(static_cast<std::size_t>(mbs), -1);
    qpOf.assign(static_cast<std::size_t>(mbs), h.quant);
    // Only macroblocks of the current video packet are read for intra
    // prediction, and each writes its own entries first: no clearing.
    if (!cbPred.fits(layer.mbW, layer.mbH)) {
        lumaPred.allocate(2 * layer.mbW, 2 * layer.mbH);
        cbPred.allocate(layer.mbW, layer.mbH);
        crPred.allocate(layer.mbW, layer.mbH);
    }
    lastFwd = lastBwd = Mv{};
    lastRow = -1;
    if (h.type == 'S')
        setupGmc();
    inVop = true;
}

std::shared_ptr<Frame> Mpeg4Decoder::State::freeFrame()
{
    auto fits = [&](const Frame &f) {
        return f.pic.width == layer.width && f.pic.height == layer.height;
    };
    // Frames of another size are not used again.
    std::erase_if(pool, [&](const auto &f) { return f.use_count() == 1 && !fits(*f); });
    for (const auto &f : pool) {
        if (f.use_count() == 1)
            return f;
    }
    auto f = std::make_shared<Frame>();
    f->pic.allocate(layer.width, layer.height);
    pool.push_back(f);
    return f;
}

void Mpeg4Decoder::State::endVop()
{
    inVop = false;
    if (!cur)
        return;
    cur->pic.extendEdges();
    order.picture(cur);
    if (cur->type != 'B') {
        past = next;
        next = cur;
    }
    cur.reset();
}

// ---------------------------------------------------------------------------
// Global motion compensation

void Mpeg4Decoder::State::setupGmc()
{
    const GlobalMotion g = globalMotion(layer.width, layer.height, layer.warpingAccuracy,
                                        vop.warpingPoints, vop.du, vop.dv, vop.roundingType);
    lumaWarp = g.luma;
    chromaWarp = g.chroma;
    // The mean vector of a translation is the same for every macroblock.
    gmcTranslation = g.translation;
    if (g.translation) {
        const int acc = layer.warpingAccuracy;
        const int q = layer.quarterSample ? 1 : 0;
        gmcConstant = clampGmc(
            Mv{rshiftRound(g.offset[0] * (1 << q), acc), rshiftRound(g.offset[1] * (1 << q), acc)});
    }
}

Mv Mpeg4Decoder::State::clampGmc(Mv v) const
{
    const int len = 1 << (vop.fcode + 4);
    v.x = std::clamp(v.x, -len, len - 1);
    v.y = std::clamp(v.y, -len, len - 1);
    return v;
}

// The mean of the warp's vectors over a macroblock, in the layer's vector
// units: what a macroblock with global motion gives its neighbours to
// predict from.
Mv Mpeg4Decoder::State::gmcVector(int mbx, int mby) const
{
    if (gmcTranslation)
        return gmcConstant;
    const int acc = layer.warpingAccuracy;
    const int q = layer.quarterSample ? 1 : 0;
    int out[2];
    for (int n = 0; n < 2; ++n) {
        int64_t dx = n ? lumaWarp.dyx : lumaWarp.dxx;
        int64_t dy = n ? lumaWarp.dyy : lumaWarp.dxy;
        (n ? dy : dx) -= int64_t{1} << (16 + acc + 1);
        const int64_t o = n ? lumaWarp.oy : lumaWarp.ox;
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
    return clampGmc(Mv{out[0], out[1]});
}

void Mpeg4Decoder::State::predictGmc(const Frame &ref, int mbx, int mby)
{
    Warp w = lumaWarp;
    w.ox += w.dxx * mbx * 16 + w.dxy * mby * 16;
    w.oy += w.dyx * mbx * 16 + w.dyy * mby * 16;
    warpBlock(ref.pic.y, w, 16, cur->pic.y.at(mbx * 16, mby * 16), cur->pic.y.stride);
    Warp c = chromaWarp;
    c.ox += c.dxx * mbx * 8 + c.dxy * mby * 8;
    c.oy += c.dyx * mbx * 8 + c.dyy * mby * 8;
    warpBlock(ref.pic.u, c, 8, cur->pic.u.at(mbx * 8, mby * 8), cur->pic.u.stride);
    warpBlock(ref.pic.v, c, 8, cur->pic.v.at(mbx * 8, mby * 8), cur->pic.v.stride);
}

// ---------------------------------------------------------------------------
// Motion vectors

// An 8x8 luma block's vector is a candidate when its macroblock lies in the
// picture and in the current video packet (decoded before, or the current
// macroblock).
bool Mpeg4Decoder::State::blockAvailable(int bx, int by) const
{
    if (bx < 0 || by < 0 || bx >= 2 * layer.mbW)
        return false;
    const int mb = (by / 2) * layer.mbW + bx / 2;
    return sliceOf[static_cast<std::size_t>(mb)] == slice;
}

// The median of the left, above and above-right candidates of a block
// (0..3); one candidate missing counts as a zero vector, two missing leave
// the third, none leaves zero.
Mv Mpeg4Decoder::State::predictVector(int mbx, int mby, int block) const
{
    static const int kRightOffset[4] = {2, 1, 1, -1};
    const int bx = 2 * mbx + (block & 1), by = 2 * mby + (block >> 1);
    const int cand[3][2] = {{bx - 1, by}, {bx, by - 1}, {bx + kRightOffset[block], by - 1}};
    Mv v[3];
    int valid = 0, last = 0;
    for (int i = 0; i < 3; ++i) {
        if (blockAvailable(cand[i][0], cand[i][1])) {
            v[i] = cur->mv[static_cast<std::size_t>(cand[i][1] * 2 * layer.mbW + cand[i][0])];
            ++valid;
            last = i;
        }
    }
    if (valid == 0)
        return Mv{};
    if (valid == 1)
        return v[last];
    return median(v[0], v[1], v[2]);
}

// A vector component from its prediction and coded difference, wrapped into
// the range that fcode gives.
int Mpeg4Decoder::State::decodeComponent(int pred, int code, int residual, int fcode)
{
    if (code == 0)
        return pred;
    const int shift = fcode - 1;
    int val = std::abs(code);
    if (shift) {
        val = ((val - 1) << shift) | residual;
        ++val;
    }
    if (code < 0)
        val = -val;
    val += pred;
    const int bits = 5 + fcode;
    const int range = 1 << bits;
    val &= range - 1;
    if (val >= range / 2)
        val -= range;
    return val;
}

Mv Mpeg4Decoder::State::decodeVector(Mv pred, const MotionDelta &d, int fcode) const
{
    return Mv{decodeComponent(pred.x, d.code[0], d.residual[0], fcode),
              decodeComponent(pred.y, d.code[1], d.residual[1], fcode)};
}

// ---------------------------------------------------------------------------
// Motion compensation

void Mpeg4Decoder::State::predictLuma(const Frame &ref, int mbx, int mby, const Mv *mv, bool four,
                                      int rounding, bool average)
{
    Plane &dst = cur->pic.y;
    for (int b = 0; b < (four ? 4 : 1); ++b) {
        const int x = mbx * 16 + (four ? (b & 1) * 8 : 0);
        const int y = mby * 16 + (four ? (b >> 1) * 8 : 0);
        const int size = four ? 8 : 16;
        if (layer.quarterSample)
            predictQuarterSample(ref.pic.y, x, y, mv[b].x, mv[b].y, size, rounding, dst.at(x, y),
                                 dst.stride, average);
        else
            predictHalfSample(ref.pic.y, x, y, mv[b].x, mv[b].y, size, rounding, dst.at(x, y),
                              dst.stride, average);
    }
}

// mv: the chroma vector, half chroma samples.
void Mpeg4Decoder::State::predictChroma(const Frame &ref, int mbx, int mby, Mv mv, int rounding,
                                        bool average)
{
    for (int p = 1; p < 3; ++p) {
        Plane &dst = cur->pic.plane(p);
        predictHalfSample(ref.pic.plane(p), mbx * 8, mby * 8, mv.x, mv.y, 8, rounding,
                          dst.at(mbx * 8, mby * 8), dst.stride, average);
    }
}

// Asks for the reference samples that the macroblock four to the right
// reads if its vector is mv as well, so that they are in the cache by then.
// Four macroblocks span 64 luma samples (a cache line or two); each fetches
// four of their rows and one row of each chroma plane, so that between
// them four macroblocks fetch all 16 luma rows and eight all chroma rows.
void Mpeg4Decoder::State::prefetchAhead(const Picture &ref, int mbx, int mby, Mv mv) const
{
    const int shift = layer.quarterSample ? 2 : 1;
    auto fetch = [](const Plane &p, int x, int y) {
        x = std::clamp(x, -p.border, p.width + p.border - 1);
        y = std::clamp(y, -p.border, p.height + p.border - 1);
        __builtin_prefetch(p.at(x, y));
    };
    const int x = mbx * 16 + (mv.x >> shift) + 64;
    const int y = mby * 16 + (mv.y >> shift);
    for (int r = 0; r < 4; ++r)
        fetch(ref.y, x, y + (mbx & 3) * 4 + r);
    const int cy = y / 2 + (mbx & 7);
    fetch(ref.u, x / 2, cy);
    fetch(ref.v, x / 2, cy);
}

// The prediction of a macroblock from one reference: one vector, or four.
void Mpeg4Decoder::State::predictInter(const Frame &ref, int mbx, int mby, const Mv *mv, bool four,
                                       int rounding, bool average)
{
    prefetchAhead(ref.pic, mbx, mby, mv[0]);
    predictLuma(ref, mbx, mby, mv, four, rounding, average);
    Mv c;
    if (four) {
        int sx = 0, sy = 0;
        for (int i = 0; i < 4; ++i) {
            sx += layer.quarterSample ? mv[i].x / 2 : mv[i].x;
            sy += layer.quarterSample ? mv[i].y / 2 : mv[i].y;
        }
        c = Mv{chromaOfLumaSum(sx), chromaOfLumaSum(sy)};
    } else {
        const int x = layer.quarterSample ? mv[0].x / 2 : mv[0].x;
        const int y = layer.quarterSample ? mv[0].y / 2 : mv[0].y;
        c = Mv{chromaOfLuma(x), chromaOfLuma(y)};
    }
    predictChroma(ref, mbx, mby, c, rounding, average);
}

// ---------------------------------------------------------------------------
// Intra prediction and texture

bool Mpeg4Decoder::State::predAvailable(int block, int bx, int by) const
{
    // bx, by: the block's position in its plane's block grid.
    const int perMb = block < 4 ? 2 : 1;
    if (bx < 0 || by < 0 || bx >= perMb * layer.mbW)
        return false;
    const int mb = (by / perMb) * layer.mbW + bx / perMb;
    return sliceOf[static_cast<std::size_t>(mb)] == slice;
}

IntraPredictor &Mpeg4Decoder::State::predOf(int block, int bx, int by)
{
    return (block < 4 ? lumaPred : block == 4 ? cbPred : crPred).at(bx, by);
}

void Mpeg4Decoder::State::clearIntraPred(int mbx, int mby)
{
    for (int b = 0; b < 4; ++b)
        predOf(b, 2 * mbx + (b & 1), 2 * mby + (b >> 1)) = IntraPredictor{};
    predOf(4, mbx, mby) = IntraPredictor{};
    predOf(5, mbx, mby) = IntraPredictor{};
}

// Returns which AC coefficients of coef are nonzero, bit k for position k.
uint64_t Mpeg4Decoder::State::intraBlock(const Macroblock &m, int block, int mbx, int mby,
                                         int16_t coef[64])
{
    const bool luma = block < 4;
    const int bx = luma ? 2 * mbx + (block & 1) : mbx;
    const int by = luma ? 2 * mby + (block >> 1) : mby;
    const int qp = m.qp;
    const int scale = dcScaler(qp, luma);
    static const IntraPredictor kNone;
    const IntraPredictor &a = predAvailable(block, bx - 1, by) ? predOf(block, bx - 1, by) : kNone;
    const IntraPredictor &b =
        predAvailable(block, bx - 1, by - 1) ? predOf(block, bx - 1, by - 1) : kNone;
    const IntraPredictor &c = predAvailable(block, bx, by - 1) ? predOf(block, bx, by - 1) : kNone;
    const bool fromAbove = std::abs(a.dc - b.dc) < std::abs(b.dc - c.dc);
    const int dcPred = ((fromAbove ? c.dc : a.dc) + (scale >> 1)) / scale;

    const int16_t *levels = m.levels[block];
    const uint8_t *alt = fromAbove ? mp4_alternate_horizontal_scan : mp4_alternate_vertical_scan;
    inspect::clearLevels(coef);
    uint64_t nonzero = 0;
    forEachLevel(levels, [&](int k, int16_t level) {
        if (k == 0)
            return;
        const int pos = m.acPred ? alt[k] : mp4_zig_zag_scan[k];
        coef[pos] = level;
        nonzero |= uint64_t{1} << pos;
    });
    const int dc = (m.dcVlc ? m.dcDiff[block] : levels[0]) + dcPred;
    if (m.acPred) {
        // The first column from the left block, or the first row from the
        // block above, rescaled to this quantiser when it comes from another
        // macroblock.
        const bool sameMb = luma && (fromAbove ? (block >> 1) == 1 : (block & 1) == 1);
        const int srcMb = fromAbove ? (luma ? (by - 1) / 2 : by - 1) * layer.mbW + mbx
                                    : mby * layer.mbW + (luma ? (bx - 1) / 2 : bx - 1);
        const IntraPredictor &src = fromAbove ? c : a;
        const bool inside = fromAbove ? by > 0 : bx > 0;
        const int srcQp = inside && !sameMb ? qpOf[static_cast<std::size_t>(srcMb)] : qp;
        for (int i = 1; i < 8; ++i) {
            const int v = fromAbove ? src.ac[8 + i] : src.ac[i];
            const int add = srcQp == qp ? v : roundedDiv(v * srcQp, qp);
            const int pos = fromAbove ? i : 8 * i;
            coef[pos] = static_cast<int16_t>(coef[pos] + add);
            nonzero = (nonzero & ~(uint64_t{1} << pos)) | uint64_t{coef[pos] != 0} << pos;
        }
    }
    coef[0] = static_cast<int16_t>(dc);
    IntraPredictor &mine = predOf(block, bx, by);
    mine.dc = static_cast<int16_t>(std::clamp(dc * scale, 0, 2047));
    for (int i = 1; i < 8; ++i) {
        mine.ac[i] = coef[8 * i];
        mine.ac[8 + i] = coef[i];
    }
    return nonzero;
}

namespace {

// Dequantises an intra block held as levels (DC at 0) into out; ac: which
// of the AC levels are nonzero, bit k for position k.
void dequantIntra(const int16_t *levels, uint64_t ac, int qp, int scale, bool mpeg, const int *w,
                  int16_t *out)
{
    inspect::clearLevels(out);
    forEachBit(ac, [&](int i) {
        const int l = levels[i];
        int v;
        if (mpeg) {
            v = (std::abs(l) * qp * w[i]) >> 3;
            v = l < 0 ? -v : v;
        } else {
            v = dequantH263(l, qp);
        }
        out[i] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
    });
    out[0] = static_cast<int16_t>(std::clamp(levels[0] * scale, -2048, 2047));
}

}  // namespace

// The residual of an inter macroblock added to its prediction; coef, when
// the log wants them, gets the blocks in the log's form.
void Mpeg4Decoder::State::interResidual(const Macroblock &m, int mbx, int mby, int16_t (*coef)[64])
{
    const int qp = m.qp;
    for (int b = 0; b < 6; ++b) {
        int16_t *logged = coef ? coef[b] : nullptr;
        if (logged)
            inspect::clearLevels(logged);
        if (!(m.cbp & (32 >> b)))
            continue;
        int16_t f[64];
        inspect::clearLevels(f);
        if (layer.quantType) {
            int sum = 0;
            forEachLevel(m.levels[b], [&](int k, int16_t l) {
                const int pos = mp4_zig_zag_scan[k];
                if (logged)
                    logged[pos] = l;
                int v = ((2 * std::abs(l) + 1) * qp * interW[pos]) >> 4;
                v = l < 0 ? -v : v;
                sum += v;
                f[pos] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
            });
            if ((sum & 1) == 0)
                f[63] = static_cast<int16_t>(f[63] ^ 1);
        } else {
            forEachLevel(m.levels[b], [&](int k, int16_t l) {
                f[mp4_zig_zag_scan[k]] =
                    static_cast<int16_t>(std::clamp(dequantH263(l, qp), -2048, 2047));
            });
            if (logged)
                std::memcpy(logged, f, sizeof f);
        }
        Plane &p = cur->pic.plane(b < 4 ? 0 : b - 3);
        const int x = b < 4 ? mbx * 16 + (b & 1) * 8 : mbx * 8;
        const int y = b < 4 ? mby * 16 + (b >> 1) * 8 : mby * 8;
        idctAdd(f, p.at(x, y), p.stride);
    }
}

// ---------------------------------------------------------------------------
// Macroblocks

void Mpeg4Decoder::State::pMacroblock(const Macroblock &m)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    const std::size_t idx = static_cast<std::size_t>(m.index);
    const bool intra = m.type == inspect::kIntra || m.type == inspect::kIntraQ;
    Mv *mv = &mvAt(2 * mbx, 2 * mby);
    Mv *mvBelow = &mvAt(2 * mbx, 2 * mby + 1);
    auto setAll = [&](Mv v) { mv[0] = mv[1] = mvBelow[0] = mvBelow[1] = v; };
    const int rounding = vop.roundingType;
    int16_t coef[6][64];

    if (m.notCoded && !m.mcsel) {
        cur->kind[idx] = MbKind::Skipped;
        setAll(Mv{});
        clearIntraPred(mbx, mby);
        const Mv zero;
        predictInter(*next, mbx, mby, &zero, false, rounding, false);
        draw(m.index, drawOf('S', nullptr, 0, false));
        if (ctx.coefficients)
            ctx.coefficients->macroblock(mbx, mby, nullptr);
        return;
    }
    if (intra) {
        cur->kind[idx] = MbKind::Intra;
        setAll(Mv{});
        for (int b = 0; b < 6; ++b) {
            const uint64_t ac = intraBlock(m, b, mbx, mby, coef[b]);
            int16_t f[64];
            const bool luma = b < 4;
            dequantIntra(coef[b], ac, m.qp, dcScaler(m.qp, luma), layer.quantType, intraW, f);
            Plane &p = cur->pic.plane(luma ? 0 : b - 3);
            const int x = luma ? mbx * 16 + (b & 1) * 8 : mbx * 8;
            const int y = luma ? mby * 16 + (b >> 1) * 8 : mby * 8;
            idctPut(f, p.at(x, y), p.stride);
        }
        draw(m.index, drawOf('I', nullptr, 0, false));
        if (ctx.coefficients)
            ctx.coefficients->macroblock(mbx, mby, coef);
        return;
    }
    clearIntraPred(mbx, mby);
    if (m.mcsel) {
        cur->kind[idx] = MbKind::Gmc;
        const Mv g = gmcVector(mbx, mby);
        setAll(g);
        predictGmc(*next, mbx, mby);
        draw(m.index, drawOf('G', &g, 1, layer.quarterSample));
    } else if (m.vectors == 4) {
        cur->kind[idx] = MbKind::Inter4V;
        Mv v[4];
        for (int b = 0; b < 4; ++b) {
            v[b] = decodeVector(predictVector(mbx, mby, b), m.mvd[b], vop.fcode);
            mvAt(2 * mbx + (b & 1), 2 * mby + (b >> 1)) = v[b];
        }
        predictInter(*next, mbx, mby, v, true, rounding, false);
        draw(m.index, drawOf('4', v, 4, layer.quarterSample));
    } else {
        cur->kind[idx] = MbKind::Inter;
        const Mv v = decodeVector(predictVector(mbx, mby, 0), m.mvd[0], vop.fcode);
        setAll(v);
        predictInter(*next, mbx, mby, &v, false, rounding, false);
        draw(m.index, drawOf('P', &v, 1, layer.quarterSample));
    }
    if (m.notCoded) {
        if (ctx.coefficients)
            ctx.coefficients->macroblock(mbx, mby, nullptr);
        return;
    }
    interResidual(m, mbx, mby, ctx.coefficients ? coef : nullptr);
    if (ctx.coefficients)
        ctx.coefficients->macroblock(mbx, mby, coef);
}

void Mpeg4Decoder::State::bMacroblock(const Macroblock &m)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    if (mby != lastRow) {
        lastFwd = lastBwd = Mv{};
        lastRow = mby;
    }
    const Frame &fwdRef = *past;
    int16_t coef[6][64];
    if (m.notCoded) {
        const Mv zero;
        predictInter(fwdRef, mbx, mby, &zero, false, 0, false);
        draw(m.index, drawOf('S', nullptr, 0, false));
        if (ctx.coefficients)
            ctx.coefficients->macroblock(mbx, mby, nullptr);
        return;
    }
    if (m.modbDirect || m.bType == BType::Direct) {
        const MotionDelta none;
        const MotionDelta &d = m.vectors ? m.mvd[0] : none;
        const Mv delta = decodeVector(Mv{}, d, 1);
        const std::size_t idx = static_cast<std::size_t>(m.index);
        const bool col4 = next->kind[idx] == MbKind::Inter4V;
        Mv fwd[4], bwd[4];
        for (int b = 0; b < 4; ++b) {
            const int cb = col4 ? b : 0;
            const Mv col = next->mv[static_cast<std::size_t>((2 * mby + (cb >> 1)) * 2 * layer.mbW +
                                                             2 * mbx + (cb & 1))];
            const int trb = pbTime, trd = ppTime;
            fwd[b].x = col.x * trb / trd + delta.x;
            fwd[b].y = col.y * trb / trd + delta.y;
            bwd[b].x = delta.x ? fwd[b].x - col.x : col.x * (trb - trd) / trd;
            bwd[b].y = delta.y ? fwd[b].y - col.y : col.y * (trb - trd) / trd;
        }
        // Quarter-sample direct mode predicts each 8x8 block on its own,
        // as FFmpeg does, whatever the co-located macroblock had.
        const bool four = col4 || layer.quarterSample;
        predictInter(fwdRef, mbx, mby, fwd, four, 0, false);
        predictInter(*next, mbx, mby, bwd, four, 0, true);
        draw(m.index, drawOf('D', fwd, four ? 4 : 1, layer.quarterSample));
    } else {
        Mv fwd, bwd;
        int n = 0;
        const bool useFwd = m.bType == BType::Forward || m.bType == BType::Interpolate;
        const bool useBwd = m.bType == BType::Backward || m.bType == BType::Interpolate;
        if (useFwd) {
            fwd = decodeVector(lastFwd, m.mvd[n++], vop.fcode);
            lastFwd = fwd;
            predictInter(fwdRef, mbx, mby, &fwd, false, 0, false);
        }
        if (useBwd) {
            bwd = decodeVector(lastBwd, m.mvd[n++], vop.bcode);
            lastBwd = bwd;
            predictInter(*next, mbx, mby, &bwd, false, 0, useFwd);
        }
        const Mv shown = useFwd ? fwd : bwd;
        draw(m.index, drawOf(useFwd && useBwd ? 'X'
                             : useFwd         ? 'F'
                                              : 'B',
                             &shown, 1, layer.quarterSample));
    }
    interResidual(m, mbx, mby, ctx.coefficients ? coef : nullptr);
    // FFmpeg's decoder clears a B-VOP macroblock's blocks only when it
    // codes a pattern; one without any coded block shows what the last
    // macroblock left, and is logged as not coded.
    if (ctx.coefficients)
        ctx.coefficients->macroblock(mbx, mby, m.cbp ? coef : nullptr);
}

// ---------------------------------------------------------------------------

Mpeg4Decoder::Mpeg4Decoder(DecodeContext &ctx)
    : s_(std::make_unique<State>(ctx))
{
}

Mpeg4Decoder::~Mpeg4Decoder() = default;

void Mpeg4Decoder::chunk(bool sequenceStart) { s_->order.packet(sequenceStart); }

void Mpeg4Decoder::groupOfVop(const inspect::mpeg4::GovHeader &h)
{
    // The next VOP's modulo_time_base counts whole seconds from the time
    // code, not from the last VOP: an encoder that starts a group at a
    // second boundary codes the first VOP after it with a modulo of 0.
    s_->timeBase = (int64_t{h.hours} * 60 + h.minutes) * 60 + h.seconds;
}

void Mpeg4Decoder::userData(std::string_view text) { s_->order.userData(text); }

void Mpeg4Decoder::layer(const LayerHeader &h) { s_->setLayer(h); }

void Mpeg4Decoder::vop(const VopHeader &h) { s_->startVop(h); }

void Mpeg4Decoder::packet(const PacketHeader &h)
{
    ++s_->slice;
    s_->lastFwd = s_->lastBwd = Mv{};
    (void)h;
}

void Mpeg4Decoder::macroblock(const Macroblock &m)
{
    State &s = *s_;
    if (!s.cur)
        return;
    const int mbs = s.layer.mbW * s.layer.mbH;
    if (m.index < 0 || m.index >= mbs)
        inspect::fail("macroblock " + std::to_string(m.index) + " outside the picture");
    s.sliceOf[static_cast<std::size_t>(m.index)] = s.slice;
    s.qpOf[static_cast<std::size_t>(m.index)] = m.qp;
    if (s.vop.type == 'B')
        s.bMacroblock(m);
    else
        s.pMacroblock(m);
}

void Mpeg4Decoder::vopEnd() { s_->endVop(); }

void Mpeg4Decoder::finish()
{
    State &s = *s_;
    if (s.inVop)
        s.dropVop();
    s.order.flush();
}

}  // namespace decode
