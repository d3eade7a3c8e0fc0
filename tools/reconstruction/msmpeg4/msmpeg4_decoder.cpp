// SPDX-License-Identifier: BSD-2-Clause
// Microsoft MPEG-4 v3 reconstruction: intra DC and AC prediction, H.263's
// inverse quantisation, median vector prediction and half-sample motion
// compensation, macroblock by macroblock.
#include "reconstruction/msmpeg4/msmpeg4_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "reconstruction/dsp/dsp.h"
#include "reconstruction/family.h"
#include "reconstruction/idct.h"
#include "zrmpeg4base.h"

namespace decode {

namespace {

using inspect::msmpeg4::Block;
using inspect::msmpeg4::Macroblock;

// Coded macroblocks before a fault concealed with the ones after it.
constexpr int kSuspect = 50;
// Fewer decoded macroblocks than this to compare an I picture with the
// previous one by: the previous one stands in. At most kSampled compared.
constexpr int kFewDecoded = 5;
constexpr int kSampled = 50;

// Vectors stay within -63..63 half samples: a sum past that wraps by 64.
int wrapVector(int v)
{
    if (v <= -64)
        return v + 64;
    if (v >= 64)
        return v - 64;
    return v;
}

// The size x size block at (px, py) of ref plus the half samples fx, fy
// (0 or 1), from a copy of the samples it reads with the edges repeated.
// Out of line: the blocks that read inside the coded area keep no frame.
[[gnu::noinline]] void predictOutside(const dsp::Table &t, const Plane &ref, int px, int py, int fx,
                                      int fy, int size, int rounding, uint8_t *dst, int dstStride)
{
    uint8_t edge[17 * 17];
    t.emulateEdge(edge, 17, ref.at(0, 0), ref.stride, ref.width, ref.height, px, py, size + 1,
                  size + 1);
    t.halfSample[0](dst, dstStride, edge, 17, size, fx, fy, rounding);
}

// The size x size block at (x, y) of cur predicted from ref displaced by
// (mvx, mvy) half samples. A block whose reads leave the coded area reads
// a copy of them with the edges repeated, which is what the edges extended
// without end give: the pictures' borders are never filled.
void predictBlock(const dsp::Table &t, const Plane &ref, Plane &cur, int x, int y, int mvx, int mvy,
                  int size, int rounding)
{
    const int px = x + (mvx >> 1), py = y + (mvy >> 1);
    const int fx = mvx & 1, fy = mvy & 1;
    // Inside: 0 <= px <= width - size - fx, which for a plane one block wide
    // and a fraction is no position (the bound + 1 is 0 then).
    if (static_cast<unsigned>(px) >= static_cast<unsigned>(ref.width - size - fx + 1) ||
        static_cast<unsigned>(py) >= static_cast<unsigned>(ref.height - size - fy + 1))
        [[unlikely]] {
        predictOutside(t, ref, px, py, fx, fy, size, rounding, cur.at(x, y), cur.stride);
        return;
    }
    t.halfSample[0](cur.at(x, y), cur.stride, ref.at(px, py), ref.stride, size, fx, fy, rounding);
}

// A written block cleared whole: a few vector stores, fewer instructions
// than clearing its coefficients one at a time from about four on. In
// halves: GCC makes a memset of more than six vector stores a `rep stos` on
// x86-64, slow to start.
template <class Coefs>
void clear(Coefs &blk)
{
    std::memset(&blk.coefs[0], 0, 32 * sizeof blk.coefs[0]);
    std::memset(&blk.coefs[32], 0, 32 * sizeof blk.coefs[0]);
    blk.written = 0;
}

}  // namespace

MsMpeg4Decoder::MsMpeg4Decoder(DecodeContext &ctx)
    : ctx_(ctx)
    , dsp_(dsp::table())
    , display_(ctx)
{
    // The format has no aspect of its own: its samples are square.
    display_.setAspect(1, 1);
}

// The luminance scaler grows as 2q up to 8 and by one a step after; the
// chrominance one as (q + 13) / 2. Both are 8 up to quantiser 4.
int MsMpeg4Decoder::lumaDcScale(int q) { return q < 5 ? 8 : q < 9 ? 2 * q : q + 8; }
int MsMpeg4Decoder::chromaDcScale(int q) { return q < 5 ? 8 : (q + 13) / 2; }

// (stored + scale / 2) / scale, the rounded division of the stored DC;
// worked as a multiplication by the scaler's inverse on the 32-bit
// unsigned value, as FFmpeg's decoder does on x86, which gives the same
// quotient for every stored DC a stream can reach without fault (a
// negative one, from a faulty difference, wraps).
int MsMpeg4Decoder::scaledDc(int stored, int scale)
{
    return dividedDc(stored, scale, dcInverse(scale));
}

uint64_t MsMpeg4Decoder::dcInverse(int scale)
{
    return ((uint64_t{1} << 32) + static_cast<uint64_t>(scale) - 1) / static_cast<uint64_t>(scale);
}

int MsMpeg4Decoder::dividedDc(int stored, int scale, uint64_t inverse)
{
    const auto u = static_cast<uint32_t>(stored + (scale >> 1));
    return static_cast<int>(static_cast<uint32_t>((u * inverse) >> 32));
}

void MsMpeg4Decoder::allocate(int width, int height)
{
    cur_.allocate(width, height);
    ref_.allocate(width, height);
    // A P frame with no picture before it predicts from mid-grey.
    for (int i = 0; i < 3; ++i)
        std::fill(ref_.plane(i).storage.begin(), ref_.plane(i).storage.end(), uint8_t{128});
    luma_.allocate(2 * cur_.mbW, 2 * cur_.mbH);
    cb_.allocate(cur_.mbW, cur_.mbH);
    cr_.allocate(cur_.mbW, cur_.mbH);
    mv_.assign(static_cast<std::size_t>(cur_.mbW + 2) * (cur_.mbH + 1), Mv{});
    refMv_ = mv_;
    haveRef_ = false;
    unchanged_.assign(static_cast<std::size_t>(cur_.mbW) * cur_.mbH, 0);
}

void MsMpeg4Decoder::frame(const inspect::msmpeg4::FrameHeader &h)
{
    if (h.width != cur_.width || h.height != cur_.height || cur_.y.storage.empty())
        allocate(h.width, h.height);
    else if (inFrame_)
        // A picture left unfinished wrote cur_ where its marks no longer
        // hold.
        std::fill(unchanged_.begin(), unchanged_.end(), 0);
    header_ = h;
    yScale_ = lumaDcScale(h.quant);
    cScale_ = chromaDcScale(h.quant);
    yInverse_ = dcInverse(yScale_);
    cInverse_ = dcInverse(cScale_);
    if (h.type == 'I')
        noRounding_ = true;
    else
        noRounding_ = flipFlop_ ? !noRounding_ : false;
    inFrame_ = true;
    kinds_.assign(static_cast<std::size_t>(h.mbW) * h.mbH, MbKind::Inter);
    if (ctx_.wantMbs)
        mbs_.assign(static_cast<std::size_t>(h.mbW) * h.mbH, MbDraw{});
}

// The predictor a block of this picture's intra macroblock leaves at (bx,
// by) of grid: an inter or skipped macroblock leaves none, which reads as
// the grid's border does (DC 1024, no AC). The cells of the macroblocks that
// are not intra keep what an earlier picture wrote.
const IntraPredictor &MsMpeg4Decoder::predictorAt(IntraPredictorGrid &grid, bool luma, int bx,
                                                  int by) const
{
    static const IntraPredictor kNone;
    const int mx = luma ? bx >> 1 : bx, my = luma ? by >> 1 : by;
    if (mx >= 0 && my >= 0 &&
        kinds_[static_cast<std::size_t>(my) * header_.mbW + mx] != MbKind::Intra)
        return kNone;
    return grid.at(bx, by);
}

// DC prediction from the left (a), top-left (b) and top (c) blocks, each
// taken as its level: the top one when a and b differ no more than b and c,
// else the left one. A block in the first row of a slice sees neither top
// nor top-left (both 1024), and the slice's top row passes no AC. The AC
// prediction takes the first column of the left block or the first row of
// the top one, by the DC's choice, and selects the scan across it.
void MsMpeg4Decoder::intraBlock(const Macroblock &mb, int b, Coefs &out)
{
    const Block &blk = mb.blocks[b];
    const bool luma = b < 4;
    IntraPredictorGrid &grid = luma ? luma_ : b == 4 ? cb_ : cr_;
    const int bx = luma ? 2 * mb.x + (b & 1) : mb.x;
    const int by = luma ? 2 * mb.y + (b >> 1) : mb.y;
    const int scale = luma ? yScale_ : cScale_;
    const uint64_t inverse = luma ? yInverse_ : cInverse_;
    const bool sliceTop = mb.y % header_.sliceRows == 0 && (!luma || b < 2);

    static const IntraPredictor kOutside;
    const IntraPredictor &left = predictorAt(grid, luma, bx - 1, by);
    const IntraPredictor &topLeft = sliceTop ? kOutside : predictorAt(grid, luma, bx - 1, by - 1);
    const IntraPredictor &top = sliceTop ? kOutside : predictorAt(grid, luma, bx, by - 1);
    const int a = dividedDc(left.dc, scale, inverse), bb = dividedDc(topLeft.dc, scale, inverse),
              c = dividedDc(top.dc, scale, inverse);
    const bool fromTop = std::abs(a - bb) <= std::abs(bb - c);
    const int level = (fromTop ? c : a) + blk.dcDiff;

    int16_t *coefs = out.coefs;
    coefs[0] = static_cast<int16_t>(level);
    uint64_t written = 1;
    const int32_t *zigzag = mp4_zig_zag_scan;
    const uint8_t *alt = fromTop ? mp4_alternate_horizontal_scan : mp4_alternate_vertical_scan;
    const int16_t *levels = blk.levels;
    for (uint64_t m = blk.events; m; m &= m - 1) {
        const int pos = __builtin_ctzll(m);
        const int at = mb.acPred ? alt[pos] : zigzag[pos];
        coefs[at] = levels[pos];
        written |= uint64_t{1} << at;
    }
    constexpr uint64_t kFirstRow = 0xFE, kFirstColumn = 0x0101010101010100;
    if (mb.acPred) {
        if (fromTop) {
            for (int i = 1; i < 8; ++i)
                coefs[i] = static_cast<int16_t>(coefs[i] + top.ac[8 + i]);
            written |= kFirstRow;
        } else {
            for (int i = 1; i < 8; ++i)
                coefs[8 * i] = static_cast<int16_t>(coefs[8 * i] + left.ac[i]);
            written |= kFirstColumn;
        }
    }
    out.written = written;
    IntraPredictor &self = grid.at(bx, by);
    // Kept in 16 bits, as FFmpeg keeps it: a faulty stream's DC wraps there
    // rather than overflowing.
    self.dc = static_cast<int16_t>(static_cast<int64_t>(level) * scale);
    for (int i = 1; i < 8; ++i)
        self.ac[i] = coefs[8 * i];
    std::memcpy(&self.ac[9], &coefs[1], 7 * sizeof coefs[0]);
}

// Inter levels dequantised as read, an escaped 0 taken as negative. The
// block is cleared whole after its transform, so written stays unset.
void MsMpeg4Decoder::interBlock(const Block &blk, Coefs &out) const
{
    // dequantH263 written as a select of the offset and a multiply-add; the
    // sum truncated from 32 bits, which keeps GCC from working it in 16
    // (three instructions more an event).
    const int twoQ = 2 * header_.quant, offset = h263Offset(header_.quant);
    const int16_t *levels = blk.levels;
    int16_t *coefs = out.coefs;
    for (uint64_t m = blk.events; m; m &= m - 1) {
        const int pos = __builtin_ctzll(m), l = levels[pos];
        const int sign = l > 0 ? offset : -offset;
        coefs[mp4_zig_zag_scan[pos]] = static_cast<int16_t>(static_cast<uint32_t>(l * twoQ + sign));
    }
}

// The intra block dequantised in place (H.263 rule; the DC by its scaler),
// zero but where the block wrote, and reconstructed, the transform told where
// it wrote; cleared afterwards.
void MsMpeg4Decoder::reconstructIntra(int b, int x, int y, Coefs &blk)
{
    const int twoQ = 2 * header_.quant, offset = h263Offset(header_.quant);
    int16_t *coefs = blk.coefs;
    coefs[0] = static_cast<int16_t>(coefs[0] * (b < 4 ? yScale_ : cScale_));
    for (uint64_t m = blk.written & ~uint64_t{1}; m; m &= m - 1) {
        // dequantH263 as in interBlock, but for 0: a position the AC
        // prediction wrote may hold 0, which stays 0.
        const int i = __builtin_ctzll(m), l = coefs[i];
        const int sign = l > 0 ? offset : l < 0 ? -offset : 0;
        coefs[i] = static_cast<int16_t>(static_cast<uint32_t>(l * twoQ + sign));
    }
    const BlockDst dst = blockAt(b, x, y);
    idctPut(blk.coefs, dst.at, dst.stride, blk.written);
}

MsMpeg4Decoder::BlockDst MsMpeg4Decoder::blockAt(int b, int x, int y)
{
    if (b < 4)
        return {cur_.y.at(16 * x + 8 * (b & 1), 16 * y + 8 * (b >> 1)), cur_.y.stride};
    Plane &p = b == 4 ? cur_.u : cur_.v;
    return {p.at(8 * x, 8 * y), p.stride};
}

void MsMpeg4Decoder::logCoefficients(int x, int y)
{
    if (!ctx_.coefficients)
        return;
    int16_t coefs[6][64];
    for (int b = 0; b < 6; ++b)
        std::memcpy(coefs[b], blocks_[b].coefs, sizeof coefs[b]);
    ctx_.coefficients->macroblock(x, y, coefs);
}

void MsMpeg4Decoder::predictInter(int x, int y, int mvx, int mvy)
{
    const int rounding = noRounding_ ? 1 : 0;
    predictBlock(dsp_, ref_.y, cur_.y, 16 * x, 16 * y, mvx, mvy, 16, rounding);
    const int cx = chromaOfLuma(mvx), cy = chromaOfLuma(mvy);
    predictBlock(dsp_, ref_.u, cur_.u, 8 * x, 8 * y, cx, cy, 8, rounding);
    predictBlock(dsp_, ref_.v, cur_.v, 8 * x, 8 * y, cx, cy, 8, rounding);
}

void MsMpeg4Decoder::macroblock(const Macroblock &mb)
{
    if (!inFrame_)
        return;
    const int x = mb.x, y = mb.y;
    const std::size_t mi = static_cast<std::size_t>(y + 1) * (cur_.mbW + 2) + x + 1;
    const std::size_t at = static_cast<std::size_t>(y) * header_.mbW + x;
    // cur_ is the picture before ref_: where that one's macroblock was
    // skipped, the two hold the same samples.
    const bool unchanged = unchanged_[at] != 0;
    unchanged_[at] = mb.skipped;
    MbDraw draw;
    if (mb.intra) {
        // Its own blocks predict from one another.
        kinds_[at] = MbKind::Intra;
        for (int b = 0; b < 6; ++b)
            intraBlock(mb, b, blocks_[b]);
        logCoefficients(x, y);
        for (int b = 0; b < 6; ++b) {
            reconstructIntra(b, x, y, blocks_[b]);
            clear(blocks_[b]);
        }
        mv_[mi] = Mv{};
        draw.type = 'I';
    } else {
        // It leaves no DC or AC to predict from: predictorAt sees its kind.
        Mv mv;
        if (!mb.skipped) {
            // The median of the left, top and top-right vectors; in a
            // slice's first row the left one alone (none at its start).
            const std::size_t w = static_cast<std::size_t>(cur_.mbW) + 2;
            const Mv pred = y % header_.sliceRows == 0
                                ? mv_[mi - 1]
                                : median(mv_[mi - 1], mv_[mi - w], mv_[mi - w + 1]);
            mv = {wrapVector(pred.x + mb.mvdx), wrapVector(pred.y + mb.mvdy)};
        }
        mv_[mi] = mv;
        kinds_[at] = mb.skipped ? MbKind::Skipped : MbKind::Inter;
        const int mvx = mv.x, mvy = mv.y;
        if (!(mb.skipped && unchanged))
            predictInter(x, y, mvx, mvy);
        if (mb.skipped) {
            if (ctx_.coefficients)
                ctx_.coefficients->macroblock(x, y, nullptr);
            draw.type = 'S';
        } else {
            for (int b = 0; b < 6; ++b)
                interBlock(mb.blocks[b], blocks_[b]);
            logCoefficients(x, y);
            for (int b = 0; b < 6; ++b) {
                if (!mb.blocks[b].events)
                    continue;
                const BlockDst dst = blockAt(b, x, y);
                idctAdd(blocks_[b].coefs, dst.at, dst.stride);
                clear(blocks_[b]);
            }
            draw.type = 'P';
            draw.vectors = 1;
            draw.mvx[0] = mvx;
            draw.mvy[0] = mvy;
        }
    }
    if (ctx_.wantMbs)
        mbs_[at] = draw;
}

void MsMpeg4Decoder::frameEnd(const inspect::msmpeg4::FrameEnd &e)
{
    if (!inFrame_)
        return;
    inFrame_ = false;
    const int total = header_.mbW * header_.mbH;
    const int from = e.lostFrom < 0 ? total : e.lostAtCut ? e.lostFrom : suspectStart(e.lostFrom);
    if (header_.type == 'P' && !haveRef_)
        reportUnreferenced(from);
    if (e.lostFrom >= 0)
        conceal(from, e.lostFrom,
                e.lostAtCut ? "the file ends inside the picture" : "lost after a fault");
    if (header_.type == 'I' && e.lostFrom < 0) {
        // The extension sets the rounding switch of the P frames up to the
        // next I frame; without it they round as usual. A damaged I frame
        // lost its extension: the switch stays as it was.
        flipFlop_ = e.extension && e.flipFlopRounding;
        if (e.extension && e.frameRate > 0 && frameRate_ == 0) {
            frameRate_ = e.frameRate;
            display_.setRate(frameRate_, 1);
        }
    }
    std::swap(cur_, ref_);
    refMv_ = mv_;
    haveRef_ = true;
    display_.show(ref_, header_.type, mbs_);
}

// The first macroblock to conceal for a fault met at lost: the data went
// wrong somewhere before the fault showed, so the kSuspect coded macroblocks
// before it (and the skipped ones among them) are concealed too. On the
// damage benchmark one row's worth measures 0.3 dB better than 50, but a
// fault often shows far from where the data went wrong
// (fixtures/msmpeg4v3_damaged.avi: 26 dB against 39 dB).
int MsMpeg4Decoder::suspectStart(int lost) const
{
    int from = lost;
    for (int coded = 0; from > 0 && coded < kSuspect;) {
        --from;
        if (kinds_[static_cast<std::size_t>(from)] != MbKind::Skipped)
            ++coded;
    }
    return from;
}

// Macroblocks from..end made up: a P picture's from its reference, an I
// picture's from the previous picture when the decoded part looks like it,
// else from their neighbours.
void MsMpeg4Decoder::conceal(int from, int lost, const char *cause)
{
    const int total = header_.mbW * header_.mbH;
    const bool temporal = header_.type == 'P' || (haveRef_ && previousLooksAlike(from));
    for (int i = from; i < total; ++i) {
        unchanged_[static_cast<std::size_t>(i)] = 0;
        if (temporal)
            concealTemporal(i, from);
        else
            concealSpatial(i);
    }
    if (from < lost)
        report(from, lost - from, "decoded just before a fault");
    report(lost, total - lost, cause);
}

// The vector of macroblock i chosen among its neighbours' (left, top,
// top-right, top-left, their median), the one at the same place in the
// reference picture and zero: the one whose prediction joins the samples
// above and to the left best. Neighbours at and past from are concealed
// ones; an intra one has no vector.
void MsMpeg4Decoder::concealTemporal(int i, int from)
{
    const int x = i % header_.mbW, y = i / header_.mbW;
    const std::size_t w = static_cast<std::size_t>(cur_.mbW) + 2;
    const std::size_t mi = static_cast<std::size_t>(y + 1) * w + x + 1;
    Mv candidates[7];
    int n = 0;
    const auto add = [&](Mv v) {
        if (std::find(candidates, candidates + n, v) == candidates + n)
            candidates[n++] = v;
    };
    if (header_.type == 'P') {
        const auto usable = [&](int nx, int ny) {
            if (nx < 0 || nx >= header_.mbW || ny < 0)
                return false;
            const int ni = ny * header_.mbW + nx;
            return ni < i && (ni >= from || kinds_[static_cast<std::size_t>(ni)] != MbKind::Intra);
        };
        const bool left = usable(x - 1, y), top = usable(x, y - 1), topRight = usable(x + 1, y - 1);
        if (left && top && topRight)
            add(median(mv_[mi - 1], mv_[mi - w], mv_[mi - w + 1]));
        if (top)
            add(mv_[mi - w]);
        if (left)
            add(mv_[mi - 1]);
        if (topRight)
            add(mv_[mi - w + 1]);
        if (usable(x - 1, y - 1))
            add(mv_[mi - w - 1]);
        add(refMv_[mi]);
    }
    add(Mv{});
    int best = 0;
    if (n > 1 && (x > 0 || y > 0)) {
        int bestCost = 0;
        for (int c = 0; c < n; ++c) {
            predictInter(x, y, candidates[c].x, candidates[c].y);
            const int cost = boundaryCost(x, y);
            if (c == 0 || cost < bestCost) {
                best = c;
                bestCost = cost;
            }
        }
    }
    const Mv mv = candidates[best];
    predictInter(x, y, mv.x, mv.y);
    mv_[mi] = mv;
    kinds_[static_cast<std::size_t>(i)] = MbKind::Inter;
    if (ctx_.wantMbs) {
        MbDraw &draw = mbs_[static_cast<std::size_t>(i)];
        draw = MbDraw{};
        draw.type = 'P';
        draw.vectors = 1;
        draw.mvx[0] = mv.x;
        draw.mvy[0] = mv.y;
    }
}

// How badly macroblock (x, y) of cur_ joins the luminance samples above and
// to the left of it: the sum of the absolute steps across the two edges.
int MsMpeg4Decoder::boundaryCost(int x, int y) const
{
    const Plane &p = cur_.y;
    int cost = 0;
    if (y > 0) {
        const uint8_t *row = p.at(16 * x, 16 * y);
        for (int k = 0; k < 16; ++k)
            cost += std::abs(row[k] - row[k - p.stride]);
    }
    if (x > 0) {
        for (int k = 0; k < 16; ++k) {
            const uint8_t *s = p.at(16 * x, 16 * y + k);
            cost += std::abs(s[0] - s[-1]);
        }
    }
    return cost;
}

// Each 8x8 block of macroblock i flat at the mean of the samples just above
// and to its left (mid-grey at the picture's top-left corner).
void MsMpeg4Decoder::concealSpatial(int i)
{
    const int x = i % header_.mbW, y = i / header_.mbW;
    for (int b = 0; b < 6; ++b) {
        const BlockDst dst = blockAt(b, x, y);
        const bool luma = b < 4;
        const bool hasTop = (luma ? 2 * y + (b >> 1) : y) > 0;
        const bool hasLeft = (luma ? 2 * x + (b & 1) : x) > 0;
        int sum = 0, count = 0;
        for (int k = 0; k < 8; ++k) {
            if (hasTop)
                sum += dst.at[k - dst.stride];
            if (hasLeft)
                sum += dst.at[k * dst.stride - 1];
        }
        count = 8 * (int{hasTop} + int{hasLeft});
        const auto flat = static_cast<uint8_t>(count ? (sum + count / 2) / count : 128);
        for (int r = 0; r < 8; ++r)
            std::memset(dst.at + r * dst.stride, flat, 8);
    }
    kinds_[static_cast<std::size_t>(i)] = MbKind::Intra;
    if (ctx_.wantMbs)
        mbs_[static_cast<std::size_t>(i)] = MbDraw{};
}

// Whether the macroblocks decoded before decoded are closer to the previous
// picture than that picture is to itself a macroblock row down: if so the
// scene goes on and the previous picture stands in better than the
// neighbours. Almost nothing decoded: it does.
bool MsMpeg4Decoder::previousLooksAlike(int decoded) const
{
    const auto sad = [](const Plane &a, const Plane &b, int x, int y, int dy) {
        int s = 0;
        for (int r = 0; r < 16; ++r) {
            const uint8_t *pa = a.at(x, y + r), *pb = b.at(x, y + dy + r);
            for (int k = 0; k < 16; ++k)
                s += std::abs(pa[k] - pb[k]);
        }
        return s;
    };
    const int rows = std::min(decoded / header_.mbW, header_.mbH - 1);
    const int usable = rows * header_.mbW;
    if (usable < kFewDecoded)
        return true;
    const int step = std::max(1, usable / kSampled);
    int64_t toCurrent = 0, toShifted = 0;
    for (int i = 0; i < usable; i += step) {
        const int x = 16 * (i % header_.mbW), y = 16 * (i / header_.mbW);
        toCurrent += sad(cur_.y, ref_.y, x, y, 0);
        toShifted += sad(ref_.y, ref_.y, x, y, 16);
    }
    return toCurrent <= toShifted;
}

void MsMpeg4Decoder::report(int first, int count, const char *cause) const
{
    if (ctx_.concealed && count > 0)
        ctx_.concealed->concealed({header_.index, first, count, cause});
}

// A P picture with no picture before it predicts from the blank one: its
// inter and skipped macroblocks before end are made up, in runs.
void MsMpeg4Decoder::reportUnreferenced(int end) const
{
    for (int i = 0; i < end;) {
        if (kinds_[static_cast<std::size_t>(i)] == MbKind::Intra) {
            ++i;
            continue;
        }
        int j = i;
        while (j < end && kinds_[static_cast<std::size_t>(j)] != MbKind::Intra)
            ++j;
        report(i, j - i, "no reference picture");
        i = j;
    }
}

void MsMpeg4Decoder::finish() {}

}  // namespace decode
