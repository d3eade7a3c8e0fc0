// One-probe decoding of a coefficient code from its 12-bit look-ahead, in
// the B-17 (inter) and I.2 (advanced intra) three-range families.
#include "zrmpeg4base.h"

namespace {

struct Family {
    Mp4VlcEntry *range1;  // look-aheads 512..4095, first 7 bits
    Mp4VlcEntry *range2;  // 128..511, first 10 bits
    Mp4VlcEntry *range3;  // 8..127, all 12 bits
};

// The entry for `code`, or null for a look-ahead that begins no code: below
// 8 (nine leading 0 bits), negative, or wider than 12 bits.
const Mp4VlcEntry *probe(const Family &family, int32_t code)
{
    if (code > 4095)
        return nullptr;
    if (code >= 512)
        return &family.range1[(code >> 5) - 16];
    if (code >= 128)
        return &family.range2[(code >> 2) - 32];
    if (code >= 8)
        return &family.range3[code - 8];
    return nullptr;
}

// Consumes the code through the exported, interposable Mp4Flushbits.
const Mp4VlcEntry *decode(Mp4BitReader *reader, const Family &family, int32_t code)
{
    const Mp4VlcEntry *entry = probe(family, code);
    if (entry != nullptr)
        Mp4Flushbits(reader, uint32_t(entry->len));
    return entry;
}

}  // namespace

extern "C" const Mp4VlcEntry *Mp4VldTableB17(Mp4BitReader *reader, int32_t code)
{
    return decode(reader, Family{mp4_tableB17_1, mp4_tableB17_2, mp4_tableB17_3}, code);
}

extern "C" const Mp4VlcEntry *Mp4VldTableI2(Mp4BitReader *reader, int32_t code)
{
    return decode(reader, Family{mp4_tableI2_1, mp4_tableI2_2, mp4_tableI2_3}, code);
}
