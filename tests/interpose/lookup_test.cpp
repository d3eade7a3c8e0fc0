// SPDX-License-Identifier: BSD-2-Clause
// The coefficient lookups consume through the process's first Mp4Flushbits
// (the shim's): one call, on the caller's reader, of the entry's len.
#include "interpose/shim.h"

#include <gtest/gtest.h>

namespace {

using zr::test::shim::flush_calls;
using zr::test::shim::library_flushbits;
using Lookup = const Mp4VlcEntry *(*)(Mp4BitReader *, int32_t);

TEST(LookupsInterposed, LookupsCallTheExportedSymbolOnceWithLen)
{
    ASSERT_NE(library_flushbits(), nullptr) << "the library's Mp4Flushbits";
    ASSERT_NE(library_flushbits(), &Mp4Flushbits);
    const struct {
        const char *name;
        Lookup lookup;
    } lookups[] = {{"Mp4VldTableB17", Mp4VldTableB17}, {"Mp4VldTableI2", Mp4VldTableI2}};
    alignas(4) uint8_t ring[16] = {};
    for (const auto &l : lookups) {
        for (int32_t code = 0; code < 4096; code += 7) {
            ring[0] = uint8_t(code >> 4);
            ring[1] = uint8_t(code << 4);
            Mp4BitReader reader;
            Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
            flush_calls.clear();
            const Mp4VlcEntry *e = l.lookup(&reader, code);
            if (e == nullptr) {
                EXPECT_TRUE(flush_calls.empty())
                    << l.name << " look-ahead " << code << ": calls on null";
                continue;
            }
            ASSERT_EQ(flush_calls.size(), 1u) << l.name << " look-ahead " << code << ": calls";
            EXPECT_EQ(flush_calls[0].reader, &reader) << l.name << " look-ahead " << code;
            EXPECT_EQ(flush_calls[0].n, uint32_t(e->len)) << l.name << " look-ahead " << code;
            EXPECT_EQ(Mp4Bitpos(&reader), e->len)
                << l.name << " look-ahead " << code << ": forwarded";
        }
    }
}

}  // namespace
