// SPDX-License-Identifier: BSD-2-Clause
// One-probe decoding of a coefficient code from its 12-bit look-ahead, in
// the B-17 (inter) and I.2 (advanced intra) three-range families.
#include "tables/three_range.h"
#include "zrmpeg4base.h"

namespace {

using zr::tables::probe_coefficient;

// Consumes the code through the exported, interposable Mp4Flushbits.
const Mp4VlcEntry *consume(Mp4BitReader *reader, const Mp4VlcEntry *entry)
{
    if (entry != nullptr)
        Mp4Flushbits(reader, uint32_t(entry->len));
    return entry;
}

}  // namespace

// The tables are named by their exported symbols, not by their hidden
// storage: the returned pointer must point into the object the caller sees,
// which an executable may have copied (a copy relocation) and which is then
// not the library's own.
extern "C" {

const Mp4VlcEntry *Mp4VldTableB17(Mp4BitReader *reader, int32_t code)
{
    return consume(reader, probe_coefficient(mp4_tableB17_1, mp4_tableB17_2, mp4_tableB17_3, code));
}

const Mp4VlcEntry *Mp4VldTableI2(Mp4BitReader *reader, int32_t code)
{
    return consume(reader, probe_coefficient(mp4_tableI2_1, mp4_tableI2_2, mp4_tableI2_3, code));
}

}  // extern "C"
