// H.263 syntax shared by the header and macroblock parsers.
#pragma once

#include <cstdint>

#include "bit_source.h"
#include "report.h"

namespace inspect::h263 {

constexpr uint32_t kPsc = 0x20;  // 22 bits: 0000 0000 0000 0000 1000 00
constexpr uint32_t kEos = 0x3F;  // 22 bits: GBSC with GN 31

struct Picture {
    char type = 'I';
    bool plus = false;
    int width = 0, height = 0;
    int mbW = 0, mbH = 0;  // the macroblocks that cover the picture
    bool cpm = false;
    bool umv = false;      // Annex D, H.263 (1996) form: MVD codes unchanged
    bool umvPlus = false;  // Annex D in PLUSPTYPE: its own MVD codes
    bool ap = false;       // Annex F
    bool aic = false;      // Annex I
    bool df = false;       // Annex J
    bool mq = false;       // Annex T
    bool ss = false;       // Annex K, slices in scan order
    bool customPcf = false;
    int quant = 0;
};

// What PLUSPTYPE pictures without UFEP keep from the last picture with it.
struct PlusState {
    bool valid = false;
    Picture pic;
};

// The picture header from its start code on; sets the picture's size in
// macroblocks.
void pictureHeader(BitSource &bs, Picture &pic, PlusState &plus);
// A GOB or slice header stands at the current position, after optional
// zero stuffing to the byte boundary.
bool atGobHeader(BitSource &bs);
// The GOB header of GOB gob; sets the quantiser.
void gobHeader(BitSource &bs, const Picture &pic, int gob, int &qp);
// The width of the MBA field of a picture of mbCount macroblocks.
int mbaBits(int mbCount);
// A slice header before macroblock mb; sets the quantiser.
void sliceHeader(BitSource &bs, const Picture &pic, int mb, int &qp);
// Every macroblock of the picture, GOB and slice headers included.
void pictureMacroblocks(BitSource &bs, const Picture &pic, FrameReport &f);
// The zero stuffing after the last macroblock, followed by the next picture
// start code, the end-of-sequence code or the end of the data; returns the
// bit position after the stuffing.
int64_t pictureEnd(BitSource &bs);

}  // namespace inspect::h263
