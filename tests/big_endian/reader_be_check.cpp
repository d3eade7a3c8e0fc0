// SPDX-License-Identifier: BSD-2-Clause
// The bit reader built for big-endian AArch64 against the plain ring model:
// the window words hold the earliest stream byte in bits 31 to 24 whatever
// the host's byte order, so every record field and every result must be the
// model's, as on a little-endian host. Seeded random rings (every start
// alignment, rings small enough that the seam comes often) and operation
// sequences; each sequence stops at its first difference, and the last line
// says how many differed.
#include "bits/ring_model.h"
#include "freestanding.h"
#include "zrmpeg4base.h"

namespace {

using zr::test::RingModel;

// xorshift64*: the same sequence on every host.
struct Rng {
    uint64_t s;
    uint32_t operator()()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
};

alignas(16) uint8_t g_pool[4096 + 16];

// Differences printed in full; past them only counted.
constexpr uint32_t kPrinted = 8;
uint32_t g_printed = 0;

struct Sequence {
    uint32_t seed;
    const Mp4BitReader *r;
    const RingModel *m;
    const char *op;
    uint32_t arg;
    bool failed = false;

    void field(const char *name, uint64_t actual, uint64_t expected)
    {
        if (failed || actual == expected)
            return;
        failed = true;
        if (g_printed++ >= kPrinted)
            return;
        be::out("seed ");
        be::out_u64(seed);
        be::out(", after ");
        be::out(op);
        be::out("(");
        be::out_u64(arg);
        be::out("): ");
        be::out(name);
        be::out(" expected ");
        be::out_hex(expected);
        be::out(", got ");
        be::out_hex(actual);
        be::out("\n");
    }
    bool check(const char *what, uint32_t n, uint64_t actual, uint64_t expected)
    {
        op = what;
        arg = n;
        field("result", actual, expected);
        field("dataLen", r->dataLen, m->dataLen);
        field("loadedBytes", uint32_t(r->loadedBytes), m->loaded);
        field("origin", uint64_t(r->origin - m->ring), m->originIndex);
        field("ringStart", uint64_t(r->ringStart - m->ring), 0);
        field("ringEnd", uint64_t(r->ringEnd - m->ring), m->size - 1);
        field("readPtr", uint64_t(r->readPtr - m->ring), m->next);
        field("bitPos", r->bitPos, m->bitPos);
        field("curWord", r->curWord, m->cur_word());
        field("nextWord", r->nextWord, m->next_word());
        return !failed;
    }
};

// One seeded sequence; false when the reader and the model differed.
bool run_sequence(uint32_t seed)
{
    Rng rng{0x9E3779B97F4A7C15ull * (seed + 1)};
    const size_t size = rng() % 2 ? 1 + rng() % 40 : 41 + rng() % 4000;
    uint8_t *ring = g_pool + rng() % 4;
    for (size_t i = 0; i < size; i++)
        ring[i] = uint8_t(rng());
    RingModel m;
    Mp4BitReader r;
    Sequence s{seed, &r, &m, "", 0};
    const size_t start = rng() % size;
    const uint32_t len = rng() % (2 * uint32_t(size) + 1);
    Mp4Initbits(&r, ring + start, len, ring, ring + size - 1);
    m.init(ring, size, start, len);
    if (!s.check("Mp4Initbits", uint32_t(start), 0, 0))
        return false;
    for (int i = 0; i < 200; i++) {
        const uint32_t n = 1 + rng() % 32;
        bool ok = true;
        switch (rng() % 9) {
        case 0:
            Mp4Flushbits(&r, n - 1);
            m.flush(n - 1);
            ok = s.check("Mp4Flushbits", n - 1, 0, 0);
            break;
        case 1:
            ok = s.check("Mp4Showbits", n, Mp4Showbits(&r, int32_t(n)), m.stream_bits(int(n)));
            break;
        case 2:
        case 3: {
            const uint64_t want = m.stream_bits(int(n));
            const uint32_t got = Mp4Getbits(&r, int32_t(n));
            m.flush(n);
            ok = s.check("Mp4Getbits", n, got, want);
            break;
        }
        case 4: {
            const uint64_t want = m.stream_bits(1);
            const uint32_t got = Mp4Getbits1(&r);
            m.flush(1);
            ok = s.check("Mp4Getbits1", 1, got, want);
            break;
        }
        case 5: {
            const size_t p = rng() % size;
            Mp4SetSlice(&r, ring + p);
            m.set_slice(p);
            ok = s.check("Mp4SetSlice", uint32_t(p), 0, 0);
            break;
        }
        case 6:
            Mp4SetldOffset(&r);
            m.setld_offset();
            ok = s.check("Mp4SetldOffset", 0, 0, 0);
            break;
        case 7: {
            const uint32_t offset = uint32_t(rng() % (16 * size));
            Mp4ResetSwBitsStatus(&r, offset);
            m.reset(offset);
            ok = s.check("Mp4ResetSwBitsStatus", offset, 0, 0);
            break;
        }
        default:
            ok = s.check("Mp4Bitpos", 0, uint32_t(Mp4Bitpos(&r)), uint32_t(m.position));
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

int be_main(int, char **)
{
    const uint32_t probe = 0x01020304;
    if (*reinterpret_cast<const uint8_t *>(&probe) != 0x01) {
        be::out("not a big-endian build\n");
        return 2;
    }
    constexpr uint32_t kSequences = 4000;
    uint32_t differ = 0;
    for (uint32_t seed = 1; seed <= kSequences; seed++)
        differ += run_sequence(seed) ? 0 : 1;
    be::out("reader on big-endian AArch64: ");
    be::out_u64(differ);
    be::out(" of ");
    be::out_u64(kSequences);
    be::out(" sequences differ from the model\n");
    return differ == 0 ? 0 : 1;
}
