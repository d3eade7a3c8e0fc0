// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual headers: the video object layer, the VOP and the video
// packet that follows a resync marker.
#include <algorithm>
#include <string>

#include "syntax/mpeg4_syntax.h"

namespace inspect::mpeg4 {

namespace {

// The warping points' du and dv codes, as decoded.
void spriteTrajectory(BitSource &bs, const Vol &vol, VopHeader &h)
{
    h.warpingPoints = vol.warpingPoints;
    for (int i = 0; i < vol.warpingPoints; ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            const char *name = axis ? "warping_mv_code_dv" : "warping_mv_code_du";
            int64_t at = bs.pos();
            // A negative length means the code matched no entry. The bounds check comes before
            // that test, so data that ends inside the code is reported as such and not as an
            // invalid dmv_length.
            const int32_t len = Mp4ReadDmvLength(bs.reader());
            bs.checkInside("a sprite warping point");
            if (len < 0)
                fail(std::string("invalid dmv_length of ") + name);
            // Both traced as the bits they were read from: the length code
            // (00, 010 .. 110, then one more 1 for each length past 5) and
            // the value's code (a leading 0 for a negative value, which
            // stands 2^len - 1 below the code).
            const uint32_t lengthCode = len == 0   ? 0u
                                        : len <= 4 ? static_cast<uint32_t>(len + 1)
                                                   : ((1u << (len - 3)) - 1) << 1;
            bs.trace(at, "dmv_length", lengthCode, static_cast<int>(bs.pos() - at));
            at = bs.pos();
            const int32_t code = Mp4ReadDmvCode(bs.reader(), len);
            bs.checkInside("a sprite warping point");
            // Gives the written bits back from the decoded value. With len 3, a code of -5 was
            // written as -5 + 8 - 1 = 2, that is 010, while +5 stands as itself, 101.
            const int64_t codeBits = code < 0 ? code + (int64_t{1} << len) - 1 : code;
            bs.trace(at, name, static_cast<uint32_t>(codeBits), static_cast<int>(bs.pos() - at));
            (axis ? h.dv : h.du)[i] = code;
            // A marker follows each component, so a point takes two: one after du and one after
            // dv.
            bs.marker("marker_bit");
        }
    }
}

// Counts the 1 bits before the closing 0, which is consumed too. Sixty 1s are still accepted and
// return 60; a sixty-first fails, which also bounds the loop on damaged data.
int moduloTimeBase(BitSource &bs)
{
    int i = 0;
    for (; bs.get1("modulo_time_base"); ++i) {
        if (i >= 60)
            fail("modulo_time_base longer than 60 seconds");
    }
    return i;
}

// The marker's length in bits, its final 1 included. It depends on the VOP's type and fcodes, so
// vopHeader must have filled vop first. A P-VOP with fcode 1 gives 17 and with fcode 7 gives 23; a
// B-VOP with both codes 1 gives 18, because of the floor of 2.
int resyncLength(const Vop &vop)
{
    if (vop.type == 'B')
        return 16 + std::max({vop.fcode, vop.bcode, 2});
    return vop.type == 'I' ? 17 : 16 + vop.fcode;
}

}  // namespace

// Parses into the locals v and h and hands them over at the end, so a layer refused halfway leaves
// vol, facts and the sink as they were. Features the parser does not handle are refused as soon as
// their flag is read, since the fields that would follow them are not parsed here.
void parseVol(BitSource &bs, int objectVerid, Vol &vol, StreamFacts &facts, Fanout &sink)
{
    Vol v;
    LayerHeader h;
    // The object's verid holds unless the layer carries its own. Its value matters below: it sets
    // the width of sprite_enable and whether quarter_sample, newpred_enable and
    // reduced_resolution_vop_enable are present at all.
    v.verid = objectVerid;
    bs.skip(1, "random_accessible_vol");
    v.objectType = static_cast<int>(bs.get(8, "video_object_type_indication"));
    if (bs.get1("is_object_layer_identifier")) {
        v.verid = static_cast<int>(bs.get(4, "video_object_layer_verid"));
        bs.skip(3, "video_object_layer_priority");
    }
    h.aspectRatioInfo = static_cast<int>(bs.get(4, "aspect_ratio_info"));
    // The value 15 announces an explicit pixel aspect ratio; for the others parWidth and parHeight
    // keep their defaults.
    if (h.aspectRatioInfo == 15) {
        h.parWidth = static_cast<int>(bs.get(8, "par_width"));
        h.parHeight = static_cast<int>(bs.get(8, "par_height"));
    }
    if (bs.get1("vol_control_parameters")) {
        if (bs.get(2, "chroma_format") != 1)
            fail("chroma format other than 4:2:0");
        bs.skip(1, "low_delay");
        if (bs.get1("vbv_parameters")) {
            bs.skip(15, "first_half_bit_rate");
            bs.marker("marker_bit");
            bs.skip(15, "latter_half_bit_rate");
            bs.marker("marker_bit");
            bs.skip(15, "first_half_vbv_buffer_size");
            bs.marker("marker_bit");
            bs.skip(3, "latter_half_vbv_buffer_size");
            bs.skip(11, "first_half_vbv_occupancy");
            bs.marker("marker_bit");
            bs.skip(15, "latter_half_vbv_occupancy");
            bs.marker("marker_bit");
        }
    }
    if (bs.get(2, "video_object_layer_shape") != 0)
        fail("only rectangular video object layers are supported");
    bs.marker("marker_bit");
    const int resolution = static_cast<int>(bs.get(16, "vop_time_increment_resolution"));
    if (resolution == 0)
        fail("vop_time_increment_resolution is 0");
    // Time increments run from 0 to resolution - 1, so a resolution of 30 needs 5 bits. A
    // resolution of 1 would need none, but the field is at least one bit wide. The width is kept
    // in the layer because VOP and packet headers read their vop_time_increment with it.
    v.timeIncBits = std::max(1, static_cast<int>(Mp4Log2ceil(resolution)));
    h.timeIncrementResolution = resolution;
    bs.marker("marker_bit");
    h.fixedVopRate = bs.get1("fixed_vop_rate") != 0;
    if (h.fixedVopRate)
        h.fixedVopTimeIncrement =
            static_cast<int>(bs.get(v.timeIncBits, "fixed_vop_time_increment"));
    bs.marker("marker_bit");
    v.width = static_cast<int>(bs.get(13, "video_object_layer_width"));
    bs.marker("marker_bit");
    v.height = static_cast<int>(bs.get(13, "video_object_layer_height"));
    bs.marker("marker_bit");
    // The 13-bit fields can hold up to 8191. The limit of 4096 keeps the layer to at most 256
    // macroblocks in each direction.
    if (v.width == 0 || v.height == 0 || v.width > 4096 || v.height > 4096)
        fail("picture size " + std::to_string(v.width) + "x" + std::to_string(v.height) +
             " is out of range");
    v.interlaced = bs.get1("interlaced") != 0;
    bs.skip(1, "obmc_disable");
    // With verid 1 the field is a single bit, so it can yield just 0 or 1; the larger values need
    // the two-bit form.
    v.spriteEnable = static_cast<int>(bs.get(v.verid == 1 ? 1 : 2, "sprite_enable"));
    if (v.spriteEnable == kSpriteStatic)
        fail("static sprites are not supported");
    if (v.spriteEnable == kSpriteGmc) {
        v.warpingPoints = static_cast<int>(bs.get(6, "no_of_sprite_warping_points"));
        if (v.warpingPoints > 4)
            fail("more than 4 sprite warping points");
        h.warpingAccuracy = static_cast<int>(bs.get(2, "sprite_warping_accuracy"));
        v.brightnessChange = bs.get1("sprite_brightness_change") != 0;
        if (v.brightnessChange)
            fail("sprite brightness change is not supported");
    } else if (v.spriteEnable != 0) {
        fail("reserved sprite_enable value");
    }
    // Without this flag quantPrecision keeps its default. The value is the width in bits of
    // vop_quant and quant_scale in the headers that follow, so a wrong one would shift every later
    // field.
    if (bs.get1("not_8_bit")) {
        v.quantPrecision = static_cast<int>(bs.get(4, "quant_precision"));
        bs.skip(4, "bits_per_pixel");
        if (v.quantPrecision < 3 || v.quantPrecision > 9)
            fail("quant_precision out of range");
    }
    v.quantType = bs.get1("quant_type") != 0;
    if (v.quantType) {
        for (int m = 0; m < 2; ++m) {
            // Pass 0 is the intra matrix, pass 1 the non-intra one. When a matrix is not sent, its
            // load flag and values in h are left untouched, and a consumer has to look at the flag
            // first.
            if (!bs.get1(m ? "load_nonintra_quant_mat" : "load_intra_quant_mat"))
                continue;
            (m ? h.loadInterMatrix : h.loadIntraMatrix) = true;
            uint8_t *matrix = m ? h.interMatrix : h.intraMatrix;
            // Up to 64 values in zigzag order; a 0 ends the list early and
            // the last value repeats to the end.
            for (int i = 0; i < 64; ++i) {
                const uint32_t value = bs.get(8, m ? "nonintra_quant_mat" : "intra_quant_mat");
                if (value == 0) {
                    // The fill below copies the value before the 0, so there must be one. For the
                    // list 8, 16, 0, entries 2 to 63 all become 16. A list of 64 values has no
                    // closing 0.
                    if (i == 0)
                        fail("quantiser matrix starts with 0");
                    for (int j = i; j < 64; ++j)
                        matrix[j] = matrix[i - 1];
                    break;
                }
                matrix[i] = static_cast<uint8_t>(value);
            }
        }
    }
    if (v.verid != 1)
        v.quarterSample = bs.get1("quarter_sample") != 0;
    // The flag is inverted: 1 means that no complexity estimation header follows.
    if (!bs.get1("complexity_estimation_disable"))
        fail("complexity estimation headers are not supported");
    v.resyncDisable = bs.get1("resync_marker_disable") != 0;
    v.dataPartitioned = bs.get1("data_partitioned") != 0;
    if (v.dataPartitioned && v.interlaced)
        fail("interlaced data-partitioned layers are not supported");
    // reversible_vlc is in the stream only for data-partitioned layers, so the order of the two
    // operands decides whether a bit is consumed.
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
    // Rounded up so that the macroblocks cover the whole picture: a height of 1080 gives 68 rows.
    v.mbW = (v.width + 15) / 16;
    v.mbH = (v.height + 15) / 16;
    v.seen = true;
    // Every check has passed by now, so the previous layer is replaced as a whole.
    vol = v;
    h.objectType = v.objectType;
    h.verid = v.verid;
    h.width = v.width;
    h.height = v.height;
    h.mbW = v.mbW;
    h.mbH = v.mbH;
    h.timeIncrementBits = v.timeIncBits;
    h.spriteEnable = v.spriteEnable;
    h.warpingPoints = v.warpingPoints;
    h.quantPrecision = v.quantPrecision;
    h.quantType = v.quantType;
    h.quarterSample = v.quarterSample;
    h.resyncMarkerDisable = v.resyncDisable;
    h.dataPartitioned = v.dataPartitioned;
    h.interlaced = v.interlaced;
    sink.layer(h);
    facts.width = v.width;
    facts.height = v.height;
    std::string profile = v.objectType == 1    ? "simple"
                          : v.objectType == 17 ? "advanced simple"
                                               : "object type " + std::to_string(v.objectType);
    if (v.interlaced)
        profile += ", interlaced";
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
    facts.profile = profile;
}

// Tells whether a video packet starts here, looking through the peek reader. At least one stuffing
// bit is required, because the stuffing before a marker always has its leading 0, even at a byte
// boundary.
bool atResyncMarker(BitSource &bs, const Vop &vop)
{
    int32_t stuffing = 0;
    const uint32_t next = Mp4NextbitsBytealigned(bs.peekReader(), resyncLength(vop), 0, &stuffing);
    return next == 1 && stuffing >= 1;
}

// Reads a packet header from the end of the previous macroblock: first the stuffing, then the
// fields from the marker on. A caller already standing at the marker, as after seekResyncMarker,
// needs packetFields instead.
int videoPacketHeader(BitSource &bs, const Vol &vol, Vop &vop, int mb, int lastMb, int &qp,
                      Fanout &sink)
{
    const int64_t at = bs.pos();
    Mp4NextResyncMarker(bs.reader());
    bs.checkInside("the stuffing before a resync marker");
    // A 0 and up to seven 1s.
    const int stuffing = static_cast<int>(bs.pos() - at);
    // The traced value is the stuffing read as a number: four bits are 0111, which is 7.
    if (stuffing > 0)
        bs.trace(at, "stuffing", (1u << (stuffing - 1)) - 1, stuffing);
    return packetFields(bs, vol, vop, mb, lastMb, qp, sink);
}

// Looks for the next marker from the following byte boundary, or from here when already aligned,
// one byte at a time. True leaves bs at the marker, unread. False leaves it at a start code, or
// where fewer than 32 bits remain.
bool seekResyncMarker(BitSource &bs, const Vop &vop)
{
    if (!bs.byteAligned())
        Mp4Bytealign(bs.reader());
    // A start code's 23 zeros are never a resync marker's one.
    const int length = resyncLength(vop);
    while (bs.bitsLeft() >= 32) {
        const uint32_t next = bs.show(24);
        if (next == 1)
            return false;
        // Compares the top length bits with a marker's zeros and final 1. For length 17 the shift
        // is 7, so the bytes 00 00 80 match.
        if (next >> (24 - length) == 1)
            return true;
        bs.flush(8);
    }
    return false;
}

// Reads the packet's fields from the marker on and returns the number of its first macroblock,
// which must lie between mb and lastMb inclusive. Equal bounds demand one exact number; a wider
// range lets the parse go on after lost macroblocks. qp receives the packet's quantiser.
int packetFields(BitSource &bs, const Vol &vol, Vop &vop, int mb, int lastMb, int &qp, Fanout &sink)
{
    if (bs.get(resyncLength(vop), "resync_marker") != 1)
        fail("bad resync marker");
    const int mbCount = vol.mbW * vol.mbH;
    // The field is as wide as the picture needs: 352x288 has 22 x 18 = 396 macroblocks, so 9 bits.
    const int number = static_cast<int>(bs.get(Mp4Log2ceil(mbCount), "macroblock_number"));
    if (number < mb || number > lastMb) {
        std::string expected = std::to_string(mb);
        if (lastMb > mb)
            expected += " to " + std::to_string(lastMb);
        fail("video packet starts at macroblock " + std::to_string(number) + ", expected " +
             expected);
    }
    qp = static_cast<int>(bs.get(vol.quantPrecision, "quant_scale"));
    if (qp == 0)
        fail("quant_scale is 0");
    // The extension repeats parts of the VOP header. The time fields are read and dropped, the
    // type and fcodes must equal those in vop, and intra_dc_vlc_thr is taken over into vop.
    if (bs.get1("header_extension_code")) {
        moduloTimeBase(bs);
        bs.marker("marker_bit");
        bs.skip(vol.timeIncBits, "vop_time_increment");
        bs.marker("marker_bit");
        const uint32_t type = bs.get(2, "vop_coding_type");
        if ("IPBS"[type] != vop.type)
            fail("video packet repeats another vop_coding_type");
        vop.intraDcThr = static_cast<int>(bs.get(3, "intra_dc_vlc_thr"));
        if (vop.type == 'S' && vol.spriteEnable == kSpriteGmc) {
            // The repeated trajectory has to be read to reach the fields after it; its values are
            // discarded.
            VopHeader repeated;
            spriteTrajectory(bs, vol, repeated);
        }
        if (vop.type != 'I') {
            if (static_cast<int>(bs.get(3, "vop_fcode_forward")) != vop.fcode)
                fail("video packet repeats another vop_fcode_forward");
        }
        if (vop.type == 'B') {
            if (static_cast<int>(bs.get(3, "vop_fcode_backward")) != vop.bcode)
                fail("video packet repeats another vop_fcode_backward");
        }
    }
    sink.packet(PacketHeader{number, qp});
    return number;
}

// Returns true when macroblocks follow, false for a VOP that is not coded; the sink gets the
// header either way. vop is updated in place, so fields that this VOP's type does not carry, such
// as bcode in a P-VOP, keep what they held on entry.
bool vopHeader(BitSource &bs, const Vol &vol, Vop &vop, FrameRecord &f, Fanout &sink)
{
    VopHeader h;
    h.frame = f.index;
    vop.type = "IPBS"[bs.get(2, "vop_coding_type")];
    f.type = vop.type;
    h.type = vop.type;
    if (vop.type == 'S' && vol.spriteEnable != kSpriteGmc)
        fail("S-VOP in a layer without GMC");
    h.moduloTimeBase = moduloTimeBase(bs);
    bs.marker("marker_bit");
    h.timeIncrement = static_cast<int>(bs.get(vol.timeIncBits, "vop_time_increment"));
    bs.marker("marker_bit");
    // The header ends here for a VOP that is not coded. The frame record is marked 'N', while
    // h.type still gives the type read, and vop's quantiser and fcodes are not touched.
    if (!bs.get1("vop_coded")) {
        f.type = 'N';
        h.coded = false;
        sink.vop(h);
        return false;
    }
    if (vop.type == 'P' || vop.type == 'S')
        h.roundingType = static_cast<int>(bs.get1("vop_rounding_type"));
    vop.intraDcThr = static_cast<int>(bs.get(3, "intra_dc_vlc_thr"));
    if (vol.interlaced) {
        h.topFieldFirst = bs.get1("top_field_first") != 0;
        vop.topFieldFirst = h.topFieldFirst;
        h.alternateVerticalScan = bs.get1("alternate_vertical_scan_flag") != 0;
    }
    // The check at the top already ties S-VOPs to GMC, so the type alone decides here.
    if (vop.type == 'S')
        spriteTrajectory(bs, vol, h);
    vop.quant = static_cast<int>(bs.get(vol.quantPrecision, "vop_quant"));
    if (vop.quant == 0)
        fail("vop_quant is 0");
    f.quant = vop.quant;
    // An I-VOP has no fcode. For the others 0 is refused, which leaves 1 to 7, the range
    // resyncLength builds on.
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
    h.intraDcVlcThr = vop.intraDcThr;
    h.quant = vop.quant;
    h.fcode = vop.fcode;
    h.bcode = vop.bcode;
    sink.vop(h);
    return true;
}

}  // namespace inspect::mpeg4
