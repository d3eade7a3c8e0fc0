// The lookups consume through the exported Mp4Flushbits: this executable
// defines its own, ahead of the library's in the symbol search order, which
// records each call and forwards to the library's definition.
#include "zrmpeg4base.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

namespace {

// Records the reader and bit count of each Mp4Flushbits call, then passes the call on to the next
// definition in the symbol search order. The test runs both lookups over sampled look-aheads and
// compares the recorded calls with the returned entry: one call carrying its len, or none when the
// result is null.
struct Call {
    Mp4BitReader *reader;
    uint32_t n;
};
std::vector<Call> g_calls;

using FlushFn = void (*)(Mp4BitReader *, uint32_t);

FlushFn library_flushbits()
{
    // RTLD_NEXT starts the search after this executable; a plain lookup by name could find the
    // function below, which would then call itself without end.
    static FlushFn next = reinterpret_cast<FlushFn>(dlsym(RTLD_NEXT, "Mp4Flushbits"));
    return next;
}

}  // namespace

extern "C" void Mp4Flushbits(Mp4BitReader *reader, uint32_t n)
{
    g_calls.push_back({reader, n});
    library_flushbits()(reader, n);
}

namespace {

using Lookup = const Mp4VlcEntry *(*)(Mp4BitReader *, int32_t);

TEST(FlushbitsInterposed, LookupsCallTheExportedSymbolOnceWithLen)
{
    ASSERT_NE(library_flushbits(), nullptr) << "the library's Mp4Flushbits";
    ASSERT_NE(library_flushbits(), &Mp4Flushbits);
    const struct {
        const char *name;
        Lookup lookup;
    } lookups[] = {{"Mp4VldTableB17", Mp4VldTableB17}, {"Mp4VldTableI2", Mp4VldTableI2}};
    alignas(4) uint8_t ring[16] = {};
    for (const auto &l : lookups) {
        // The step of 7 gives 586 look-aheads, from 0 up to 4095 exactly.
        for (int32_t code = 0; code < 4096; code += 7) {
            ring[0] = uint8_t(code >> 4);
            ring[1] = uint8_t(code << 4);
            Mp4BitReader reader;
            Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
            // Cleared after Mp4Initbits, so that the list holds just the lookup's own calls.
            g_calls.clear();
            const Mp4VlcEntry *e = l.lookup(&reader, code);
            if (e == nullptr) {
                EXPECT_TRUE(g_calls.empty())
                    << l.name << " look-ahead " << code << ": calls on null";
                continue;
            }
            ASSERT_EQ(g_calls.size(), 1u) << l.name << " look-ahead " << code << ": calls";
            EXPECT_EQ(g_calls[0].reader, &reader) << l.name << " look-ahead " << code;
            EXPECT_EQ(g_calls[0].n, uint32_t(e->len)) << l.name << " look-ahead " << code;
            // Shows that the forwarded call took effect on the reader, beyond having been
            // recorded.
            EXPECT_EQ(Mp4Bitpos(&reader), e->len)
                << l.name << " look-ahead " << code << ": forwarded";
        }
    }
}

}  // namespace
