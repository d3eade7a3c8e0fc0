// Microsoft MPEG-4 v3 frames in AVI files: picture header, macroblock codes,
// DC codes, run-level codes with their three escapes, and motion vectors,
// walked in the library's multi-level tables.
#include <algorithm>
#include <string>
#include <vector>

#include "bit_source.h"
#include "parsers.h"
#include "vlc.h"

namespace inspect {

namespace {

// Walks each frame to its last bit and counts what it meets, without keeping coefficients or
// vectors. parse wraps the frame's bytes in a BitSource and calls frame, which reads the header
// and then the macroblocks in raster order; each reads its pattern, then a vector or DC codes,
// then run-level events. The header's table choices travel in Frame, while Picture, with the size
// and the coded flags, lives in State across calls. Syntax errors are thrown as ParseError and end
// up in the report through parse.
constexpr int kDcEscape = 119;

// A view of a static index array and its items, with both lengths so that the walk can be bounded.
// It owns nothing.
struct RunLevelTable {
    const uint32_t *indices;
    std::size_t entries;
    const Mp4RunLevelItem *items;
    std::size_t count;
};

template <std::size_t N, std::size_t M>
RunLevelTable table(const uint32_t (&i)[N], const Mp4RunLevelItem (&r)[M])
{
    return {i, N, r, M};
}

const RunLevelTable &intraTable(int index)
{
    static const RunLevelTable t[3] = {table(mp4_intra_0_indices, intra_0_items),
                                       table(mp4_intra_10_indices, intra_10_items),
                                       table(mp4_intra_11_indices, intra_11_items)};
    // The index is not checked here; it comes from decode012, which yields 0 to 2.
    return t[index];
}

const RunLevelTable &interTable(int index)
{
    static const RunLevelTable t[3] = {table(mp4_inter_0_indices, inter_0_items),
                                       table(mp4_inter_10_indices, inter_10_items),
                                       table(mp4_inter_11_indices, inter_11_items)};
    return t[index];
}

struct Frame {
    char type = 'I';
    int quant = 0;
    int rl = 0;        // run-level table set of luminance (and of inter blocks)
    int rlChroma = 0;  // of intra chrominance blocks
    int dc = 0;
    int mv = 0;
    // When false, P macroblocks carry no skip bit and none is skipped.
    bool useSkip = false;
};

struct Picture {
    int mbW = 0, mbH = 0;
    // Coded flags of the luminance blocks of the current I frame, with a
    // border of uncoded blocks above and to the left.
    std::vector<uint8_t> coded;
    uint8_t &at(int bx, int by)
    {
        // The added ones make room for the border, so -1 is a valid coordinate. With mbW 2 a row
        // has 5 entries: at(-1, -1) is element 0 and at(0, 0) is element 6.
        return coded[static_cast<std::size_t>(by + 1) * (2 * mbW + 1) + bx + 1];
    }
};

// The coded-block prediction of a luminance block from its left (a),
// top-left (b) and top (c) neighbours.
int predictCoded(int a, int b, int c) { return b == c ? a : c; }

// The exported intra-picture pattern table gives each pattern as the
// prediction leaves it in a macroblock whose neighbours are all uncoded.
// Undoing that gives the bits as coded, which the real neighbours then
// predict.
int codedPattern(int value)
{
    const int l0 = (value >> 5) & 1, l1 = (value >> 4) & 1, l2 = (value >> 3) & 1,
              l3 = (value >> 2) & 1;
    // Each bit is XORed with the prediction from the final flags, not from the raw bits. Value 32
    // (only the first block coded) gives 1, 1, 1, 0 and so returns 56; macroblock turns that back
    // into 32 when the neighbours are uncoded.
    const int r0 = l0 ^ predictCoded(0, 0, 0);
    const int r1 = l1 ^ predictCoded(l0, 0, 0);
    const int r2 = l2 ^ predictCoded(0, 0, l0);
    const int r3 = l3 ^ predictCoded(l2, l0, l1);
    return (r0 << 5) | (r1 << 4) | (r2 << 3) | (r3 << 2) | (value & 3);
}

int decode012(BitSource &bs, const char *what)
{
    // The codes are 0 for 0, 10 for 1 and 11 for 2.
    if (!bs.get1(what))
        return 0;
    return 1 + static_cast<int>(bs.get1(what));
}

const Mp4RunLevelItem &runLevel(BitSource &bs, const RunLevelTable &t)
{
    const std::size_t i = walkItemTable(bs, t.indices, t.entries, t.count, "run-level");
    bs.skip(t.items[i].leafLen, "run-level code");
    return t.items[i];
}

void blockEvents(BitSource &bs, const RunLevelTable &t, int first, Counts &c)
{
    // Intra blocks start at 1 because intraDc has already read their DC; inter blocks start at 0.
    int index = first;
    for (int events = 0; events < 64; ++events) {
        const Mp4RunLevelItem *item = &runLevel(bs, t);
        int last = item->last, run = item->run;
        // A negative run or level marks an escape. Both negative means fixed-length fields follow;
        // just one means a second table code follows.
        if (item->run < 0 || item->level < 0) {
            ++c.escapes;
            if (item->run < 0 && item->level < 0) {
                last = static_cast<int>(bs.get1("escape LAST"));
                run = static_cast<int>(bs.get(6, "escape RUN"));
                bs.skip(8, "escape LEVEL");
                ++c.escapesByMode[2];
            } else {
                // Noted before item is replaced by the second lookup, because the count below
                // depends on which field of the first item was negative.
                const bool levelMode = item->level < 0;
                item = &runLevel(bs, t);
                if (item->run < 0 || item->level < 0)
                    fail("escape inside an escape");
                last = item->last;
                run = item->run;
                bs.skip(1, "coefficient sign");
                ++c.escapesByMode[levelMode ? 0 : 1];
            }
        } else {
            bs.skip(1, "coefficient sign");
        }
        ++c.coefficients;
        // The run skips zeros before the coefficient: from index 1, a run of 3 places it at 4 and
        // the next event starts at 5. The check comes before the increment, so position 63 is
        // still valid.
        index += run;
        if (index > 63)
            fail("coefficient index " + std::to_string(index) + " is past the block's end");
        ++index;
        if (last)
            return;
    }
    // Reached when 64 events with zero runs fill an inter block and none has LAST set. An intra
    // block starts at 1, so its 64th event fails the index check first.
    fail("block has more than 64 coefficients");
}

void intraDc(BitSource &bs, const Frame &f, bool luma, Counts &c)
{
    const uint32_t *t;
    std::size_t n;
    if (luma) {
        t = f.dc ? wmv2_table1_dc_luma : mp4_mp4_wmv2_table0_dc_luma;
        n = f.dc ? std::size(wmv2_table1_dc_luma) : std::size(mp4_mp4_wmv2_table0_dc_luma);
    } else {
        t = f.dc ? wmv2_table1_dc_chroma : wmv2_table0_dc_chroma;
        n = f.dc ? std::size(wmv2_table1_dc_chroma) : std::size(wmv2_table0_dc_chroma);
    }
    const int v = walkValueTable(bs, t, n, "DC differential");
    // The escape value is replaced by 8 explicit bits and a sign. A zero differential has no sign
    // bit, so reading one would shift everything after it.
    if (v == kDcEscape) {
        bs.skip(8, "escaped DC differential");
        bs.skip(1, "DC sign");
        ++c.dcEscapes;
    } else if (v != 0) {
        bs.skip(1, "DC sign");
    }
    ++c.intraDc;
}

void motionVector(BitSource &bs, const Frame &f, Counts &c)
{
    const uint32_t *t = f.mv ? mp4_mv_tree1_indices : mp4_mv_tree0_indices;
    const Mp4MvItem *items = f.mv ? mp4_mv_tree1_items : mp4_mv_tree0_items;
    const std::size_t i = walkItemTable(
        bs, t, f.mv ? std::size(mp4_mv_tree1_indices) : std::size(mp4_mv_tree0_indices), 1100,
        "motion vector");
    bs.skip(items[i].leafLen, "motion vector code");
    // Only the pair -128, -128 is the escape; the vector then follows in 12 bits.
    if (items[i].x == -128 && items[i].y == -128) {
        bs.skip(12, "escaped motion vector");
        ++c.mvEscapes;
    }
    ++c.motionVectors;
}

void macroblock(BitSource &bs, const Frame &f, Picture &pic, int x, int y, Counts &c)
{
    int cbp = 0;
    bool intra = true;
    if (f.type == 'P') {
        if (f.useSkip && bs.get1("skip flag")) {
            ++c.macroblocks;
            ++c.skippedMbs;
            return;
        }
        const int code = walkValueTable(bs, mp4_cbp_inter_indices, std::size(mp4_cbp_inter_indices),
                                        "macroblock code");
        // Bit 6 tells intra from inter and the low six bits are the block pattern. Code 69 is 64 +
        // 5: intra, with blocks 3 and 5 coded.
        intra = (code & 64) != 0;
        cbp = code & 63;
    } else {
        // A set bit stands for pattern 0. Its raw bits are zero, so the luminance blocks take
        // their predictions unchanged and may still be coded.
        const int code =
            bs.get1("macroblock pattern")
                ? 0
                : walkValueTable(bs, mp4_cbp_intra_indices, std::size(mp4_cbp_intra_indices),
                                 "macroblock pattern");
        const int raw = codedPattern(code);
        // The luminance bits are coded against a prediction from the left,
        // top-left and top blocks.
        for (int i = 0; i < 4; ++i) {
            const int bx = 2 * x + (i & 1), by = 2 * y + (i >> 1);
            const int a = pic.at(bx - 1, by), b = pic.at(bx - 1, by - 1), t = pic.at(bx, by - 1);
            const int pred = predictCoded(a, b, t);
            const int bit = ((raw >> (5 - i)) & 1) ^ pred;
            // Stored at once, since the later blocks of this macroblock and its neighbours predict
            // from it.
            pic.at(bx, by) = static_cast<uint8_t>(bit);
            cbp |= bit << (5 - i);
        }
        // The chrominance bits are not predicted and are taken as they stand.
        cbp |= code & 3;
    }
    ++c.macroblocks;
    if (intra) {
        ++c.intraMbs;
        bs.skip(1, "ac_pred");
    } else {
        ++c.interMbs;
        motionVector(bs, f, c);
    }
    for (int b = 0; b < 6; ++b) {
        const bool coded = (cbp >> (5 - b)) & 1;
        // The DC is read for uncoded intra blocks too, and each DC comes directly before its own
        // block's events.
        if (intra)
            intraDc(bs, f, b < 4, c);
        if (!coded)
            continue;
        ++c.codedBlocks;
        // Intra chrominance uses the inter tables, though it still starts at index 1.
        if (intra)
            blockEvents(bs, b < 4 ? intraTable(f.rl) : interTable(f.rlChroma), 1, c);
        else
            blockEvents(bs, interTable(f.rl), 0, c);
    }
}

void frame(BitSource &bs, Picture &pic, FrameReport &r)
{
    Frame f;
    const uint32_t type = bs.get(2, "picture type");
    if (type > 1)
        fail("picture type " + std::to_string(type + 1) + " is neither I nor P");
    f.type = type ? 'P' : 'I';
    r.type = f.type;
    f.quant = static_cast<int>(bs.get(5, "quantiser"));
    if (f.quant == 0)
        fail("quantiser 0");
    r.quant = f.quant;
    if (f.type == 'I') {
        const uint32_t slices = bs.get(5, "slice code");
        // The code is the slice count plus 0x16, and there can be no more slices than macroblock
        // rows: with 4 rows, 0x17 to 0x1A pass.
        if (slices < 0x17 || static_cast<int>(slices - 0x16) > pic.mbH)
            fail("slice code " + std::to_string(slices) + " is out of range");
        // Chrominance comes before luminance in the bits, so these two reads must keep their
        // order.
        f.rlChroma = decode012(bs, "chrominance run-level table");
        f.rl = decode012(bs, "luminance run-level table");
        f.dc = static_cast<int>(bs.get1("DC table"));
        std::fill(pic.coded.begin(), pic.coded.end(), 0);
    } else {
        f.useSkip = bs.get1("skip flag present") != 0;
        f.rl = decode012(bs, "run-level table");
        // P frames send a single index, which also serves the chrominance of their intra
        // macroblocks.
        f.rlChroma = f.rl;
        f.dc = static_cast<int>(bs.get1("DC table"));
        f.mv = static_cast<int>(bs.get1("motion vector table"));
    }
    for (int y = 0; y < pic.mbH; ++y) {
        for (int x = 0; x < pic.mbW; ++x) {
            try {
                macroblock(bs, f, pic, x, y, r.counts);
            } catch (const ParseError &e) {
                // Thrown again with the raster number added: in a picture 11 macroblocks wide, x 2
                // and y 1 is macroblock 13.
                fail("macroblock " + std::to_string(y * pic.mbW + x) + ": " + e.what());
            }
        }
    }
    // Set before the checks on the tail, so a frame with bad padding counts as parsed but does not
    // get exactEnd.
    r.parsed = true;
    // An I frame ends with the 17-bit extension header: frame rate, bit rate
    // and the rounding switch. Then zero bits up to the byte boundary.
    if (f.type == 'I' && bs.bitsLeft() >= 17) {
        bs.skip(5, "frame rate");
        bs.skip(11, "bit rate");
        bs.skip(1, "flip-flop rounding");
    }
    const int64_t left = bs.bitsLeft();
    if (left >= 8)
        fail(std::to_string(left) + " bits after the last macroblock");
    if (left > 0 && bs.show(static_cast<int>(left)) != 0)
        fail("padding after the last macroblock is not zero");
}

}  // namespace

struct MsMpeg4v3Parser::State {
    Picture pic;
};

MsMpeg4v3Parser::MsMpeg4v3Parser(int width, int height)
    : state_(std::make_unique<State>())
{
    Picture &pic = state_->pic;
    // Rounded up so that partial macroblocks count: a width of 176 gives 11, and 177 gives 12. For
    // 176x144 the flags take 23 * 19 = 437 entries, border included.
    pic.mbW = (width + 15) / 16;
    pic.mbH = (height + 15) / 16;
    pic.coded.assign(static_cast<std::size_t>(2 * pic.mbW + 1) * (2 * pic.mbH + 1), 0);
}
// Defined here, where State is complete, because deleting it needs the full type.
MsMpeg4v3Parser::~MsMpeg4v3Parser() = default;

void MsMpeg4v3Parser::parse(std::span<const uint8_t> data, int64_t bitBase, bool cut,
                            RingFeed &feed, StreamReport &report, [[maybe_unused]] SyntaxSink &sink)
{
    FrameReport r;
    r.index = static_cast<int>(report.frames.size());
    r.startBit = bitBase;
    r.bits = static_cast<int64_t>(data.size()) * 8;
    // Empty data is a dropped frame only if the file was not cut; otherwise it goes on to be
    // reported as an early end.
    if (data.empty() && !cut) {
        r.type = 'N';  // a dropped frame: the previous picture repeats
        r.parsed = r.exactEnd = true;
        report.frames.push_back(r);
        return;
    }
    BitSource bs(feed, data, bitBase);
    try {
        frame(bs, state_->pic, r);
        // A cut frame is an error even when all its macroblocks parsed, and exactEnd stays false.
        if (cut)
            fail("frame data ends early");
        r.exactEnd = true;
    } catch (const ParseError &e) {
        const std::string what =
            cut ? "the file ends inside this frame (" + std::string(e.what()) + ")"
                : frameError(bs, e);
        // The position is relative to the frame, so startBit is added; the minimum keeps it from
        // pointing past the frame's end.
        report.error(r.index, r.startBit + std::min(bs.pos(), bs.endBits()), what);
    }
    // Failed frames are stored too, with the counts reached so far, so the index of the next frame
    // stays in step.
    report.frames.push_back(r);
}

}  // namespace inspect
