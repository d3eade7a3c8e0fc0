// SPDX-License-Identifier: BSD-2-Clause
// H.263 headers: the picture header (PTYPE, and PLUSPTYPE with its optional
// part), the GOB header and the slice header of Annex K.
#include <cstdio>
#include <iterator>
#include <string>

#include "syntax/h263_syntax.h"

namespace inspect::h263 {

namespace {

constexpr int kFormatSizes[6][2] = {{0, 0},     {128, 96},  {176, 144},
                                    {352, 288}, {704, 576}, {1408, 1152}};

void checkQuant(int q, const char *what)
{
    if (q == 0)
        fail(std::string(what) + " is 0");
}

// The zero bits to the byte boundary before a GOB or slice start code that
// does not follow at once (atGobHeader found the code).
void stuffing(BitSource &bs, const char *name)
{
    if (bs.show(17) != 1)
        bs.skip(static_cast<int>((8 - bs.pos() % 8) % 8), name);
}

}  // namespace

void pictureHeader(BitSource &bs, Picture &pic, PlusState &plus, int consumed)
{
    if (bs.get(22 - consumed, "PSC") != kPsc)
        fail("no picture start code");
    const int tr = static_cast<int>(bs.get(8, "TR"));
    int etr = 0;
    bs.marker("PTYPE.marker");
    if (bs.get1("PTYPE.zero") != 0)
        fail("PTYPE bit 2 is not 0");
    bs.skip(1, "PTYPE.split_screen");
    bs.skip(1, "PTYPE.document_camera");
    bs.skip(1, "PTYPE.freeze_picture_release");
    const int format = static_cast<int>(bs.get(3, "PTYPE.source_format"));
    if (format == 0 || format == 6)
        fail("forbidden or reserved source format " + std::to_string(format));
    if (format != 7) {
        pic = Picture{};
        pic.sourceFormat = format;
        pic.width = kFormatSizes[format][0];
        pic.height = kFormatSizes[format][1];
        pic.type = bs.get1("PTYPE.picture_coding_type") ? 'P' : 'I';
        pic.umv = bs.get1("PTYPE.UMV") != 0;
        if (bs.get1("PTYPE.SAC"))
            fail("syntax-based arithmetic coding (Annex E) is not supported");
        pic.ap = bs.get1("PTYPE.AP") != 0;
        if (bs.get1("PTYPE.PB"))
            fail("PB-frames (Annex G) are not supported");
        pic.quant = static_cast<int>(bs.get(5, "PQUANT"));
        pic.cpm = bs.get1("CPM") != 0;
        if (pic.cpm)
            bs.skip(2, "PSBI");
    } else {
        const uint32_t ufep = bs.get(3, "UFEP");
        if (ufep == 1) {
            Picture p;
            p.plus = true;
            const int source = static_cast<int>(bs.get(3, "OPPTYPE.source_format"));
            if (source == 0 || source == 7)
                fail("forbidden or reserved source format " + std::to_string(source));
            p.sourceFormat = source;
            if (source != 6) {
                p.width = kFormatSizes[source][0];
                p.height = kFormatSizes[source][1];
            }
            p.customPcf = bs.get1("OPPTYPE.PCF") != 0;
            p.umvPlus = bs.get1("OPPTYPE.UMV") != 0;
            if (bs.get1("OPPTYPE.SAC"))
                fail("syntax-based arithmetic coding (Annex E) is not supported");
            p.ap = bs.get1("OPPTYPE.AP") != 0;
            p.aic = bs.get1("OPPTYPE.AIC") != 0;
            p.df = bs.get1("OPPTYPE.DF") != 0;
            p.ss = bs.get1("OPPTYPE.SS") != 0;
            if (bs.get1("OPPTYPE.RPS"))
                fail("reference picture selection (Annex N) is not supported");
            if (bs.get1("OPPTYPE.ISD"))
                fail("independent segment decoding (Annex R) is not supported");
            p.aiv = bs.get1("OPPTYPE.AIV") != 0;
            p.mq = bs.get1("OPPTYPE.MQ") != 0;
            bs.marker("OPPTYPE.marker");
            if (bs.get(3, "OPPTYPE.reserved") != 0)
                fail("OPPTYPE reserved bits are not 0");
            plus.pic = p;
            plus.pic.width = source == 6 ? -1 : p.width;
            plus.valid = true;
        } else if (ufep != 0) {
            fail("reserved UFEP value " + std::to_string(ufep));
        } else if (!plus.valid) {
            fail("PLUSPTYPE without UFEP before any picture that set the options");
        }
        const int width = plus.pic.width, height = plus.pic.height;
        pic = plus.pic;
        const uint32_t type = bs.get(3, "MPPTYPE.picture_type");
        if (type > 1)
            fail("picture type " + std::to_string(type) + " (B, EI, EP or PB) is not supported");
        pic.type = type ? 'P' : 'I';
        if (bs.get1("MPPTYPE.RPR"))
            fail("reference picture resampling (Annex P) is not supported");
        if (bs.get1("MPPTYPE.RRU"))
            fail("reduced-resolution update (Annex Q) is not supported");
        pic.rtype = static_cast<int>(bs.get1("MPPTYPE.RTYPE"));
        if (bs.get(2, "MPPTYPE.reserved") != 0)
            fail("MPPTYPE reserved bits are not 0");
        bs.marker("MPPTYPE.marker");
        pic.cpm = bs.get1("CPM") != 0;
        if (pic.cpm)
            bs.skip(2, "PSBI");
        if (ufep == 1 && width < 0) {
            const uint32_t par = bs.get(4, "CPFMT.PAR");
            pic.width = (static_cast<int>(bs.get(9, "CPFMT.PWI")) + 1) * 4;
            bs.marker("CPFMT.marker");
            pic.height = static_cast<int>(bs.get(9, "CPFMT.PHI")) * 4;
            if (pic.height == 0)
                fail("picture height 0");
            if (par == 15) {
                pic.parNum = static_cast<int>(bs.get(8, "EPAR.width"));
                pic.parDen = static_cast<int>(bs.get(8, "EPAR.height"));
                if (pic.parNum == 0 || pic.parDen == 0)
                    fail("EPAR with a zero term");
            } else if (par >= 1 && par <= 5) {
                constexpr int kPar[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};
                pic.parNum = kPar[par][0];
                pic.parDen = kPar[par][1];
            } else {
                fail("forbidden or reserved pixel aspect ratio code " + std::to_string(par));
            }
            plus.pic.width = pic.width;
            plus.pic.height = pic.height;
            plus.pic.parNum = pic.parNum;
            plus.pic.parDen = pic.parDen;
        } else if (ufep == 0) {
            pic.width = width;
            pic.height = height;
        }
        if (pic.customPcf) {
            if (ufep == 1) {
                // 1.8 MHz over 1000 or 1001 times the divisor
                const int conversion = static_cast<int>(bs.get1("CPCFC.clock_conversion_code"));
                const int divisor = static_cast<int>(bs.get(7, "CPCFC.clock_divisor"));
                if (divisor == 0)
                    fail("clock divisor 0");
                pic.clockNum = 1800000;
                pic.clockDen = (1000 + conversion) * divisor;
                plus.pic.clockNum = pic.clockNum;
                plus.pic.clockDen = pic.clockDen;
            }
            etr = static_cast<int>(bs.get(2, "ETR"));
        }
        if (ufep == 1 && pic.umvPlus) {
            if (bs.get1("UUI") == 0)
                bs.skip(1, "UUI");
        }
        if (ufep == 1 && pic.ss && bs.get(2, "SSS") != 0)
            fail("rectangular or arbitrarily ordered slices are not supported");
        pic.quant = static_cast<int>(bs.get(5, "PQUANT"));
    }
    checkQuant(pic.quant, "PQUANT");
    for (int i = 0; bs.get1("PEI"); ++i) {
        if (i >= 256)
            fail("more than 256 PSUPP bytes");
        bs.skip(8, "PSUPP");
    }
    // With a custom picture clock, ETR extends TR to 10 bits.
    pic.tr = etr << 8 | tr;
    pic.trWrap = pic.customPcf ? 1024 : 256;
    pic.mbW = (pic.width + 15) / 16;
    pic.mbH = (pic.height + 15) / 16;
}

bool atGobHeader(BitSource &bs) { return atGobHeader(bs.show(32), bs.pos()); }

GobHeader gobHeader(BitSource &bs, const Picture &pic, int gob)
{
    stuffing(bs, "GSTUF");
    bs.skip(17, "GBSC");
    return gobHeaderFields(bs, pic, gob);
}

GobHeader gobHeaderFields(BitSource &bs, const Picture &pic, int gob)
{
    GobHeader h;
    h.gn = static_cast<int>(bs.get(5, "GN"));
    if (gob >= 0 && h.gn != gob)
        fail("GOB header numbers GOB " + std::to_string(h.gn) + ", expected " +
             std::to_string(gob));
    if (pic.cpm)
        bs.skip(2, "GSBI");
    h.gfid = static_cast<int>(bs.get(2, "GFID"));
    h.quant = static_cast<int>(bs.get(5, "GQUANT"));
    checkQuant(h.quant, "GQUANT");
    return h;
}

// The first picture-size row whose largest macroblock address is not below
// the picture's.
int mbaBits(int mbCount)
{
    for (std::size_t i = 0; i < std::size(mp4_mba_numMBs); ++i) {
        if (mp4_mba_numMBs[i] >= mbCount - 1)
            return mp4_mba_fieldWidth[i];
    }
    fail("picture has more macroblocks than any MBA field can address");
}

// The slice start code is the GOB start code.
SliceHeader sliceHeader(BitSource &bs, const Picture &pic, int mb)
{
    stuffing(bs, "SSTUF");
    bs.skip(17, "SSC");
    return sliceHeaderFields(bs, pic, mb);
}

SliceHeader sliceHeaderFields(BitSource &bs, const Picture &pic, int mb)
{
    SliceHeader h;
    const int mbCount = pic.mbW * pic.mbH;
    if (pic.cpm)
        bs.skip(2, "SSBI");
    bs.marker("SEPB1");
    h.mba = static_cast<int>(bs.get(mbaBits(mbCount), "MBA"));
    if (mb >= 0 && h.mba != mb)
        fail("slice starts at macroblock " + std::to_string(h.mba) + ", expected " +
             std::to_string(mb));
    if (mbCount > 1583)
        bs.marker("SEPB2");
    h.quant = static_cast<int>(bs.get(5, "SQUANT"));
    checkQuant(h.quant, "SQUANT");
    bs.marker("SEPB3");
    h.gfid = static_cast<int>(bs.get(2, "GFID"));
    return h;
}

int64_t pictureEnd(BitSource &bs)
{
    const int align = static_cast<int>((8 - bs.pos() % 8) % 8);
    if (align > 0 && bs.show(align) != 0)
        fail("stuffing after the last macroblock is not zero");
    const int64_t end = bs.pos() + align;
    if (end > bs.endBits())
        fail("data ends inside the stuffing after the last macroblock");
    if (align > 0)
        bs.skip(align, "PSTUF");
    if (end != bs.endBits()) {
        const uint32_t next = bs.show(22);
        if (next != kPsc && next != kEos) {
            char buf[96];
            std::snprintf(buf, sizeof buf,
                          "picture goes on past its last macroblock (0x%06x follows)", next);
            fail(buf);
        }
    }
    return end;
}

}  // namespace inspect::h263
