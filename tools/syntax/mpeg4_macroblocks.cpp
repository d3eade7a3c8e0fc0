// SPDX-License-Identifier: BSD-2-Clause
// The MPEG-4 Visual macroblock layer parsed to the last bit: I-, P-, S(GMC)-
// and B-VOPs, plain or in data-partitioned video packets.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "syntax/coefficients.h"
#include "syntax/look_ahead.h"
#include "syntax/mpeg4_syntax.h"
#include "syntax/tool_tables.h"
#include "syntax/vlc.h"

namespace inspect::mpeg4 {

namespace {

// The parts of a macroblock's header and vectors from a look-ahead word,
// from its bit used on, consuming nothing. ok() says they were read whole
// from the word and met no fault: a reader of the parts reports those.
class LookAhead : public HeaderLookAhead {
public:
    using HeaderLookAhead::HeaderLookAhead;
    void fail(const char * /*what*/) { ok_ = false; }
};

// The same parts read one at a time, each checked against the data's end
// and traced.
class CheckedParts {
public:
    explicit CheckedParts(BitSource &bs)
        : bs_(bs)
    {
    }
    uint32_t field(int n, const char *what) { return bs_.get(n, what); }
    int code(const CodeTable &t) { return t.decode(bs_); }
    int cbpy(bool intra) { return decodeCbpy(bs_, intra); }
    int motionCode() { return decodeMotionCode(bs_); }
    [[noreturn]] void fail(const char *what) { inspect::fail(what); }
    static constexpr bool ok() { return true; }

private:
    BitSource &bs_;
};

// A look-ahead word of a macroblock's header and vectors.
using Window = LookAheadWindow;

template <class Parts>
MotionDelta motionVector(Parts &p, int fcode)
{
    MotionDelta d;
    for (int axis = 0; axis < 2; ++axis) {
        d.code[axis] = p.motionCode();
        if (d.code[axis] != 0 && fcode > 1)
            d.residual[axis] = static_cast<int>(p.field(fcode - 1, "motion_residual"));
    }
    return d;
}

MotionDelta motionVector(BitSource &bs, int fcode)
{
    CheckedParts parts(bs);
    return motionVector(parts, fcode);
}

// dct_dc_differential of size bits, v: a leading 0 bit marks a negative
// difference, coded as its one's complement.
int dcDifferential(int v, int size)
{
    if (size == 0)
        return 0;
    return (v >> (size - 1)) ? v : v - (1 << size) + 1;
}

// The DC size table of block (0 to 3 luma, 4 and 5 chroma).
const CodeTable &dcSizes(int block) { return block < 4 ? dcSizeLumaTable() : dcSizeChromaTable(); }

// An intra DC from look, its first bits: the size code, the difference and
// the marker after a large one (25 bits at most). False where they take
// more than room bits or the code or marker is faulty (the element by
// element read reports those); else dc and the bits they take.
[[gnu::always_inline]] inline bool dcFromWord(uint32_t look, int room, const CodeTable &sizes,
                                              int &dc, int &bits)
{
    const CodeTable::Match c = sizes.match(look);
    const int size = c.value;
    const uint32_t rest = look << c.len;  // c.len: 12 bits at most
    bits = c.len + size + (size > 8 ? 1 : 0);
    if (c.len == 0 || bits > room || (size > 8 && (rest << size) >> 31 == 0))
        return false;
    dc = dcDifferential(size > 0 ? static_cast<int>(rest >> (32 - size)) : 0, size);
    return true;
}

int intraDc(BitSource &bs, int block)
{
    const CodeTable &sizes = dcSizes(block);
    // Untraced and 32 bits or more inside the data, from one peek and one
    // flush.
    if (!bs.tracing() && bs.bitsLeft() >= 32) {
        int dc = 0, bits = 0;
        if (dcFromWord(bs.show(32), 32, sizes, dc, bits)) {
            bs.flush(bits);
            return dc;
        }
    }
    const int size = sizes.decode(bs);
    const int diff =
        size > 0 ? dcDifferential(static_cast<int>(bs.get(size, "dct_dc_differential")), size) : 0;
    if (size > 8)
        bs.marker("marker_bit");
    return diff;
}

// The DCs of m's blocks from to to - 1, which code no AC events: untraced
// and 32 bits or more inside the data, as many as a peek holds whole,
// consumed by one flush; where a peek holds none, one by one (intraDc).
void dcRun(BitSource &bs, Macroblock &m, int from, int to)
{
    for (int b = from; b < to;) {
        int used = 0;
        if (!bs.tracing() && bs.bitsLeft() >= 32) {
            const uint32_t look = bs.show(32);
            int dc = 0, bits = 0;
            while (b < to && used < 32 &&
                   dcFromWord(look << used, 32 - used, dcSizes(b), dc, bits)) {
                m.dcDiff[b++] = dc;
                used += bits;
            }
        }
        if (used > 0) {
            bs.flush(used);
        } else {
            m.dcDiff[b] = intraDc(bs, b);
            ++b;
        }
    }
}

// The blocks of an intra macroblock; withDc reads each DC before its AC
// events (the DC of data-partitioned packets comes earlier).
void intraBlocks(BitSource &bs, Macroblock &m, bool withDc)
{
    for (int b = 0; b < 6; ++b) {
        if (m.dcVlc && withDc) {
            // Blocks without AC events: their DCs in a row.
            int end = b;
            while (end < 6 && !(m.cbp & (32 >> end)))
                ++end;
            if (end > b) {
                dcRun(bs, m, b, end);
                b = end - 1;
                continue;
            }
            m.dcDiff[b] = intraDc(bs, b);
        }
        if (m.cbp & (32 >> b))
            m.events[b] =
                static_cast<uint8_t>(decodeBlockEvents(bs, BlockCoding::Mpeg4Intra, m.dcVlc ? 1 : 0,
                                                       false, m.escapes, m.levels[b], m.coded[b]));
    }
}

void interBlocks(BitSource &bs, Macroblock &m)
{
    for (int b = 0; b < 6; ++b) {
        if (m.cbp & (32 >> b))
            m.events[b] = static_cast<uint8_t>(decodeBlockEvents(
                bs, BlockCoding::Mpeg4Inter, 0, false, m.escapes, m.levels[b], m.coded[b]));
    }
}

// The motion part of an inter macroblock of a P- or S-VOP: none with
// global motion (mcsel), else one or four vector differences, or two with
// field prediction.
void interMotion(BitSource &bs, const Vop &vop, Macroblock &m)
{
    if (m.mcsel)
        return;
    m.vectors = m.type == kInter4V ? 4 : m.fieldPrediction ? 2 : 1;
    for (int i = 0; i < m.vectors; ++i)
        m.mvd[i] = motionVector(bs, vop.fcode);
}

bool isIntra(int type) { return type == kIntra || type == kIntraQ; }

// The reference field of each field of direction dir (0 forward, 1 backward).
template <class Parts, class Record>
void fieldReferences(Parts &p, int dir, Record &m)
{
    m.fieldRef[dir][0] = static_cast<uint8_t>(
        p.field(1, dir ? "backward_top_field_reference" : "forward_top_field_reference"));
    m.fieldRef[dir][1] = static_cast<uint8_t>(
        p.field(1, dir ? "backward_bottom_field_reference" : "forward_bottom_field_reference"));
}

// The interlaced information of a P- or S-VOP macroblock: the DCT type of
// an intra or coded one; field prediction for one vector without global
// motion.
template <class Parts, class Record>
void interlacedInformation(Parts &p, Record &m)
{
    const bool intra = isIntra(m.type);
    if (intra || m.cbp != 0)
        m.fieldDct = p.field(1, "dct_type") != 0;
    if (!intra && !m.mcsel && (m.type == kInter || m.type == kInterQ)) {
        m.fieldPrediction = p.field(1, "field_prediction") != 0;
        if (m.fieldPrediction)
            fieldReferences(p, 0, m);
    }
}

template <class Parts, class Record>
int changeQuant(Parts &p, const Vol &vol, Record &m, int &qp)
{
    m.dquant = mp4_DQtab[p.field(2, "dquant")];
    qp = std::clamp(qp + m.dquant, 1, (1 << vol.quantPrecision) - 1);
    return qp;
}

int changeQuant(BitSource &bs, const Vol &vol, Macroblock &m, int &qp)
{
    CheckedParts parts(bs);
    return changeQuant(parts, vol, m, qp);
}

// What the header of an I-, P- or S-VOP macroblock sets, as Macroblock
// names it, and the quantiser after it: a look-ahead's attempt changes a
// copy, which a failed one leaves behind.
struct Header {
    explicit Header(int quant)
        : qp(quant)
        , mbQp(quant)
    {
    }
    bool notCoded = false, mcsel = false, acPred = false, dcVlc = false;
    bool fieldDct = false, fieldPrediction = false;
    int type = 0, cbp = 0, dquant = 0;
    int qp;                       // the running quantiser
    int mbQp;                     // the macroblock's
    uint8_t fieldRef[2][2] = {};  // forward only

    void put(Macroblock &m) const
    {
        m.notCoded = notCoded;
        m.mcsel = mcsel;
        m.acPred = acPred;
        m.dcVlc = dcVlc;
        m.fieldDct = fieldDct;
        m.fieldPrediction = fieldPrediction;
        m.type = type;
        m.cbp = cbp;
        m.dquant = dquant;
        m.qp = mbQp;
        m.fieldRef[0][0] = fieldRef[0][0];
        m.fieldRef[0][1] = fieldRef[0][1];
    }
};

// The header through p, after the first not_coded bit (a 0) of a P- or
// S-VOP, up to the motion vectors. A LookAhead stops at its first fault.
template <class Parts>
void macroblockHeader(Parts &p, const Vol &vol, const Vop &vop, const CodeTable &mcbpcTable,
                      Header &h)
{
    const bool gmc = vop.type == 'S' && vol.spriteEnable == kSpriteGmc;
    int mcbpc = p.code(mcbpcTable);
    // Stuffing codes may repeat; each costs at least 9 bits, and the data's
    // end ends the loop.
    while (p.ok() && mcbpc == kMcbpcStuffing) {
        if (vop.type != 'I' && p.field(1, "not_coded")) {
            h.notCoded = true;
            h.mcsel = gmc;
            return;
        }
        mcbpc = p.code(mcbpcTable);
    }
    if (!p.ok())
        return;
    h.type = mcbpc / 4;
    const int cbpc = mcbpc % 4;
    if (h.type == kInter4VQ)
        return p.fail("MCBPC of INTER4V+Q, which MPEG-4 Visual does not have");
    const bool intra = isIntra(h.type);
    if (gmc && (h.type == kInter || h.type == kInterQ))
        h.mcsel = p.field(1, "mcsel") != 0;
    if (intra)
        h.acPred = p.field(1, "ac_pred_flag") != 0;
    h.cbp = (p.cbpy(intra) << 2) | cbpc;
    // The DC-VLC switch looks at the quantiser before this macroblock's change.
    h.dcVlc = intra && Mp4GetUseIntraDcVlc(h.qp, static_cast<uint32_t>(vop.intraDcThr));
    if (h.type == kInterQ || h.type == kIntraQ)
        changeQuant(p, vol, h, h.qp);
    h.mbQp = h.qp;
    if (vol.interlaced)
        interlacedInformation(p, h);
}

// A macroblock past its first not_coded bit (a 0). Untraced, the header and
// the vectors are read from a look-ahead word (readParts). Returns whether
// the macroblock was skipped without global motion (stuffing may come
// before the not_coded bit that skips it).
// w: the look-ahead from the macroblock's first bit, the not_coded bit read
// from it where the VOP has one.
[[gnu::noinline]] bool codedMacroblock(BitSource &bs, const Vol &vol, const Vop &vop, int &qp,
                                       Macroblock &m, Window w)
{
    const CodeTable &mcbpcTable = vop.type == 'I' ? mcbpcIntraTable() : mcbpcInterTable();
    Header h(qp);
    readParts<LookAhead, CheckedParts>(
        bs, w, [&](auto &p) { macroblockHeader(p, vol, vop, mcbpcTable, h); },
        [&] { h = Header(qp); });
    h.put(m);
    qp = h.qp;
    if (m.notCoded) {
        bs.flush(w.used);
        return !m.mcsel;
    }
    const bool intra = isIntra(m.type);
    if (!intra && !m.mcsel) {
        m.vectors = m.type == kInter4V ? 4 : m.fieldPrediction ? 2 : 1;
        for (int i = 0; i < m.vectors; ++i)
            readParts<LookAhead, CheckedParts>(
                bs, w, [&](auto &p) { m.mvd[i] = motionVector(p, vop.fcode); }, [] {});
    }
    bs.flush(w.used);
    if (intra)
        intraBlocks(bs, m, true);
    else
        interBlocks(bs, m);
    return false;
}

// Returns whether the macroblock was skipped without global motion: a
// B-VOP codes nothing for the macroblock at the same place.
// word: the next 32 bits, peeked.
bool macroblock(BitSource &bs, const Vol &vol, const Vop &vop, int &qp, Macroblock &m,
                uint32_t word)
{
    // Untraced and inside the data, the macroblock's first look-ahead is
    // word, the not_coded bit its first.
    const bool fromWord = !bs.tracing() && bs.bitsLeft() > 0;
    if (vop.type != 'I') {
        // Most macroblocks of many P-VOPs are skipped: their one bit is
        // consumed alone. A coded one's is consumed with its header.
        const bool notCoded =
            fromWord ? (word >> 31 && bs.consume(1, "not_coded", 1)) : bs.get1("not_coded");
        if (notCoded) {
            m.notCoded = true;
            m.mcsel = vop.type == 'S' && vol.spriteEnable == kSpriteGmc;
            m.qp = qp;
            return !m.mcsel;
        }
    }
    if (!fromWord)
        return codedMacroblock(bs, vol, vop, qp, m, freshWindow(bs));
    return codedMacroblock(bs, vol, vop, qp, m,
                           {word, vop.type != 'I' ? 1 : 0, lookAheadRoom(bs, false)});
}

// Whether a resync marker may begin at the next byte boundary, from word,
// the next 32 bits: after the 1 to 8 bits of stuffing up to the boundary
// the marker's first 16 bits are zeros. Rules out most positions before
// atResyncMarker's exact test.
bool mayResync(const BitSource &bs, uint32_t word)
{
    const int stuffing = 8 - static_cast<int>(bs.pos() % 8);
    return (word << stuffing) >> 16 == 0;
}

// What the header of a B-VOP macroblock sets past its first modb bit, as
// Macroblock names it, and the quantiser after it.
struct BHeader {
    explicit BHeader(int quant)
        : qp(quant)
    {
    }
    int type = kBDirect, cbp = 0, dquant = 0;
    int qp;
    bool fieldDct = false, fieldPrediction = false;
    uint8_t fieldRef[2][2] = {};

    void put(Macroblock &m) const
    {
        m.bType = static_cast<BType>(type);
        m.cbp = cbp;
        m.dquant = dquant;
        m.qp = qp;
        m.fieldDct = fieldDct;
        m.fieldPrediction = fieldPrediction;
        std::memcpy(m.fieldRef, fieldRef, sizeof fieldRef);
    }
};

// The header of a B-VOP macroblock through p, after a first modb bit of 0,
// up to the motion vectors. A LookAhead stops at its first fault.
template <class Parts>
void bHeader(Parts &p, const Vol &vol, int maxQuant, BHeader &h)
{
    const bool noCbpb = p.field(1, "modb") != 0;
    h.type = p.code(bMbTypeTable());
    if (!p.ok())
        return;
    h.cbp = noCbpb ? 0 : static_cast<int>(p.field(6, "cbpb"));
    if (h.type != kBDirect && h.cbp != 0 && p.field(1, "dbquant")) {
        h.dquant = p.field(1, "dbquant") ? 2 : -2;
        h.qp = std::clamp(h.qp + h.dquant, 1, maxQuant);
    }
    const bool forward = h.type == kBForward || h.type == kBInterpolate;
    const bool backward = h.type == kBBackward || h.type == kBInterpolate;
    if (vol.interlaced) {
        if (h.cbp != 0)
            h.fieldDct = p.field(1, "dct_type") != 0;
        if (h.type != kBDirect) {
            h.fieldPrediction = p.field(1, "field_prediction") != 0;
            if (h.fieldPrediction && forward)
                fieldReferences(p, 0, h);
            if (h.fieldPrediction && backward)
                fieldReferences(p, 1, h);
        }
    }
}

// A B-VOP macroblock past its first modb bit (a 0). Untraced, the header
// and the vectors are read from a look-ahead word (readParts).
[[gnu::noinline]] void codedBMacroblock(BitSource &bs, const Vol &vol, const Vop &vop, int &qp,
                                        int maxQuant, Macroblock &m)
{
    Window w = freshWindow(bs);
    BHeader h(qp);
    readParts<LookAhead, CheckedParts>(
        bs, w, [&](auto &p) { bHeader(p, vol, maxQuant, h); }, [&] { h = BHeader(qp); });
    h.put(m);
    qp = h.qp;
    // The vectors' f_codes in order: the delta of direct mode, else the
    // forward ones, then the backward ones.
    int fcodes[4];
    const int perDirection = m.fieldPrediction ? 2 : 1;
    if (h.type == kBDirect) {
        fcodes[m.vectors++] = 1;
    } else {
        for (int i = 0; (h.type == kBForward || h.type == kBInterpolate) && i < perDirection; ++i)
            fcodes[m.vectors++] = vop.fcode;
        for (int i = 0; (h.type == kBBackward || h.type == kBInterpolate) && i < perDirection; ++i)
            fcodes[m.vectors++] = vop.bcode;
    }
    for (int i = 0; i < m.vectors; ++i)
        readParts<LookAhead, CheckedParts>(
            bs, w, [&](auto &p) { m.mvd[i] = motionVector(p, fcodes[i]); }, [] {});
    bs.flush(w.used);
    interBlocks(bs, m);
}

// A B-VOP macroblock; colocatedSkipped: the macroblock at the same place in
// the last I- or P-VOP was skipped, and this one codes nothing.
void bMacroblock(BitSource &bs, const Vol &vol, const Vop &vop, bool colocatedSkipped, int &qp,
                 int maxQuant, Macroblock &m)
{
    m.qp = qp;
    if (colocatedSkipped) {
        m.notCoded = true;
        return;
    }
    if (bs.get1("modb")) {
        m.modbDirect = true;  // direct, no vector difference, no blocks
        return;
    }
    codedBMacroblock(bs, vol, vop, qp, maxQuant, m);
}

// Readies m, which held a macroblock, for the next one as a new Macroblock
// would be. Only the blocks of its coded block pattern were given levels,
// so only those are cleared: clearing all six for every macroblock cost
// more than the parsing of many.
void reuse(Macroblock &m)
{
    for (int b = 0; b < 6; ++b) {
        if (m.cbp & (32 >> b))
            clearLevels(m.levels[b]);
    }
    // A copy of a fresh record, which compilers make a few vector stores:
    // assigning MacroblockFields{} became a `rep stos`, slow to start.
    static const MacroblockFields kFresh{};
    static_assert(std::is_trivially_copyable_v<MacroblockFields>);
    std::memcpy(static_cast<MacroblockFields *>(&m), &kFresh, sizeof kFresh);
}

// Untraced, the run of macroblocks that word's leading 1s skip, from mb on
// (at most count of them), each given to sink: their not_coded bits are
// consumed by one flush. None but the first can begin with a resync
// marker, whose stuffing begins with a 0: the caller has tested the first.
// Returns the run's length; 0 when traced, which reads them one by one.
// m: a fresh record, left so.
int skippedRun(BitSource &bs, const Vol &vol, const Vop &vop, int mb, int count, int qp,
               uint32_t word, std::vector<uint8_t> &skipped, Macroblock &m, Fanout &sink)
{
    {
        MacroblockLayer layer(bs);
        if (bs.tracing())
            return 0;
    }
    const int run =
        static_cast<int>(std::min<int64_t>({std::countl_one(word), count, bs.bitsLeft()}));
    if (run <= 0)
        return 0;
    bs.flush(run);
    m.notCoded = true;
    m.mcsel = vop.type == 'S' && vol.spriteEnable == kSpriteGmc;
    m.qp = qp;
    for (int i = 0; i < run; ++i) {
        m.index = mb + i;
        skipped[static_cast<std::size_t>(mb + i)] = !m.mcsel;
        sink.macroblock(m);
    }
    reuse(m);
    return run;
}

constexpr uint32_t kDcMarker = 0x6B001;      // 19 bits, after the DC partition of an I-VOP
constexpr uint32_t kMotionMarker = 0x1F001;  // 17 bits, after the motion partition of a P/S-VOP

// Whether the VOP's data ends here: valid stuffing, then a start code or
// the data's end.
bool endsHere(BitSource &bs)
{
    int32_t stuffing = 0;
    const uint32_t next = Mp4NextbitsBytealigned(bs.peekReader(), 24, 1, &stuffing);
    if (stuffing == 0 || !Mp4CheckStuffingcode(bs.peekReader(), stuffing))
        return false;
    const int64_t end = bs.pos() + stuffing;
    return end == bs.endBits() || (end < bs.endBits() && next == 1);
}

// A fault after a data-partitioned packet's marker: its first count
// macroblocks were given with their texture lost.
struct TextureFault : ParseError {
    TextureFault(const ParseError &e, int n)
        : ParseError(e)
        , count(n)
    {
    }
    int count;
};

// One video packet in data-partitioned form: the macroblock types with the
// DC values (I) or the motion vectors (P, S), a marker, the coded block
// patterns and quantiser changes, then the blocks. Returns the number of
// macroblocks that the packet holds. salvage: a fault past the marker gives
// the macroblocks with textureLost and throws a TextureFault.
int partitionedPacket(BitSource &bs, const Vol &vol, const Vop &vop, int firstMb, int &qp,
                      std::vector<uint8_t> &skippedMap, Fanout &sink, bool salvage)
{
    const bool iVop = vop.type == 'I';
    const bool gmc = vop.type == 'S' && vol.spriteEnable == kSpriteGmc;
    const uint32_t marker = iVop ? kDcMarker : kMotionMarker;
    const int markerBits = iVop ? 19 : 17;
    const int mbCount = vol.mbW * vol.mbH;
    std::vector<Macroblock> mbs;
    MacroblockLayer layer(bs);
    while (bs.show(markerBits) != marker) {
        if (firstMb + static_cast<int>(mbs.size()) >= mbCount)
            fail(iVop ? "no dc_marker after the picture's last macroblock"
                      : "no motion_marker after the picture's last macroblock");
        Macroblock &m = mbs.emplace_back();
        m.index = firstMb + static_cast<int>(mbs.size()) - 1;
        int mcbpc = kMcbpcStuffing;
        while (mcbpc == kMcbpcStuffing) {
            if (!iVop && bs.get1("not_coded")) {
                m.notCoded = true;
                break;
            }
            mcbpc = (iVop ? mcbpcIntraTable() : mcbpcInterTable()).decode(bs);
        }
        if (m.notCoded) {
            m.mcsel = gmc;
            skippedMap[static_cast<std::size_t>(m.index)] = !gmc;
            continue;
        }
        m.type = mcbpc / 4;
        m.cbp = mcbpc % 4;
        if (m.type == kInter4VQ)
            fail("MCBPC of INTER4V+Q, which MPEG-4 Visual does not have");
        const bool intra = isIntra(m.type);
        if (iVop) {
            m.dcVlc = Mp4GetUseIntraDcVlc(qp, static_cast<uint32_t>(vop.intraDcThr)) != 0;
            if (m.type == kIntraQ)
                changeQuant(bs, vol, m, qp);
            m.qp = qp;
            if (m.dcVlc) {
                for (int b = 0; b < 6; ++b)
                    m.dcDiff[b] = intraDc(bs, b);
            }
        } else if (!intra) {
            m.mcsel = gmc && (m.type == kInter || m.type == kInterQ) && bs.get1("mcsel");
            interMotion(bs, vop, m);
        }
    }
    bs.skip(markerBits, iVop ? "dc_marker" : "motion_marker");
    const int packetQp = qp;
    try {
        for (Macroblock &m : mbs) {
            if (m.notCoded) {
                m.qp = qp;
                continue;
            }
            const bool intra = isIntra(m.type);
            if (intra)
                m.acPred = bs.get1("ac_pred_flag") != 0;
            m.cbp |= decodeCbpy(bs, intra) << 2;
            if (iVop)
                continue;
            m.dcVlc = intra && Mp4GetUseIntraDcVlc(qp, static_cast<uint32_t>(vop.intraDcThr));
            if (m.type == kInterQ || m.type == kIntraQ)
                changeQuant(bs, vol, m, qp);
            m.qp = qp;
            if (m.dcVlc) {
                for (int b = 0; b < 6; ++b)
                    m.dcDiff[b] = intraDc(bs, b);
            }
        }
        for (Macroblock &m : mbs) {
            if (m.notCoded)
                continue;
            if (isIntra(m.type))
                intraBlocks(bs, m, false);
            else
                interBlocks(bs, m);
        }
        // Texture that parses but stops short of the next packet or the
        // VOP's end was damaged all the same.
        if (salvage && !atResyncMarker(bs, vop) && !endsHere(bs))
            fail("video packet goes on past its last macroblock");
    } catch (const ParseError &e) {
        if (!salvage)
            throw;
        for (Macroblock &m : mbs) {
            m.textureLost = !m.notCoded;
            if (!iVop && m.textureLost)
                m.qp = packetQp;
            sink.macroblock(m);
        }
        throw TextureFault(e, static_cast<int>(mbs.size()));
    }
    for (const Macroblock &m : mbs)
        sink.macroblock(m);
    return static_cast<int>(mbs.size());
}

// A VOP's parse once it resynchronises: which packet is under way, and
// where the parse goes on after a fault. Idle without a report.
class Recovery {
public:
    Recovery(BitSource &bs, const Vol &vol, Vop &vop, Fanout &sink, FaultReport *report)
        : bs_(bs)
        , vol_(vol)
        , vop_(vop)
        , sink_(sink)
        , report_(report)
        , mbCount_(vol.mbW * vol.mbH)
    {
    }
    bool on() const { return report_ != nullptr; }
    bool resynced() const { return resynced_; }
    int packetStart() const { return packetStart_; }

    // The first macroblock that a fault at macroblock mb leaves in doubt:
    // its packet's first, or without resync markers a band of two rows
    // before it (a damaged code seldom fails where it lies).
    int suspectFrom(int mb) const
    {
        if (!vol_.resyncDisable)
            return packetStart_;
        return std::max(packetStart_, mb - 2 * vol_.mbW);
    }

    // After fault e (none: reported already), macroblocks from `from` on are
    // lost up to the next video packet whose header reads: returns its
    // first macroblock, or the VOP's count when there is none.
    int resume(const ParseError *e, int from, int &qp)
    {
        if (e)
            report_->fault(*e);
        resynced_ = true;
        while (!vol_.resyncDisable && seekResyncMarker(bs_, vop_)) {
            try {
                const int n =
                    packetFields(bs_, vol_, vop_, packetStart_ + 1, mbCount_ - 1, qp, sink_);
                lose(from, n);
                packetStart_ = n;
                return n;
            } catch (const ParseError &) {
                // A damaged header: the next marker.
            }
        }
        lose(from, mbCount_);
        return mbCount_;
    }

    // A packet header at the resync marker before macroblock mb, which the
    // packet from lastMb's run of macroblocks that code nothing may follow.
    // Resynchronising, a header that starts elsewhere past the current
    // packet's start is a fault, the macroblocks in doubt are lost, and the
    // parse goes on there; one that does not read is a fault as any other. Returns
    // the packet's first macroblock.
    int header(int mb, int lastMb, int &qp)
    {
        if (!on())
            return videoPacketHeader(bs_, vol_, vop_, mb, lastMb, qp, sink_);
        int n = 0;
        try {
            n = videoPacketHeader(bs_, vol_, vop_, packetStart_ + 1, mbCount_ - 1, qp, sink_);
        } catch (const ParseError &e) {
            return resume(&e, packetStart_, qp);
        }
        if (n < mb || n > lastMb) {
            report_->fault(ParseError("video packet starts at macroblock " + std::to_string(n) +
                                      ", expected " + std::to_string(mb)));
            resynced_ = true;
            // A packet that ends at a marker past its start lost the ones
            // between (a dropped packet); one that ran past where the next
            // starts was damaged.
            if (n > mb)
                lose(mb, n);
            else
                lose(packetStart_, mb);
        }
        packetStart_ = n;
        return n;
    }

    // Before the VOP's end: a last packet that stops short of the data's
    // end is lost (the fault itself is the frame's end's to report).
    void end()
    {
        if (on() && !resynced_ && !endsHere(bs_))
            lose(packetStart_, mbCount_);
    }

private:
    void lose(int from, int to)
    {
        if (to > from)
            sink_.lost(from, to - from);
    }

    BitSource &bs_;
    const Vol &vol_;
    Vop &vop_;
    Fanout &sink_;
    FaultReport *report_;
    int mbCount_;
    int packetStart_ = 0;
    bool resynced_ = false;
};

ParseError inMacroblock(int mb, const ParseError &e)
{
    return ParseError("macroblock " + std::to_string(mb) + ": " + e.what());
}

}  // namespace

bool vopMacroblocks(BitSource &bs, const Vol &vol, Vop &vop, std::vector<uint8_t> &skipped,
                    FrameRecord &f, Fanout &sink, FaultReport *report)
{
    int qp = vop.quant;
    const int mbCount = vol.mbW * vol.mbH;
    const int maxQuant = (1 << vol.quantPrecision) - 1;
    Recovery r(bs, vol, vop, sink, report);
    if (vop.type == 'B') {
        if (skipped.size() != static_cast<std::size_t>(mbCount))
            fail("B-VOP without a preceding I- or P-VOP");
        Macroblock m;
        for (int mb = 0; mb < mbCount;) {
            if (mb > 0 && !vol.resyncDisable && atResyncMarker(bs, vop)) {
                // A macroblock whose co-located one was skipped carries no
                // bits, so a packet may start past a run of them.
                int lastMb = mb;
                while (lastMb + 1 < mbCount && skipped[lastMb])
                    ++lastMb;
                const int first = r.header(mb, lastMb, qp);
                if (first < mb || first > lastMb) {
                    mb = first;
                    if (mb >= mbCount)
                        break;
                }
                for (; mb < first; ++mb) {
                    m.index = mb;
                    bMacroblock(bs, vol, vop, true, qp, maxQuant, m);
                    sink.macroblock(m);
                    reuse(m);
                }
            }
            m.index = mb;
            try {
                MacroblockLayer layer(bs);
                bMacroblock(bs, vol, vop, skipped[mb] != 0, qp, maxQuant, m);
            } catch (const ParseError &e) {
                if (!r.on())
                    fail(inMacroblock(mb, e).what());
                reuse(m);
                const ParseError fault = inMacroblock(mb, e);
                mb = r.resume(&fault, r.suspectFrom(mb), qp);
                continue;
            }
            sink.macroblock(m);
            reuse(m);
            ++mb;
        }
        r.end();
        f.parsed = true;
        sink.vopEnd();
        return !r.resynced();
    }
    skipped.assign(mbCount, 0);
    if (vol.dataPartitioned) {
        // Every packet holds at least one macroblock.
        for (int mb = 0; mb < mbCount;) {
            if (mb > 0) {
                if (!atResyncMarker(bs, vop)) {
                    const ParseError e("video packet ends at macroblock " + std::to_string(mb) +
                                       " without a resync marker");
                    if (!r.on())
                        throw e;
                    // A packet that reads up to the VOP's end is whole: the
                    // packets after it are lost, not it.
                    mb = r.resume(&e, endsHere(bs) ? mb : r.packetStart(), qp);
                    continue;
                }
                mb = r.header(mb, mb, qp);
                if (mb >= mbCount)
                    break;
            }
            try {
                const int n = partitionedPacket(bs, vol, vop, mb, qp, skipped, sink, r.on());
                if (n == 0)
                    fail("empty video packet");
                mb += n;
            } catch (const TextureFault &e) {
                const ParseError fault("video packet at macroblock " + std::to_string(mb) + ": " +
                                       e.what());
                report->fault(fault);
                mb = r.resume(nullptr, mb + e.count, qp);
            } catch (const ParseError &e) {
                const ParseError fault("video packet at macroblock " + std::to_string(mb) + ": " +
                                       e.what());
                if (!r.on())
                    throw fault;
                mb = r.resume(&fault, r.packetStart(), qp);
            }
        }
        r.end();
        f.parsed = true;
        sink.vopEnd();
        return !r.resynced();
    }
    Macroblock m;
    for (int mb = 0; mb < mbCount;) {
        // One peek for the resync test and the macroblock's first bits.
        uint32_t word = bs.show(32);
        if (mb > 0 && !vol.resyncDisable && mayResync(bs, word) && atResyncMarker(bs, vop)) {
            mb = r.header(mb, mb, qp);
            if (mb >= mbCount)
                break;
            word = bs.show(32);
        }
        if (vop.type != 'I' && word >> 31) {
            const int run = skippedRun(bs, vol, vop, mb, mbCount - mb, qp, word, skipped, m, sink);
            if (run > 0) {
                mb += run;
                continue;
            }
        }
        m.index = mb;
        try {
            MacroblockLayer layer(bs);
            skipped[mb] = macroblock(bs, vol, vop, qp, m, word);
        } catch (const ParseError &e) {
            if (!r.on())
                fail(inMacroblock(mb, e).what());
            reuse(m);
            const ParseError fault = inMacroblock(mb, e);
            mb = r.resume(&fault, r.suspectFrom(mb), qp);
            continue;
        }
        sink.macroblock(m);
        reuse(m);
        ++mb;
    }
    r.end();
    f.parsed = true;
    sink.vopEnd();
    return !r.resynced();
}
}  // namespace inspect::mpeg4
