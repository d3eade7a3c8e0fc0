// MPEG-4 Visual (ISO/IEC 14496-2) elementary streams: the headers of the
// visual object sequence and the VOL, and every VOP parsed to its last bit.
// Rectangular, progressive, 8-bit I-, P- and S(GMC)-VOPs, without data
// partitioning: what the simple and advanced simple profiles' encoders
// write.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bit_source.h"
#include "coefficients.h"
#include "parsers.h"
#include "tool_tables.h"
#include "vlc.h"

namespace inspect {

namespace {

constexpr uint32_t kVosStart = 0xB0, kVosEnd = 0xB1, kUserData = 0xB2, kGov = 0xB3,
                   kVisualObject = 0xB5, kVop = 0xB6;
constexpr int kSpriteStatic = 1, kSpriteGmc = 2;

struct Vol {
    bool seen = false;
    int objectType = 0;
    int verid = 1;
    int timeIncBits = 1;
    int width = 0, height = 0;
    int mbW = 0, mbH = 0;
    int spriteEnable = 0;
    int warpingPoints = 0;
    bool brightnessChange = false;
    int quantPrecision = 5;
    bool quantType = false;
    bool quarterSample = false;
    bool resyncDisable = true;
    bool dataPartitioned = false;
};

struct Vop {
    char type = 'I';
    int intraDcThr = 0;
    int quant = 0;
    int fcode = 1;
    int bcode = 1;
};

void parseVol(BitSource &bs, Vol &vol, StreamReport &report)
{
    Vol v;
    bs.skip(1, "random_accessible_vol");
    v.objectType = static_cast<int>(bs.get(8, "video_object_type_indication"));
    if (bs.get1("is_object_layer_identifier")) {
        v.verid = static_cast<int>(bs.get(4, "video_object_layer_verid"));
        bs.skip(3, "video_object_layer_priority");
    }
    if (bs.get(4, "aspect_ratio_info") == 15)
        bs.skip(16, "par_width, par_height");
    if (bs.get1("vol_control_parameters")) {
        if (bs.get(2, "chroma_format") != 1)
            fail("chroma format other than 4:2:0");
        bs.skip(1, "low_delay");
        if (bs.get1("vbv_parameters")) {
            bs.skip(15, "first_half_bit_rate");
            bs.marker("in vbv_parameters");
            bs.skip(15, "latter_half_bit_rate");
            bs.marker("in vbv_parameters");
            bs.skip(15, "first_half_vbv_buffer_size");
            bs.marker("in vbv_parameters");
            bs.skip(3, "latter_half_vbv_buffer_size");
            bs.skip(11, "first_half_vbv_occupancy");
            bs.marker("in vbv_parameters");
            bs.skip(15, "latter_half_vbv_occupancy");
            bs.marker("in vbv_parameters");
        }
    }
    if (bs.get(2, "video_object_layer_shape") != 0)
        fail("only rectangular video object layers are supported");
    bs.marker("before vop_time_increment_resolution");
    const int resolution = static_cast<int>(bs.get(16, "vop_time_increment_resolution"));
    if (resolution == 0)
        fail("vop_time_increment_resolution is 0");
    v.timeIncBits = std::max(1, static_cast<int>(Mp4Log2ceil(resolution)));
    bs.marker("after vop_time_increment_resolution");
    if (bs.get1("fixed_vop_rate"))
        bs.skip(v.timeIncBits, "fixed_vop_time_increment");
    bs.marker("before video_object_layer_width");
    v.width = static_cast<int>(bs.get(13, "video_object_layer_width"));
    bs.marker("before video_object_layer_height");
    v.height = static_cast<int>(bs.get(13, "video_object_layer_height"));
    bs.marker("after video_object_layer_height");
    if (v.width == 0 || v.height == 0 || v.width > 4096 || v.height > 4096)
        fail("picture size " + std::to_string(v.width) + "x" + std::to_string(v.height) +
             " is out of range");
    if (bs.get1("interlaced"))
        fail("interlaced video object layers are not supported");
    bs.skip(1, "obmc_disable");
    v.spriteEnable = static_cast<int>(bs.get(v.verid == 1 ? 1 : 2, "sprite_enable"));
    if (v.spriteEnable == kSpriteStatic)
        fail("static sprites are not supported");
    if (v.spriteEnable == kSpriteGmc) {
        v.warpingPoints = static_cast<int>(bs.get(6, "no_of_sprite_warping_points"));
        if (v.warpingPoints > 4)
            fail("more than 4 sprite warping points");
        bs.skip(2, "sprite_warping_accuracy");
        v.brightnessChange = bs.get1("sprite_brightness_change") != 0;
        if (v.brightnessChange)
            fail("sprite brightness change is not supported");
    } else if (v.spriteEnable != 0) {
        fail("reserved sprite_enable value");
    }
    if (bs.get1("not_8_bit")) {
        v.quantPrecision = static_cast<int>(bs.get(4, "quant_precision"));
        bs.skip(4, "bits_per_pixel");
        if (v.quantPrecision < 3 || v.quantPrecision > 9)
            fail("quant_precision out of range");
    }
    v.quantType = bs.get1("quant_type") != 0;
    if (v.quantType) {
        for (const char *which : {"load_intra_quant_mat", "load_nonintra_quant_mat"}) {
            if (!bs.get1(which))
                continue;
            // Up to 64 values in zigzag order; a 0 ends the list early.
            for (int i = 0; i < 64; ++i) {
                if (bs.get(8, "quantiser matrix value") == 0) {
                    if (i == 0)
                        fail("quantiser matrix starts with 0");
                    break;
                }
            }
        }
    }
    if (v.verid != 1)
        v.quarterSample = bs.get1("quarter_sample") != 0;
    if (!bs.get1("complexity_estimation_disable"))
        fail("complexity estimation headers are not supported");
    v.resyncDisable = bs.get1("resync_marker_disable") != 0;
    v.dataPartitioned = bs.get1("data_partitioned") != 0;
    if (v.dataPartitioned && bs.get1("reversible_vlc"))
        fail("reversible VLCs are not supported");
    if (v.verid != 1) {
        if (bs.get1("newpred_enable"))
            fail("NEWPRED is not supported");
        if (bs.get1("reduced_resolution_vop_enable"))
            fail("reduced resolution VOPs are not supported");
    }
    if (bs.get1("scalability"))
        fail("scalable layers are not supported");
    v.mbW = (v.width + 15) / 16;
    v.mbH = (v.height + 15) / 16;
    v.seen = true;
    vol = v;
    report.width = v.width;
    report.height = v.height;
    std::string profile = v.objectType == 1    ? "simple"
                          : v.objectType == 17 ? "advanced simple"
                                               : "object type " + std::to_string(v.objectType);
    if (v.spriteEnable == kSpriteGmc)
        profile += ", GMC with " + std::to_string(v.warpingPoints) + " warping points";
    if (v.quarterSample)
        profile += ", quarter-sample";
    if (v.quantType)
        profile += ", MPEG quantisation";
    if (!v.resyncDisable)
        profile += ", resync markers";
    if (v.dataPartitioned)
        profile += ", data partitioning";
    report.profile = profile;
}

void spriteTrajectory(BitSource &bs, const Vol &vol)
{
    for (int i = 0; i < vol.warpingPoints; ++i) {
        for (const char *axis : {"du", "dv"}) {
            const int32_t len = Mp4ReadDmvLength(bs.reader());
            bs.checkInside("a sprite warping point");
            if (len < 0)
                fail(std::string("invalid dmv_length of warping point ") + axis);
            Mp4ReadDmvCode(bs.reader(), len);
            bs.checkInside("a sprite warping point");
            bs.marker("after a warping point code");
        }
    }
}

void moduloTimeBase(BitSource &bs)
{
    for (int i = 0; bs.get1("modulo_time_base"); ++i) {
        if (i >= 60)
            fail("modulo_time_base longer than 60 seconds");
    }
}

int resyncLength(const Vop &vop)
{
    if (vop.type == 'B')
        return 16 + std::max({vop.fcode, vop.bcode, 2});
    return vop.type == 'I' ? 17 : 16 + vop.fcode;
}

bool atResyncMarker(BitSource &bs, const Vop &vop)
{
    int32_t stuffing = 0;
    const uint32_t next =
        Mp4NextbitsBytealigned(bs.reader(), resyncLength(vop), 0, &stuffing);
    return next == 1 && stuffing >= 1;
}

void videoPacketHeader(BitSource &bs, const Vol &vol, Vop &vop, int mb, int &qp)
{
    Mp4NextResyncMarker(bs.reader());
    bs.checkInside("the stuffing before a resync marker");
    if (bs.get(resyncLength(vop), "resync_marker") != 1)
        fail("bad resync marker");
    const int mbCount = vol.mbW * vol.mbH;
    const int number = static_cast<int>(bs.get(Mp4Log2ceil(mbCount), "macroblock_number"));
    if (number != mb)
        fail("video packet starts at macroblock " + std::to_string(number) + ", expected " +
             std::to_string(mb));
    qp = static_cast<int>(bs.get(vol.quantPrecision, "quant_scale"));
    if (qp == 0)
        fail("quant_scale is 0");
    if (bs.get1("header_extension_code")) {
        moduloTimeBase(bs);
        bs.marker("before vop_time_increment");
        bs.skip(vol.timeIncBits, "vop_time_increment");
        bs.marker("after vop_time_increment");
        const uint32_t type = bs.get(2, "vop_coding_type");
        if ("IPBS"[type] != vop.type)
            fail("video packet repeats another vop_coding_type");
        vop.intraDcThr = static_cast<int>(bs.get(3, "intra_dc_vlc_thr"));
        if (vop.type == 'S' && vol.spriteEnable == kSpriteGmc)
            spriteTrajectory(bs, vol);
        if (vop.type != 'I') {
            if (static_cast<int>(bs.get(3, "vop_fcode_forward")) != vop.fcode)
                fail("video packet repeats another vop_fcode_forward");
        }
        if (vop.type == 'B') {
            if (static_cast<int>(bs.get(3, "vop_fcode_backward")) != vop.bcode)
                fail("video packet repeats another vop_fcode_backward");
        }
    }
}

int decodeCbpy(BitSource &bs, bool intra)
{
    const uint32_t look = bs.show(6);
    int value = 15;
    if (look < 48) {
        const Mp4VlcEntry &e = mp4_CBPYtab[look];
        if (e.len == 0)
            fail("invalid CBPY code");
        value = e.val;
        bs.skip(e.len, "CBPY");
    } else {
        bs.skip(2, "CBPY");
    }
    return intra ? value : 15 - value;
}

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
                qp = std::clamp(qp + mp4_DQtab[bs.get(2, "dquant")], 1, (1 << vol.quantPrecision) - 1);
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
// of the data. Returns the bit at which the frame ends.
int64_t frameEnd(BitSource &bs)
{
    int32_t stuffing = 0;
    const uint32_t next = Mp4NextbitsBytealigned(bs.reader(), 24, 0, &stuffing);
    if (next == 0xFFFFFFFF)
        fail("invalid stuffing after the last macroblock");
    if (stuffing == 0)
        fail("no stuffing after the last macroblock");
    const int64_t end = bs.pos() + stuffing;
    if (end > bs.endBits())
        fail("data ends inside the stuffing after the last macroblock");
    if (end != bs.endBits() && next != 1) {
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      "frame goes on past its last macroblock (0x%06x after the stuffing)", next);
        fail(buf);
    }
    Mp4Flushbits(bs.reader(), static_cast<uint32_t>(stuffing));
    return end;
}

// skipped: which macroblocks of the last I- or P-VOP were skipped; a B-VOP
// reads it, the others rewrite it.
void parseVop(BitSource &bs, const Vol &vol, std::vector<uint8_t> &skipped, FrameReport &f)
{
    Vop vop;
    vop.type = "IPBS"[bs.get(2, "vop_coding_type")];
    f.type = vop.type;
    if (vop.type == 'S' && vol.spriteEnable != kSpriteGmc)
        fail("S-VOP in a layer without GMC");
    moduloTimeBase(bs);
    bs.marker("before vop_time_increment");
    bs.skip(vol.timeIncBits, "vop_time_increment");
    bs.marker("after vop_time_increment");
    if (!bs.get1("vop_coded")) {
        f.type = 'N';
        f.parsed = true;
        return;
    }
    if (vop.type == 'P' || vop.type == 'S')
        bs.skip(1, "vop_rounding_type");
    vop.intraDcThr = static_cast<int>(bs.get(3, "intra_dc_vlc_thr"));
    if (vop.type == 'S')
        spriteTrajectory(bs, vol);
    vop.quant = static_cast<int>(bs.get(vol.quantPrecision, "vop_quant"));
    if (vop.quant == 0)
        fail("vop_quant is 0");
    f.quant = vop.quant;
    if (vop.type != 'I') {
        vop.fcode = static_cast<int>(bs.get(3, "vop_fcode_forward"));
        if (vop.fcode == 0)
            fail("vop_fcode_forward is 0");
    }
    if (vop.type == 'B') {
        vop.bcode = static_cast<int>(bs.get(3, "vop_fcode_backward"));
        if (vop.bcode == 0)
            fail("vop_fcode_backward is 0");
    }
    int qp = vop.quant;
    const int mbCount = vol.mbW * vol.mbH;
    const int maxQuant = (1 << vol.quantPrecision) - 1;
    if (vop.type == 'B') {
        if (skipped.size() != static_cast<std::size_t>(mbCount))
            fail("B-VOP without a preceding I- or P-VOP");
        for (int mb = 0; mb < mbCount; ++mb) {
            if (mb > 0 && !vol.resyncDisable && atResyncMarker(bs, vop)) {
                videoPacketHeader(bs, vol, vop, mb, qp);
                ++f.counts.packets;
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
                videoPacketHeader(bs, vol, vop, mb, qp);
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
            videoPacketHeader(bs, vol, vop, mb, qp);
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

}  // namespace

void parseMpeg4Visual(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report)
{
    report.format = "MPEG-4 Visual";
    BitSource bs(feed, data);
    Vol vol;
    std::vector<uint8_t> skipped;
    if (!bs.seekStartCode()) {
        report.error(-1, bs.pos(), "no start code in the stream");
        return;
    }
    // Every pass consumes at least the 32 bits of a start code.
    while (bs.bitsLeft() >= 32) {
        const int64_t at = bs.pos();
        bs.skip(24, "start code prefix");
        const uint32_t code = bs.get(8, "start code");
        if (code == kVop) {
            FrameReport f;
            f.index = static_cast<int>(report.frames.size());
            f.startBit = at;
            try {
                if (!vol.seen)
                    fail("VOP before any video object layer header");
                parseVop(bs, vol, skipped, f);
                const int64_t end = frameEnd(bs);
                f.bits = end - at;
                f.exactEnd = true;
            } catch (const ParseError &e) {
                report.error(f.index, bs.pos(), frameError(bs, e));
                bs.seekStartCode();
                f.bits = bs.pos() - at;
            }
            report.frames.push_back(f);
            if (!bs.seekStartCode())
                break;
            continue;
        }
        try {
            if (code >= 0x20 && code <= 0x2F) {
                parseVol(bs, vol, report);
            } else if (code == kVosStart) {
                const uint32_t pl = bs.get(8, "profile_and_level_indication");
                char buf[48];
                std::snprintf(buf, sizeof buf, "profile_and_level 0x%02x", pl);
                if (report.profile.empty())
                    report.profile = buf;
            } else if (code == kVosEnd || code == kUserData || code == kGov ||
                       code == kVisualObject || code <= 0x1F) {
                // Nothing in them changes how the VOPs parse.
            } else {
                char buf[64];
                std::snprintf(buf, sizeof buf, "unexpected start code 0x%02x", code);
                fail(buf);
            }
        } catch (const ParseError &e) {
            const int next = static_cast<int>(report.frames.size());
            char buf[64];
            std::snprintf(buf, sizeof buf, "header 0x%02x before frame %d: ", code, next);
            report.error(next, bs.pos(), buf + std::string(e.what()));
        }
        if (!bs.seekStartCode())
            break;
    }
    if (!vol.seen && report.errors.empty())
        report.error(-1, bs.pos(), "no video object layer header");
}

}  // namespace inspect
