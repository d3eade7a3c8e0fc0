// SPDX-License-Identifier: BSD-2-Clause
// Start codes, resync markers and stuffing. Stuffing before a byte-aligned
// start code or resync marker is one '0' bit followed by '1' bits up to the
// next byte boundary; at a byte boundary it is the whole byte 0x7F.
#include "bits/reader.h"
#include "tables/table_storage.h"

#include <type_traits>

using namespace zr::bits;

namespace {

constexpr uint32_t kStuffingByte = 0x7F;
constexpr uint32_t kInvalidStuffing = 0xFFFFFFFF;

// The c-bit stuffing pattern: a '0' followed by c - 1 '1' bits.
constexpr uint32_t stuffing_pattern(uint32_t c) { return shl(1, c - 1) - 1; }

constexpr zr::tables::StorageOf<decltype(msk)> make_msk()
{
    std::remove_const_t<zr::tables::StorageOf<decltype(msk)>> t{};
    for (uint32_t i = 0; i < t.size(); i++)
        t[i] = i < 32 ? (uint32_t(1) << i) - 1 : 0xFFFFFFFF;
    return t;
}

}  // namespace

ZR_DEFINE_TABLE(msk, make_msk());

extern "C" {

void Mp4NextStartCode(Mp4BitReader *reader)
{
    Mp4Flushbits(reader, 1);
    Mp4Flushbits(reader, bits_to_boundary(reader));
}

void Mp4NextResyncMarker(Mp4BitReader *reader)
{
    Mp4Flushbits(reader, 1);
    Mp4Flushbits(reader, bits_to_boundary(reader));
}

int32_t Mp4CheckStuffingcode(const Mp4BitReader *reader, int32_t n)
{
    return peek(reader, uint32_t(n)) == stuffing_pattern(uint32_t(n)) ? 1 : 0;
}

uint32_t Mp4NextbitsBytealigned(const Mp4BitReader *reader, int32_t n, int32_t skipCheck,
                                int32_t *stuffLen)
{
    uint32_t c = bits_to_boundary(reader);
    if (c == 0)
        c = peek(reader, 8) == kStuffingByte ? 8 : 0;
    if (skipCheck == 0 && c != 0 && peek(reader, c) != stuffing_pattern(c))
        return kInvalidStuffing;
    // The n bits after the stuffing lie within the window; with bitPos + c
    // at 32 and n = 32 they are exactly nextWord.
    // The masks are read through the hidden storage: the exported name may
    // be bound to another object of the process (a program's own `msk`).
    uint32_t keep = uint32_t(n) <= 32 ? msk_storage[uint32_t(n)] : 0xFFFFFFFF;
    uint32_t v = peek(reader, c + uint32_t(n)) & keep;
    if (stuffLen != nullptr)
        *stuffLen = int32_t(c);
    return v;
}

}  // extern "C"
