// SPDX-License-Identifier: BSD-2-Clause
// H.263 syntax shared by the header and macroblock parsers.
#pragma once

#include <cstdint>

#include "syntax/bit_source.h"
#include "syntax/sink_fanout.h"

namespace inspect::h263 {

constexpr uint32_t kPsc = 0x20;  // 22 bits: 0000 0000 0000 0000 1000 00
constexpr uint32_t kEos = 0x3F;  // 22 bits: GBSC with GN 31

using Picture = PictureHeader;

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
// The GOB header of GOB gob.
GobHeader gobHeader(BitSource &bs, const Picture &pic, int gob);
// The width of the MBA field of a picture of mbCount macroblocks.
int mbaBits(int mbCount);
// A slice header before macroblock mb.
SliceHeader sliceHeader(BitSource &bs, const Picture &pic, int mb);
// Every macroblock of the picture, GOB and slice headers included, each
// handed to the sink.
void pictureMacroblocks(BitSource &bs, const Picture &pic, Fanout &sink);
// The zero stuffing after the last macroblock, followed by the next picture
// start code, the end-of-sequence code or the end of the data; returns the
// bit position after the stuffing.
int64_t pictureEnd(BitSource &bs);

}  // namespace inspect::h263
