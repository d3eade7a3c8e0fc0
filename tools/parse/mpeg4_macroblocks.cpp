// The MPEG-4 Visual macroblock layer parsed to the last bit: I-, P-, S(GMC)-
// and B-VOPs, plain or in data-partitioned video packets.
#include <algorithm>
#include <string>
#include <vector>

#include "coefficients.h"
#include "mpeg4_syntax.h"
#include "tool_tables.h"
#include "vlc.h"

namespace inspect::mpeg4 {

namespace {

void motionVector(BitSource &bs, int fcode, Counts &c)
{
    for (int axis = 0; axis < 2; ++axis) {
        const int code = decodeMotionCode(bs);
        if (code != 0 && fcode > 1)
            bs.skip(fcode - 1, "motion_residual");
    }
    ++c.motionVectors;
}

void intraDc(BitSource &bs, int block, Counts &c)
{
    const int size = (block < 4 ? dcSizeLumaTable() : dcSizeChromaTable()).decode(bs);
    if (size > 0)
        bs.skip(size, "dct_dc_differential");
    if (size > 8)
        bs.marker("after dct_dc_differential");
    ++c.intraDc;
}

// The blocks of an intra macroblock; withDc reads each DC before its AC
// events (the DC of data-partitioned packets comes earlier).
void intraBlocks(BitSource &bs, int cbp, bool dcVlc, bool withDc, Counts &c)
{
    for (int b = 0; b < 6; ++b) {
        if (dcVlc && withDc)
            intraDc(bs, b, c);
        if (cbp & (32 >> b)) {
            ++c.codedBlocks;
            decodeBlockEvents(bs, BlockCoding::Mpeg4Intra, dcVlc ? 1 : 0, false, c);
        }
    }
}

void interBlocks(BitSource &bs, int cbp, Counts &c)
{
    for (int b = 0; b < 6; ++b) {
        if (cbp & (32 >> b)) {
            ++c.codedBlocks;
            decodeBlockEvents(bs, BlockCoding::Mpeg4Inter, 0, false, c);
        }
    }
}

// Returns whether the macroblock was skipped without global motion: a
// B-VOP codes nothing for the macroblock at the same place.
bool macroblock(BitSource &bs, const Vol &vol, const Vop &vop, int &qp, Counts &c)
{
    const bool gmc = vop.type == 'S' && vol.spriteEnable == kSpriteGmc;
    int mcbpc = kMcbpcStuffing;
    // Stuffing codes may repeat; each costs at least 9 bits, and the data's
    // end ends the loop.
    while (mcbpc == kMcbpcStuffing) {
        if (vop.type != 'I' && bs.get1("not_coded")) {
            ++c.macroblocks;
            ++(gmc ? c.gmcMbs : c.skippedMbs);
            return !gmc;
        }
        mcbpc = (vop.type == 'I' ? mcbpcIntraTable() : mcbpcInterTable()).decode(bs);
    }
    ++c.macroblocks;
    const int type = mcbpc / 4;
    const int cbpc = mcbpc % 4;
    if (type == kInter4VQ)
        fail("MCBPC of INTER4V+Q, which MPEG-4 Visual does not have");
    const bool intra = type == kIntra || type == kIntraQ;
    bool mcsel = false;
    if (gmc && (type == kInter || type == kInterQ))
        mcsel = bs.get1("mcsel") != 0;
    if (intra)
        bs.skip(1, "ac_pred_flag");
    const int cbp = (decodeCbpy(bs, intra) << 2) | cbpc;
    // The DC-VLC switch looks at the quantiser before this macroblock's change.
    const bool dcVlc = intra && Mp4GetUseIntraDcVlc(qp, static_cast<uint32_t>(vop.intraDcThr));
    if (type == kInterQ || type == kIntraQ) {
        qp += mp4_DQtab[bs.get(2, "dquant")];
        qp = std::clamp(qp, 1, (1 << vol.quantPrecision) - 1);
        ++c.quantChanges;
    }
    if (intra) {
        ++c.intraMbs;
        intraBlocks(bs, cbp, dcVlc, true, c);
        return false;
    }
    if (mcsel) {
        ++c.gmcMbs;
    } else {
        const int vectors = type == kInter4V ? 4 : 1;
        ++(vectors == 4 ? c.inter4vMbs : c.interMbs);
        for (int i = 0; i < vectors; ++i)
            motionVector(bs, vop.fcode, c);
    }
    interBlocks(bs, cbp, c);
    return false;
}

// A B-VOP macroblock; colocatedSkipped: the macroblock at the same place in
// the last I- or P-VOP was skipped, and this one codes nothing.
void bMacroblock(BitSource &bs, const Vop &vop, bool colocatedSkipped, int &qp, int maxQuant,
                 Counts &c)
{
    ++c.macroblocks;
    if (colocatedSkipped) {
        ++c.skippedMbs;
        return;
    }
    if (bs.get1("modb")) {
        ++c.directMbs;  // direct, no vector difference, no blocks
        return;
    }
    const bool noCbpb = bs.get1("modb") != 0;
    const int type = bMbTypeTable().decode(bs);
    const int cbp = noCbpb ? 0 : static_cast<int>(bs.get(6, "cbpb"));
    if (type != kBDirect && cbp != 0 && bs.get1("dbquant")) {
        qp = std::clamp(qp + (bs.get1("dbquant") ? 2 : -2), 1, maxQuant);
        ++c.quantChanges;
    }
    if (type == kBDirect) {
        ++c.directMbs;
        motionVector(bs, 1, c);  // the delta of direct mode
    } else {
        ++c.interMbs;
        if (type == kBForward || type == kBInterpolate)
            motionVector(bs, vop.fcode, c);
        if (type == kBBackward || type == kBInterpolate)
            motionVector(bs, vop.bcode, c);
    }
    interBlocks(bs, cbp, c);
}

constexpr uint32_t kDcMarker = 0x6B001;      // 19 bits, after the DC partition of an I-VOP
constexpr uint32_t kMotionMarker = 0x1F001;  // 17 bits, after the motion partition of a P/S-VOP

struct PartitionedMb {
    bool skipped = false;
    int type = 0;
    int cbp = 0;  // chroma bits from MCBPC; luminance bits added from CBPY
    bool dcVlc = false;
};

// One video packet in data-partitioned form: the macroblock types with the
// DC values (I) or the motion vectors (P, S), a marker, the coded block
// patterns and quantiser changes, then the blocks. Returns the number of
// macroblocks that the packet holds.
int partitionedPacket(BitSource &bs, const Vol &vol, const Vop &vop, int firstMb, int &qp,
                      std::vector<uint8_t> &skippedMap, Counts &c)
{
    const bool iVop = vop.type == 'I';
    const bool gmc = vop.type == 'S' && vol.spriteEnable == kSpriteGmc;
    const uint32_t marker = iVop ? kDcMarker : kMotionMarker;
    const int markerBits = iVop ? 19 : 17;
    const int mbCount = vol.mbW * vol.mbH;
    std::vector<PartitionedMb> mbs;
    while (bs.show(markerBits) != marker) {
        if (firstMb + static_cast<int>(mbs.size()) >= mbCount)
            fail(iVop ? "no dc_marker after the picture's last macroblock"
                      : "no motion_marker after the picture's last macroblock");
        PartitionedMb m;
        int mcbpc = kMcbpcStuffing;
        while (mcbpc == kMcbpcStuffing) {
            if (!iVop && bs.get1("not_coded")) {
                m.skipped = true;
                break;
            }
            mcbpc = (iVop ? mcbpcIntraTable() : mcbpcInterTable()).decode(bs);
        }
        ++c.macroblocks;
        if (m.skipped) {
            ++(gmc ? c.gmcMbs : c.skippedMbs);
            skippedMap[static_cast<std::size_t>(firstMb) + mbs.size()] = !gmc;
            mbs.push_back(m);
            continue;
        }
        m.type = mcbpc / 4;
        m.cbp = mcbpc % 4;
        if (m.type == kInter4VQ)
            fail("MCBPC of INTER4V+Q, which MPEG-4 Visual does not have");
        const bool intra = m.type == kIntra || m.type == kIntraQ;
        if (iVop) {
            m.dcVlc = Mp4GetUseIntraDcVlc(qp, static_cast<uint32_t>(vop.intraDcThr)) != 0;
            if (m.type == kIntraQ) {
                qp = std::clamp(qp + mp4_DQtab[bs.get(2, "dquant")], 1,
                                (1 << vol.quantPrecision) - 1);
                ++c.quantChanges;
            }
            if (m.dcVlc) {
                for (int b = 0; b < 6; ++b)
                    intraDc(bs, b, c);
            }
        } else if (!intra) {
            const bool mcsel = gmc && (m.type == kInter || m.type == kInterQ) && bs.get1("mcsel");
            if (mcsel) {
                ++c.gmcMbs;
            } else {
                const int vectors = m.type == kInter4V ? 4 : 1;
                ++(vectors == 4 ? c.inter4vMbs : c.interMbs);
                for (int i = 0; i < vectors; ++i)
                    motionVector(bs, vop.fcode, c);
            }
        }
        if (intra)
            ++c.intraMbs;
        mbs.push_back(m);
    }
    bs.skip(markerBits, iVop ? "dc_marker" : "motion_marker");
    for (PartitionedMb &m : mbs) {
        if (m.skipped)
            continue;
        const bool intra = m.type == kIntra || m.type == kIntraQ;
        if (intra)
            bs.skip(1, "ac_pred_flag");
        m.cbp |= decodeCbpy(bs, intra) << 2;
        if (iVop)
            continue;
        m.dcVlc = intra && Mp4GetUseIntraDcVlc(qp, static_cast<uint32_t>(vop.intraDcThr));
        if (m.type == kInterQ || m.type == kIntraQ) {
            qp = std::clamp(qp + mp4_DQtab[bs.get(2, "dquant")], 1, (1 << vol.quantPrecision) - 1);
            ++c.quantChanges;
        }
        if (m.dcVlc) {
            for (int b = 0; b < 6; ++b)
                intraDc(bs, b, c);
        }
    }
    for (const PartitionedMb &m : mbs) {
        if (m.skipped)
            continue;
        if (m.type == kIntra || m.type == kIntraQ)
            intraBlocks(bs, m.cbp, m.dcVlc, false, c);
        else
            interBlocks(bs, m.cbp, c);
    }
    return static_cast<int>(mbs.size());
}

// After the last macroblock: stuffing, then the next start code or the end
}  // namespace

void vopMacroblocks(BitSource &bs, const Vol &vol, Vop &vop, std::vector<uint8_t> &skipped,
                    FrameReport &f)
{
    int qp = vop.quant;
    const int mbCount = vol.mbW * vol.mbH;
    const int maxQuant = (1 << vol.quantPrecision) - 1;
    if (vop.type == 'B') {
        if (skipped.size() != static_cast<std::size_t>(mbCount))
            fail("B-VOP without a preceding I- or P-VOP");
        for (int mb = 0; mb < mbCount; ++mb) {
            if (mb > 0 && !vol.resyncDisable && atResyncMarker(bs, vop)) {
                // A macroblock whose co-located one was skipped carries no
                // bits, so a packet may start past a run of them.
                int lastMb = mb;
                while (lastMb + 1 < mbCount && skipped[lastMb])
                    ++lastMb;
                const int first = videoPacketHeader(bs, vol, vop, mb, lastMb, qp);
                ++f.counts.packets;
                for (; mb < first; ++mb)
                    bMacroblock(bs, vop, true, qp, maxQuant, f.counts);
            }
            try {
                bMacroblock(bs, vop, skipped[mb] != 0, qp, maxQuant, f.counts);
            } catch (const ParseError &e) {
                fail("macroblock " + std::to_string(mb) + ": " + e.what());
            }
        }
        f.parsed = true;
        return;
    }
    skipped.assign(mbCount, 0);
    if (vol.dataPartitioned) {
        // Every packet holds at least one macroblock.
        for (int mb = 0; mb < mbCount;) {
            if (mb > 0) {
                if (!atResyncMarker(bs, vop))
                    fail("video packet ends at macroblock " + std::to_string(mb) +
                         " without a resync marker");
                videoPacketHeader(bs, vol, vop, mb, mb, qp);
                ++f.counts.packets;
            }
            try {
                const int n = partitionedPacket(bs, vol, vop, mb, qp, skipped, f.counts);
                if (n == 0)
                    fail("empty video packet");
                mb += n;
            } catch (const ParseError &e) {
                fail("video packet at macroblock " + std::to_string(mb) + ": " + e.what());
            }
        }
        f.parsed = true;
        return;
    }
    for (int mb = 0; mb < mbCount; ++mb) {
        if (mb > 0 && !vol.resyncDisable && atResyncMarker(bs, vop)) {
            videoPacketHeader(bs, vol, vop, mb, mb, qp);
            ++f.counts.packets;
        }
        try {
            skipped[mb] = macroblock(bs, vol, vop, qp, f.counts);
        } catch (const ParseError &e) {
            fail("macroblock " + std::to_string(mb) + ": " + e.what());
        }
    }
    f.parsed = true;
}
}  // namespace inspect::mpeg4
