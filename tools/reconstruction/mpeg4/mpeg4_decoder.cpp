// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual reconstruction, VOP by VOP: the parser's values handed to
// the stages (VOP timing, vectors, texture, motion compensation, global
// motion, display order), the frames the VOPs are decoded into, and the
// macroblock modes of P-, S- and B-VOPs.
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
#include <memory>
#include <string>
#include <vector>

#include "reconstruction/display.h"
#include "reconstruction/family.h"
#include "reconstruction/mpeg4/mpeg4_conceal.h"
#include "reconstruction/mpeg4/mpeg4_display_order.h"
#include "reconstruction/mpeg4/mpeg4_gmc.h"
#include "reconstruction/mpeg4/mpeg4_mc.h"
#include "reconstruction/mpeg4/mpeg4_packets.h"
#include "reconstruction/mpeg4/mpeg4_texture.h"
#include "reconstruction/mpeg4/mpeg4_timing.h"
#include "reconstruction/mpeg4/mpeg4_vectors.h"
#include "reconstruction/row_progress.h"
#include "syntax/tool_tables.h"

namespace decode {

using namespace inspect::mpeg4;
using namespace mpeg4;

namespace {

enum class MbKind : uint8_t { Intra, Inter, Inter4V, Skipped, Gmc, Field };

// A field-predicted macroblock's vectors (field units) and reference
// fields, top field first.
struct FieldMotion {
    Mv mv[2];
    uint8_t ref[2] = {0, 1};
};

// A decoded picture and what a later B-VOP reads of it.
struct Frame : DecodedPicture {
    std::vector<Mv> mv;  // each 8x8 luma block's vector (two per macroblock across)
    std::vector<MbKind> kind;
    std::vector<FieldMotion> field;  // interlaced layers: each macroblock's
    // A reference decoded on a frame thread: its rows as they are final.
    std::shared_ptr<RowProgress> progress;
};

// What a field-predicted macroblock stands for in its neighbours' vector
// prediction: the horizontal mean of its field vectors, a fraction kept as
// a half (odd) position, and their vertical sum (field units to frame).
Mv fieldMean(const Mv v[2])
{
    const int x = v[0].x + v[1].x;
    return Mv{(x >> 1) | (x & 1), v[0].y + v[1].y};
}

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

struct Mpeg4DetachedB {
    LayerHeader layer;
    VopHeader vop;
    VopTiming timing;
    std::shared_ptr<Frame> past, next, cur;
    bool blankReference = false;
    bool decoded = false;
};

struct Mpeg4Decoder::State {
    explicit State(DecodeContext &c)
        : ctx(c)
        , display(c)
        , order(display)
    {
    }
    DecodeContext &ctx;
    Display display;
    DisplayOrder order;
    LayerHeader layer;
    bool haveLayer = false;
    // The field order shown is the first coded VOP's of an interlaced layer.
    bool fieldOrderSet = false;
    VopTiming timing;

    std::shared_ptr<Frame> past, next, cur;
    // Every frame made, for reuse once nothing else holds it: each sample of
    // a VOP's picture is written before it is shown or referenced (a lost
    // macroblock is concealed; a VOP that stops at a fault is dropped), so a
    // reused one is not cleared.
    std::vector<std::shared_ptr<Frame>> pool;
    // The VOP under way predicts from a mid-grey picture in place of a
    // reference that the stream did not give (it starts on a P-VOP), as
    // FFmpeg's decoder does.
    bool blankReference = false;
    std::vector<MbState> state;  // each macroblock's, in the VOP under way
    VopHeader vop;
    bool inVop = false;
    std::string fault;  // why the last VOP or macroblock was refused
    // The detached VOP this decoder decodes (resume()); its VOP ends here,
    // its rows kept in step with the frame threads that read them or that
    // decode its reference.
    Mpeg4DetachedB *resumed = nullptr;
    RowSync rows;

    // Per VOP.
    VideoPackets packets;
    Texture texture;
    VopGlobalMotion gmc;
    // B-VOP vector predictions, one for each field, the vertical in frame
    // units; a frame vector sets both.
    Mv lastFwd[2], lastBwd[2];
    int lastRow = -1;

    void setLayer(const LayerHeader &h);
    bool startVop(const VopHeader &h);
    void beginVop();
    std::shared_ptr<Frame> freeFrame();
    void endVop();
    // A VOP that stopped at a fault is not shown and not referenced: the
    // pictures before it stay as they were.
    void dropVop()
    {
        inVop = false;
        cur.reset();
    }

    // A frame thread's P-VOP, before macroblock row mby predicts by vectors
    // v[0..n): the reference rows they read (a block and the filter's row
    // below it, chroma a row or two more) are waited for. False: the
    // reference was revised, nothing more of it is read.
    bool reach(int mby, const Mv *v, int n)
    {
        if (!resumed)
            return true;
        int dy = v[0].y;
        for (int i = 1; i < n; ++i)
            dy = std::max(dy, v[i].y);
        return rows.reaches(16 * mby + 18 + (dy >> (layer.quarterSample ? 2 : 1)));
    }

    Mv &mvAt(int bx, int by) { return cur->mv[static_cast<std::size_t>(by * 2 * layer.mbW + bx)]; }
    Mv predictVector(int mbx, int mby, int block) const
    {
        return mpeg4::predictVector(cur->mv.data(), layer.mbW, packets, mbx, mby, block);
    }
    void resetBPredictions() { lastFwd[0] = lastFwd[1] = lastBwd[0] = lastBwd[1] = Mv{}; }
    void pMacroblock(const Macroblock &m);
    // A P- or S-VOP macroblock not coded and without GMC: the reference copied.
    void pSkipped(const Macroblock &m);
    void bFieldDirect(const Macroblock &m, Mv delta);
    Mv bFieldVectors(const Macroblock &m, int dir, int &n, bool average);
    void bMacroblock(const Macroblock &m);
    void motionOnly(const Macroblock &m);
    std::shared_ptr<Frame> blankFrame();
    void conceal();
    // Per macroblock: it holds a picture (filled), and a vector that its
    // lost neighbours may take (hasVector).
    std::vector<uint8_t> filled, hasVector;
    void concealMacroblock(int index);
    void reportConcealed();
    // Macroblock index's drawing, made only when the display wants it.
    void draw(int index, char type, const Mv *mv = nullptr, int vectors = 0, bool quarter = false)
    {
        if (ctx.wantMbs)
            cur->mbs[static_cast<std::size_t>(index)] = drawOf(type, mv, vectors, quarter);
    }
    // A macroblock's blocks for the coefficient log; null: not coded.
    void log(int mbx, int mby, const int16_t (*blocks)[64])
    {
        if (ctx.coefficients)
            ctx.coefficients->macroblock(mbx, mby, blocks);
    }
};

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
    fieldOrderSet = !h.interlaced;
    if (!h.interlaced)
        display.setFieldOrder('p');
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
    texture.setLayer(h);
}

bool Mpeg4Decoder::State::startVop(const VopHeader &h)
{
    if (inVop)
        dropVop();
    if (!haveLayer) {
        fault = "VOP before any video object layer header";
        return false;
    }
    vop = h;
    timing.vop(h, layer.timeIncrementResolution);
    if (!h.coded)
        return true;  // nothing shown: FFmpeg's decoder outputs no picture for it
    // A B-VOP without two references, or with time distances that leave no
    // room for it between them, is dropped, as FFmpeg's decoder drops it.
    if (h.type == 'B' && (!past || !timing.bBetweenReferences()))
        return true;
    blankReference = h.type != 'I' && !next;
    if (blankReference)
        next = blankFrame();
    if (!fieldOrderSet) {
        display.setFieldOrder(h.topFieldFirst ? 't' : 'b');
        fieldOrderSet = true;
    }
    const int mbs = layer.mbW * layer.mbH;
    cur = freeFrame();
    cur->type = h.type;
    cur->time = timing.seconds();
    cur->mv.assign(static_cast<std::size_t>(mbs) * 4, Mv{});
    cur->kind.assign(static_cast<std::size_t>(mbs), MbKind::Intra);
    if (ctx.wantMbs)
        cur->mbs.assign(static_cast<std::size_t>(mbs), MbDraw{});
    if (layer.interlaced)
        cur->field.assign(static_cast<std::size_t>(mbs), FieldMotion{});
    beginVop();
    return true;
}

// What the macroblocks of the VOP in vop start from.
void Mpeg4Decoder::State::beginVop()
{
    const int mbs = layer.mbW * layer.mbH;
    state.assign(static_cast<std::size_t>(mbs), MbState::Missing);
    packets.start(mbs);
    texture.startVop(layer.mbW, layer.mbH, vop.quant, vop.alternateVerticalScan);
    resetBPredictions();
    lastRow = -1;
    if (vop.type == 'S')
        gmc.setup(layer, vop);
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
        if (f.use_count() == 1) {
            f->progress.reset();
            f->drawnLater = false;
            return f;
        }
    }
    auto f = std::make_shared<Frame>();
    f->pic.allocate(layer.width, layer.height);
    pool.push_back(f);
    return f;
}

// A picture of mid-grey, 0x80 in every plane, border included, whose
// macroblocks hold no motion: the reference of a P-VOP that has none.
std::shared_ptr<Frame> Mpeg4Decoder::State::blankFrame()
{
    std::shared_ptr<Frame> f = freeFrame();
    for (int p = 0; p < 3; ++p)
        std::fill(f->pic.plane(p).storage.begin(), f->pic.plane(p).storage.end(), uint8_t{0x80});
    const std::size_t mbs = static_cast<std::size_t>(layer.mbW * layer.mbH);
    f->type = 'I';
    f->mv.assign(mbs * 4, Mv{});
    f->kind.assign(mbs, MbKind::Skipped);
    f->field.assign(layer.interlaced ? mbs : 0, FieldMotion{});
    return f;
}

void Mpeg4Decoder::State::endVop()
{
    inVop = false;
    if (!cur)
        return;
    const bool conceals = blankReference || std::any_of(state.begin(), state.end(), [](MbState s) {
                              return s != MbState::Decoded;
                          });
    const bool extended = resumed && rows.end(conceals);
    if (conceals)
        conceal();
    if (!extended)
        cur->pic.extendEdges();
    if (resumed) {
        resumed->decoded = true;
        cur.reset();
        return;
    }
    order.picture(cur);
    if (cur->type != 'B') {
        past = next;
        next = cur;
    }
    cur.reset();
}

// ---------------------------------------------------------------------------
// Macroblocks

// Apart from pMacroblock, whose stack and saved registers the most common
// macroblock of a P-VOP does not need.
void Mpeg4Decoder::State::pSkipped(const Macroblock &m)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    cur->kind[static_cast<std::size_t>(m.index)] = MbKind::Skipped;
    Mv *mv = &mvAt(2 * mbx, 2 * mby);
    Mv *mvBelow = &mvAt(2 * mbx, 2 * mby + 1);
    mv[0] = mv[1] = mvBelow[0] = mvBelow[1] = Mv{};
    texture.clearIntra(mbx, mby);
    copyMacroblock(next->pic, cur->pic, mbx, mby);
    draw(m.index, 'S');
    log(mbx, mby, nullptr);
}

void Mpeg4Decoder::State::pMacroblock(const Macroblock &m)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    const std::size_t idx = static_cast<std::size_t>(m.index);
    const bool intra = m.type == inspect::kIntra || m.type == inspect::kIntraQ;
    Mv *mv = &mvAt(2 * mbx, 2 * mby);
    Mv *mvBelow = &mvAt(2 * mbx, 2 * mby + 1);
    auto setAll = [&](Mv v) { mv[0] = mv[1] = mvBelow[0] = mvBelow[1] = v; };
    const int rounding = vop.roundingType;
    const bool quarter = layer.quarterSample;
    int16_t coef[6][64];

    if (m.notCoded && !m.mcsel) {
        pSkipped(m);
        return;
    }
    if (intra) {
        cur->kind[idx] = MbKind::Intra;
        setAll(Mv{});
        texture.intra(m, mbx, mby, packets, cur->pic, coef);
        draw(m.index, 'I');
        log(mbx, mby, coef);
        return;
    }
    texture.clearIntra(mbx, mby);
    if (m.mcsel) {
        cur->kind[idx] = MbKind::Gmc;
        const Mv g = gmc.vector(mbx, mby);
        setAll(g);
        gmc.predict(next->pic, cur->pic, mbx, mby);
        draw(m.index, 'G', &g, 1, quarter);
    } else if (m.fieldPrediction) {
        cur->kind[idx] = MbKind::Field;
        const Mv pred = predictVector(mbx, mby, 0);
        FieldMotion &f = cur->field[idx];
        for (int i = 0; i < 2; ++i) {
            f.mv[i] = decodeVector(Mv{pred.x, pred.y / 2}, m.mvd[i], vop.fcode);
            f.ref[i] = m.fieldRef[0][i];
            predictField(next->pic, cur->pic, mbx, mby, i, f.ref[i], f.mv[i], quarter, rounding,
                         false);
        }
        const Mv mean = fieldMean(f.mv);
        setAll(mean);
        draw(m.index, 'P', &mean, 1, quarter);
    } else if (m.vectors == 4) {
        cur->kind[idx] = MbKind::Inter4V;
        Mv v[4];
        for (int b = 0; b < 4; ++b) {
            v[b] = decodeVector(predictVector(mbx, mby, b), m.mvd[b], vop.fcode);
            mvAt(2 * mbx + (b & 1), 2 * mby + (b >> 1)) = v[b];
        }
        if (!reach(mby, v, 4))
            return;
        predictMacroblock(next->pic, cur->pic, mbx, mby, v, true, quarter, rounding, false);
        draw(m.index, '4', v, 4, quarter);
    } else {
        cur->kind[idx] = MbKind::Inter;
        const Mv v = decodeVector(predictVector(mbx, mby, 0), m.mvd[0], vop.fcode);
        setAll(v);
        if (!reach(mby, &v, 1))
            return;
        predictMacroblock(next->pic, cur->pic, mbx, mby, &v, false, quarter, rounding, false);
        draw(m.index, 'P', &v, 1, quarter);
    }
    if (m.notCoded) {
        log(mbx, mby, nullptr);
        return;
    }
    texture.interResidual(m, mbx, mby, cur->pic, ctx.coefficients ? coef : nullptr);
    log(mbx, mby, coef);
}

void Mpeg4Decoder::State::bMacroblock(const Macroblock &m)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    if (mby != lastRow) {
        resetBPredictions();
        lastRow = mby;
    }
    const Picture &fwdRef = past->pic, &bwdRef = next->pic;
    const bool quarter = layer.quarterSample;
    int16_t coef[6][64];
    if (m.notCoded) {
        const Mv zero;
        predictMacroblock(fwdRef, cur->pic, mbx, mby, &zero, false, quarter, 0, false);
        draw(m.index, 'S');
        log(mbx, mby, nullptr);
        return;
    }
    if (m.modbDirect || m.bType == BType::Direct) {
        const MotionDelta none;
        const MotionDelta &d = m.vectors ? m.mvd[0] : none;
        const Mv delta = decodeVector(Mv{}, d, 1);
        const std::size_t idx = static_cast<std::size_t>(m.index);
        if (next->kind[idx] == MbKind::Field) {
            bFieldDirect(m, delta);
            texture.interResidual(m, mbx, mby, cur->pic, ctx.coefficients ? coef : nullptr);
            log(mbx, mby, m.cbp ? coef : nullptr);
            return;
        }
        const bool col4 = next->kind[idx] == MbKind::Inter4V;
        Mv fwd[4], bwd[4];
        for (int b = 0; b < 4; ++b) {
            const int cb = col4 ? b : 0;
            const Mv col = next->mv[static_cast<std::size_t>((2 * mby + (cb >> 1)) * 2 * layer.mbW +
                                                             2 * mbx + (cb & 1))];
            const DirectVectors d = directVectors(col, delta, timing.trb(), timing.trd());
            fwd[b] = d.forward;
            bwd[b] = d.backward;
        }
        // Quarter-sample direct mode predicts each 8x8 block on its own,
        // as FFmpeg does, whatever the co-located macroblock had.
        const bool four = col4 || quarter;
        predictMacroblock(fwdRef, cur->pic, mbx, mby, fwd, four, quarter, 0, false);
        predictMacroblock(bwdRef, cur->pic, mbx, mby, bwd, four, quarter, 0, true);
        draw(m.index, 'D', fwd, four ? 4 : 1, quarter);
    } else {
        Mv fwd, bwd;
        int n = 0;
        const bool useFwd = m.bType == BType::Forward || m.bType == BType::Interpolate;
        const bool useBwd = m.bType == BType::Backward || m.bType == BType::Interpolate;
        if (useFwd && m.fieldPrediction) {
            fwd = bFieldVectors(m, 0, n, false);
        } else if (useFwd) {
            fwd = decodeVector(lastFwd[0], m.mvd[n++], vop.fcode);
            lastFwd[0] = lastFwd[1] = fwd;
            predictMacroblock(fwdRef, cur->pic, mbx, mby, &fwd, false, quarter, 0, false);
        }
        if (useBwd && m.fieldPrediction) {
            bwd = bFieldVectors(m, 1, n, useFwd);
        } else if (useBwd) {
            bwd = decodeVector(lastBwd[0], m.mvd[n++], vop.bcode);
            lastBwd[0] = lastBwd[1] = bwd;
            predictMacroblock(bwdRef, cur->pic, mbx, mby, &bwd, false, quarter, 0, useFwd);
        }
        const Mv shown = useFwd ? fwd : bwd;
        draw(m.index, useFwd && useBwd ? 'X' : useFwd ? 'F' : 'B', &shown, 1, quarter);
    }
    texture.interResidual(m, mbx, mby, cur->pic, ctx.coefficients ? coef : nullptr);
    // FFmpeg's decoder clears a B-VOP macroblock's blocks only when it
    // codes a pattern; one without any coded block shows what the last
    // macroblock left, and is logged as not coded.
    log(mbx, mby, m.cbp ? coef : nullptr);
}

// Both fields of a forward (dir 0) or backward (1) field-predicted B-VOP
// macroblock from its vector differences mvd[n], mvd[n + 1]; each field's
// prediction is the last vector of its own field. Returns the top field's
// vector in frame units, for the overlay.
Mv Mpeg4Decoder::State::bFieldVectors(const Macroblock &m, int dir, int &n, bool average)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    Mv *last = dir ? lastBwd : lastFwd;
    const Picture &ref = dir ? next->pic : past->pic;
    Mv first;
    for (int i = 0; i < 2; ++i) {
        const Mv v =
            decodeVector(Mv{last[i].x, last[i].y / 2}, m.mvd[n++], dir ? vop.bcode : vop.fcode);
        last[i] = Mv{v.x, 2 * v.y};
        predictField(ref, cur->pic, mbx, mby, i, m.fieldRef[dir][i], v, layer.quarterSample, 0,
                     average);
        if (i == 0)
            first = last[0];
    }
    return first;
}

// Direct mode over a field-predicted co-located macroblock: each field's
// vectors scaled by the distances in fields between the field it predicts
// and the one its co-located vector points at; backward from the same
// field of the next reference.
void Mpeg4Decoder::State::bFieldDirect(const Macroblock &m, Mv delta)
{
    const int mbx = m.index % layer.mbW, mby = m.index / layer.mbW;
    const FieldMotion &col = next->field[static_cast<std::size_t>(m.index)];
    Mv shown;
    for (int i = 0; i < 2; ++i) {
        const int sel = col.ref[i];
        const int step = vop.topFieldFirst ? i - sel : sel - i;
        const DirectVectors d =
            directVectors(col.mv[i], delta, timing.fieldTrb() + step, timing.fieldTrd() + step);
        predictField(past->pic, cur->pic, mbx, mby, i, sel, d.forward, layer.quarterSample, 0,
                     false);
        predictField(next->pic, cur->pic, mbx, mby, i, i, d.backward, layer.quarterSample, 0, true);
        if (i == 0)
            shown = Mv{d.forward.x, 2 * d.forward.y};
    }
    draw(m.index, 'D', &shown, 1, layer.quarterSample);
}

// ---------------------------------------------------------------------------
// Concealment

// A data-partitioned macroblock whose texture was lost: an inter one is
// predicted by its vectors alone; an intra one of an I-VOP, whose DC
// differences came in the packet's first part, is its DC alone; any other
// intra one is concealed.
void Mpeg4Decoder::State::motionOnly(const Macroblock &m)
{
    MbState &st = state[static_cast<std::size_t>(m.index)];
    const bool intra = m.type == inspect::kIntra || m.type == inspect::kIntraQ;
    if (intra && !(vop.type == 'I' && m.dcVlc)) {
        st = MbState::NoTexture;
        return;
    }
    auto bare = std::make_unique<Macroblock>();
    static_cast<MacroblockFields &>(*bare) = m;
    bare->cbp = 0;
    bare->acPred = false;
    st = MbState::MotionOnly;
    pMacroblock(*bare);
}

// Every macroblock of the VOP that was not reconstructed is made up, in
// raster order, and each run of them reported.
void Mpeg4Decoder::State::conceal()
{
    reportConcealed();
    const std::size_t mbs = state.size();
    filled.resize(mbs);
    hasVector.resize(mbs);
    for (std::size_t i = 0; i < mbs; ++i) {
        const bool made = state[i] == MbState::Decoded || state[i] == MbState::MotionOnly;
        filled[i] = made;
        hasVector[i] = made && cur->kind[i] != MbKind::Intra;
    }
    for (std::size_t i = 0; i < mbs; ++i) {
        if (filled[i])
            continue;
        concealMacroblock(static_cast<int>(i));
        state[i] = MbState::Concealed;
        filled[i] = 1;
        hasVector[i] = cur->kind[i] != MbKind::Intra;
    }
}

void Mpeg4Decoder::State::reportConcealed()
{
    if (!ctx.concealed)
        return;
    const int mbs = layer.mbW * layer.mbH;
    auto causeOf = [&](int i) -> const char * {
        const std::size_t idx = static_cast<std::size_t>(i);
        switch (state[idx]) {
        case MbState::Decoded:
            return blankReference && cur->kind[idx] != MbKind::Intra ? "no reference picture"
                                                                     : nullptr;
        case MbState::MotionOnly:
        case MbState::NoTexture:
            return "texture damaged";
        default:
            return "video packet damaged";
        }
    };
    for (int i = 0; i < mbs;) {
        const char *cause = causeOf(i);
        int end = i + 1;
        while (end < mbs && causeOf(end) == cause)
            ++end;
        if (cause)
            ctx.concealed->concealed(Concealment{vop.frame, i, end - i, cause});
        i = end;
    }
}

// A lost macroblock: in a P- or S-VOP predicted from the reference (by the
// global motion, or by a vector from its neighbours); in a B-VOP from both
// references, as direct mode would with no delta; in an I-VOP copied from
// the last picture, or filled flat from its neighbours when there is none.
void Mpeg4Decoder::State::concealMacroblock(int index)
{
    const int mbx = index % layer.mbW, mby = index / layer.mbW;
    const std::size_t idx = static_cast<std::size_t>(index);
    const bool quarter = layer.quarterSample;
    Mv *mv = &mvAt(2 * mbx, 2 * mby);
    Mv *mvBelow = &mvAt(2 * mbx, 2 * mby + 1);
    auto setAll = [&](Mv v) { mv[0] = mv[1] = mvBelow[0] = mvBelow[1] = v; };
    texture.clearIntra(mbx, mby);
    if (vop.type == 'I') {
        cur->kind[idx] = MbKind::Intra;
        setAll(Mv{});
        if (next) {
            const Mv zero;
            predictMacroblock(next->pic, cur->pic, mbx, mby, &zero, false, false, 0, false);
        } else {
            fillFlat(cur->pic, filled, mbx, mby);
        }
        draw(index, 'I');
        return;
    }
    if (vop.type == 'B') {
        const MbKind col = next->kind[idx];
        const Mv colMv =
            col == MbKind::Intra
                ? Mv{}
                : next->mv[static_cast<std::size_t>(2 * mby * 2 * layer.mbW + 2 * mbx)];
        const DirectVectors d = directVectors(colMv, Mv{}, timing.trb(), timing.trd());
        predictMacroblock(past->pic, cur->pic, mbx, mby, &d.forward, false, quarter, 0, false);
        predictMacroblock(next->pic, cur->pic, mbx, mby, &d.backward, false, quarter, 0, true);
        draw(index, 'D', &d.forward, 1, quarter);
        return;
    }
    if (vop.type == 'S') {
        cur->kind[idx] = MbKind::Gmc;
        const Mv g = gmc.vector(mbx, mby);
        setAll(g);
        gmc.predict(next->pic, cur->pic, mbx, mby);
        draw(index, 'G', &g, 1, quarter);
        return;
    }
    const Mv v = neighbourVector(cur->mv.data(), hasVector, layer.mbW, layer.mbH, mbx, mby);
    cur->kind[idx] = MbKind::Inter;
    setAll(v);
    predictMacroblock(next->pic, cur->pic, mbx, mby, &v, false, quarter, vop.roundingType, false);
    draw(index, 'P', &v, 1, quarter);
}

// ---------------------------------------------------------------------------

Mpeg4Decoder::Mpeg4Decoder(DecodeContext &ctx)
    : s_(std::make_unique<State>(ctx))
{
}

Mpeg4Decoder::~Mpeg4Decoder() = default;

void Mpeg4Decoder::groupOfVop(const inspect::mpeg4::GovHeader &h) { s_->timing.groupOfVop(h); }

void Mpeg4Decoder::layer(const LayerHeader &h) { s_->setLayer(h); }

bool Mpeg4Decoder::vop(const VopHeader &h) { return s_->startVop(h); }

void Mpeg4Decoder::packet(const PacketHeader &h)
{
    s_->packets.next();
    s_->resetBPredictions();
    (void)h;
}

bool Mpeg4Decoder::macroblock(const Macroblock &m)
{
    State &s = *s_;
    if (!s.cur)
        return true;
    const int mbs = s.layer.mbW * s.layer.mbH;
    if (m.index < 0 || m.index >= mbs) {
        s.fault = "macroblock " + std::to_string(m.index) + " outside the picture";
        return false;
    }
    if (s.resumed && !s.rows.before(m.index))
        return true;
    s.packets.enter(m.index);
    s.texture.setQuant(m.index, m.qp);
    MbState &state = s.state[static_cast<std::size_t>(m.index)];
    if (m.textureLost) {
        s.motionOnly(m);
    } else {
        state = MbState::Decoded;
        if (s.vop.type == 'B')
            s.bMacroblock(m);
        else if (m.notCoded && !m.mcsel)
            s.pSkipped(m);
        else
            s.pMacroblock(m);
    }
    if (s.resumed) {
        if (m.textureLost)
            s.rows.damage();
        s.rows.made(m.index);
    }
    return true;
}

void Mpeg4Decoder::lost(int first, int count)
{
    State &s = *s_;
    if (!s.cur)
        return;
    if (s.resumed)
        s.rows.damage();
    const int mbs = s.layer.mbW * s.layer.mbH;
    for (int i = std::max(first, 0); i < std::min(first + count, mbs); ++i)
        s.state[static_cast<std::size_t>(i)] = MbState::Lost;
}

void Mpeg4Decoder::vopEnd() { s_->endVop(); }

const std::string &Mpeg4Decoder::fault() const { return s_->fault; }

void Mpeg4DetachedBDelete::operator()(Mpeg4DetachedB *b) const { delete b; }

DetachedB Mpeg4Decoder::detach()
{
    State &s = *s_;
    if (!s.inVop || !s.cur)
        return nullptr;
    // References of interlaced layers (field vectors) stay here.
    const bool reference = (s.vop.type == 'I' || s.vop.type == 'P') && !s.layer.interlaced;
    if (s.vop.type != 'B' && !reference)
        return nullptr;
    DetachedB b(new Mpeg4DetachedB);
    b->layer = s.layer;
    b->vop = s.vop;
    b->timing = s.timing;
    b->past = s.past;
    b->next = s.next;
    b->cur = s.cur;
    b->blankReference = s.blankReference;
    if (reference) {
        s.cur->progress = std::make_shared<RowProgress>(s.layer.mbH);
        s.cur->drawnLater = true;
        s.past = s.next;
        s.next = s.cur;
    }
    s.inVop = false;
    s.cur.reset();
    return b;
}

void Mpeg4Decoder::showDetached(const Mpeg4DetachedB &b) { s_->order.picture(b.cur); }

void Mpeg4Decoder::resume(Mpeg4DetachedB &b)
{
    State &s = *s_;
    s.texture.setLayer(b.layer);
    s.layer = b.layer;
    s.haveLayer = true;
    s.vop = b.vop;
    s.timing = b.timing;
    s.past = b.past;
    s.next = b.next;
    s.cur = b.cur;
    s.blankReference = b.blankReference;
    s.resumed = &b;
    const int mbW = b.layer.mbW, mbH = b.layer.mbH;
    if (b.vop.type == 'B') {
        // Its parse reads the future reference's skipped macroblocks, direct
        // mode its vectors: both references whole.
        for (const std::shared_ptr<Frame> &f : {b.past, b.next}) {
            if (f && f->progress)
                f->progress->finished();
        }
        s.rows.start(nullptr, nullptr, b.cur->pic, mbW, mbH, false);
    } else {
        RowProgress *ref = b.next ? b.next->progress.get() : nullptr;
        s.rows.start(b.cur->progress.get(), ref, b.cur->pic, mbW, mbH, b.vop.type == 'P');
    }
    s.beginVop();
}

bool Mpeg4Decoder::ready(const Mpeg4DetachedB &b)
{
    if (b.vop.type != 'B')
        return true;
    for (const std::shared_ptr<Frame> &f : {b.past, b.next}) {
        if (f && f->progress && !f->progress->done())
            return false;
    }
    return true;
}

bool Mpeg4Decoder::release()
{
    State &s = *s_;
    if (s.inVop)
        s.dropVop();
    bool again = false;
    if (s.resumed) {
        again = s.rows.stop();
        if (!again && s.resumed->cur->progress)
            s.resumed->cur->progress->finish();
    }
    s.past.reset();
    s.next.reset();
    s.cur.reset();
    s.resumed = nullptr;
    return again;
}

const mpeg4::DecodedPicture *Mpeg4Decoder::picture(const Mpeg4DetachedB &b)
{
    return b.decoded ? b.cur.get() : nullptr;
}

std::shared_ptr<const mpeg4::DecodedPicture> Mpeg4Decoder::showing() const
{
    return s_->order.showing();
}

void Mpeg4Decoder::finish()
{
    State &s = *s_;
    if (s.inVop)
        s.dropVop();
    s.order.flush();
}

}  // namespace decode
