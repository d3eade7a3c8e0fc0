// SPDX-License-Identifier: BSD-2-Clause
// H.263 syntax shared by the header and macroblock parsers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// The picture header from its start code on (of which the first consumed
// bits, zeros, were read already); sets the picture's size in macroblocks.
void pictureHeader(BitSource &bs, Picture &pic, PlusState &plus, int consumed = 0);
// A GOB or slice header stands at the current position, after optional
// zero stuffing to the byte boundary.
bool atGobHeader(BitSource &bs);
// The same where word, the next 32 bits, begins at bit pos.
inline bool atGobHeader(uint32_t word, int64_t pos)
{
    if ((word >> 15) == 1)
        return true;
    const int align = static_cast<int>((8 - pos % 8) % 8);
    return align > 0 && (word >> (15 - align)) == 1;
}
// The GOB header of GOB gob (any GOB when gob is negative).
GobHeader gobHeader(BitSource &bs, const Picture &pic, int gob);
// Its fields after the start code.
GobHeader gobHeaderFields(BitSource &bs, const Picture &pic, int gob);
// The width of the MBA field of a picture of mbCount macroblocks.
int mbaBits(int mbCount);
// A slice header before macroblock mb (anywhere when mb is negative).
SliceHeader sliceHeader(BitSource &bs, const Picture &pic, int mb);
// Its fields after the start code.
SliceHeader sliceHeaderFields(BitSource &bs, const Picture &pic, int mb);
// A block's events as decodeBlockEvents reads them with H.263's coding
// (advanced: Annex I's intra table), into levels at their scan indices
// (cleared by the caller), coded given the indices; returns how many.
// Untraced, the plain events and the fixed-length escapes are decoded from
// 32-bit look-aheads, each consumed by one flush; decodeBlockEvents reads
// what a look-ahead does not hold whole, what is faulty and the trace.
int blockEvents(BitSource &bs, bool advanced, int first, bool modifiedQuant, int (&escapes)[3],
                int16_t *levels, uint64_t &coded);
// Where a fault inside the picture's macroblocks goes when the parser
// resynchronises: bit (where the parser stood) and what went wrong.
using FaultReport = std::function<void(int64_t bit, const std::string &what)>;
// Every macroblock of the picture, GOB and slice headers included, each
// handed to the sink. With faults (the parser resynchronises), a fault or a
// skipped GOB or slice goes there and to the sink as a loss, and the parser
// goes on at the next GOB or slice header. Returns -1, or with faults where
// the picture ends (the next picture's start code, or the end of the data)
// when a damaged macroblock's last code read past it.
// segmented (with faults): whether the stream has shown GOB or slice
// headers, read and updated.
int64_t pictureMacroblocks(BitSource &bs, const Picture &pic, Fanout &sink,
                           const FaultReport *faults = nullptr, bool *segmented = nullptr);
// The zero stuffing after the last macroblock, followed by the next picture
// start code, the end-of-sequence code or the end of the data; returns the
// bit position after the stuffing.
int64_t pictureEnd(BitSource &bs);

}  // namespace inspect::h263
