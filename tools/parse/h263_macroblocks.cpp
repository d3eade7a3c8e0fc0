// The H.263 macroblock layer parsed to the last bit: baseline I and P
// pictures, and H.263+ pictures with unrestricted vectors (Annex D),
// advanced prediction (Annex F), advanced intra coding (Annex I),
// deblocking (Annex J), slices (Annex K) and modified quantization (Annex T).
#include <algorithm>
#include <string>

#include "coefficients.h"
#include "h263_syntax.h"
#include "tool_tables.h"
#include "vlc.h"

namespace inspect::h263 {

namespace {

// Annex D's motion vector difference in PLUSPTYPE pictures: '1' for 0,
// otherwise a code that grows two bits at a time.
int umvPlusDifference(BitSource &bs)
{
    if (bs.get1("MVD"))
        return 0;
    int code = 2 + static_cast<int>(bs.get1("MVD"));
    for (int i = 0; bs.get1("MVD"); ++i) {
        if (i >= 13)
            fail("MVD longer than its largest value");
        code = code * 2 + static_cast<int>(bs.get1("MVD"));
    }
    return (code & 1) ? -(code >> 1) : (code >> 1);
}

void motionVector(BitSource &bs, const Picture &pic, Counts &c)
{
    if (pic.umvPlus) {
        const int dx = umvPlusDifference(bs);
        const int dy = umvPlusDifference(bs);
        // A '1' that keeps the two codes '000000' from starting a start code.
        if (dx == 1 && dy == 1)
            bs.marker("MVD.stuffing");
    } else {
        decodeMotionCode(bs);
        decodeMotionCode(bs);
    }
    ++c.motionVectors;
}

void macroblock(BitSource &bs, const Picture &pic, int &qp, Counts &c)
{
    int mcbpc = kMcbpcStuffing;
    while (mcbpc == kMcbpcStuffing) {
        if (pic.type == 'P' && bs.get1("COD")) {
            ++c.macroblocks;
            ++c.skippedMbs;
            return;
        }
        mcbpc = (pic.type == 'I' ? mcbpcIntraTable() : mcbpcInterTable()).decode(bs);
    }
    ++c.macroblocks;
    const int type = mcbpc / 4;
    const int cbpc = mcbpc % 4;
    const bool intra = type == kIntra || type == kIntraQ;
    const bool four = type == kInter4V || type == kInter4VQ;
    if (four && !(pic.ap || pic.df))
        fail("INTER4V macroblock in a picture without advanced prediction (Annex F) or "
             "deblocking (Annex J): invalid H.263");
    if (type == kInter4VQ && !pic.plus)
        fail("INTER4V+Q macroblock outside an H.263+ picture");
    if (intra && pic.aic) {
        if (bs.get1("INTRA_MODE"))
            bs.skip(1, "INTRA_MODE");
    }
    const int cbp = (decodeCbpy(bs, intra) << 2) | cbpc;
    if (type == kInterQ || type == kIntraQ || type == kInter4VQ) {
        if (pic.mq) {
            if (bs.get1("DQUANT"))
                qp += mp4_gNewTAB_DQUANT_MQ[qp][bs.get1("DQUANT")];
            else
                qp = static_cast<int>(bs.get(5, "DQUANT"));
            if (qp == 0)
                fail("DQUANT sets quantiser 0");
        } else {
            qp = std::clamp(qp + mp4_DQtab[bs.get(2, "DQUANT")], 1, 31);
        }
        ++c.quantChanges;
    }
    if (intra) {
        ++c.intraMbs;
    } else {
        ++(four ? c.inter4vMbs : c.interMbs);
        for (int i = 0; i < (four ? 4 : 1); ++i)
            motionVector(bs, pic, c);
    }
    for (int b = 0; b < 6; ++b) {
        const bool coded = (cbp & (32 >> b)) != 0;
        if (intra && !pic.aic) {
            const uint32_t dc = bs.get(8, "INTRADC");
            if ((dc & 0x7F) == 0)
                fail("INTRADC value " + std::to_string(dc) + " is forbidden");
            ++c.intraDc;
        }
        if (!coded)
            continue;
        ++c.codedBlocks;
        if (intra && pic.aic)
            decodeBlockEvents(bs, BlockCoding::H263Advanced, 0, pic.mq, c);
        else
            decodeBlockEvents(bs, BlockCoding::H263, intra ? 1 : 0, pic.mq, c);
    }
}

void macroblockAt(BitSource &bs, const Picture &pic, int mb, int &qp, Counts &c)
{
    try {
        MacroblockLayer layer;
        macroblock(bs, pic, qp, c);
    } catch (const ParseError &e) {
        fail("macroblock " + std::to_string(mb) + ": " + e.what());
    }
}

}  // namespace

void pictureMacroblocks(BitSource &bs, const Picture &pic, FrameReport &f)
{
    const int mbCount = pic.mbW * pic.mbH;
    int qp = pic.quant;
    if (pic.ss) {
        // The picture's first slice: its address follows the header.
        bs.marker("SEPB1");
        if (bs.get(mbaBits(mbCount), "MBA") != 0)
            fail("first slice does not start at macroblock 0");
        bs.marker("SEPB2");
        for (int mb = 0; mb < mbCount; ++mb) {
            if (mb > 0 && atGobHeader(bs)) {
                sliceHeader(bs, pic, mb, qp);
                ++f.counts.packets;
            }
            macroblockAt(bs, pic, mb, qp, f.counts);
        }
        return;
    }
    // GOBs of one, two or four macroblock rows by the picture's height.
    const int rowsPerGob = pic.height <= 400 ? 1 : pic.height <= 800 ? 2 : 4;
    for (int row = 0; row < pic.mbH; ++row) {
        if (row > 0 && row % rowsPerGob == 0 && atGobHeader(bs)) {
            gobHeader(bs, pic, row / rowsPerGob, qp);
            ++f.counts.packets;
        }
        for (int x = 0; x < pic.mbW; ++x)
            macroblockAt(bs, pic, row * pic.mbW + x, qp, f.counts);
    }
}

}  // namespace inspect::h263
