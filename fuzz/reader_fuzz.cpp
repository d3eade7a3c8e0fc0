// libFuzzer target: a random ring and a random sequence of reader operations,
// the library against the plain ring model of the reader tests. Every result
// and every record field is compared after every call; a difference is
// printed with the operations that led to it, and aborts.
//
// Input: the integers (from the end of the input) choose the ring's size,
// its placement in its allocation, the start and the operations with their
// arguments; the bytes (from the front) fill the ring.
#include "ring_model.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using zr::test::RingModel;

constexpr int kMaxOps = 4000;

// The length code of a sprite warping point that the stream begins with;
// -1 after twelve '1' bits.
int model_dmv_length(const RingModel &m, int *consumed)
{
    if (m.stream_bits(2) == 0) {
        *consumed = 2;
        return 0;
    }
    if (m.stream_bits(2) != 3) {
        *consumed = 3;
        return int(m.stream_bits(3)) - 1;  // 010..101 give 1..4
    }
    // '11' then i - 5 more '1' bits and a '0' for length i = 5..14.
    for (int ones = 2; ones < 12; ones++) {
        if ((m.stream_bits(ones + 1) & 1) == 0) {
            *consumed = ones + 1;
            return ones + 3;
        }
    }
    *consumed = 13;
    return -1;
}

int32_t model_dmv_code(const RingModel &m, int len)
{
    if (len == 0)
        return 0;
    int64_t v = int64_t(m.stream_bits(len));
    return int32_t((v >> (len - 1)) ? v : v - ((int64_t(1) << len) - 1));
}

struct Session {
    RingModel m;
    Mp4BitReader r;
    std::string history;

    [[noreturn]] void fail(const std::string &op, const std::string &diff)
    {
        std::fprintf(stderr, "reader differs from the model\n%s\nafter %s: %s\n", history.c_str(),
                     op.c_str(), diff.c_str());
        std::abort();
    }

    void check(const std::string &op, uint64_t actual, uint64_t expected)
    {
        std::string diff = zr::test::compare_fields(r, m);
        if (actual != expected)
            diff = "result: expected " + std::to_string(expected) + ", got " +
                   std::to_string(actual) + "; " + diff;
        if (!diff.empty())
            fail(op, diff);
        history += "; " + op;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    size_t ringSize = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(1, 40)
                                       : in.ConsumeIntegralInRange<size_t>(1, 4096);
    // The ring ends where its allocation ends, so that AddressSanitizer sees
    // a read past ringEnd; at placement 0 it begins there too.
    size_t placement = in.ConsumeIntegralInRange<size_t>(0, 3);
    std::unique_ptr<uint8_t[]> storage(new uint8_t[placement + ringSize]);
    uint8_t *ring = storage.get() + placement;
    std::memset(storage.get(), 0xA5, placement);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(ringSize);
    for (size_t i = 0; i < ringSize; i++)
        ring[i] = i < bytes.size() ? bytes[i] : uint8_t(0x7F ^ (i * 37));

    Session s;
    std::memset(&s.r, 0xCD, sizeof s.r);
    size_t start = in.ConsumeIntegralInRange<size_t>(0, ringSize - 1);
    uint32_t len = in.ConsumeIntegral<uint32_t>();
    Mp4Initbits(&s.r, ring + start, len, ring, ring + ringSize - 1);
    s.m.init(ring, ringSize, start, len);
    s.history = "ring " + std::to_string(ringSize) + " bytes at address%4 " +
                std::to_string(reinterpret_cast<uintptr_t>(ring) % 4) + ", Mp4Initbits(start " +
                std::to_string(start) + ", len " + std::to_string(len) + ")";
    s.check("(init)", 0, 0);

    RingModel &m = s.m;
    Mp4BitReader *r = &s.r;
    for (int i = 0; i < kMaxOps && in.remaining_bytes() > 0; i++) {
        switch (in.ConsumeIntegralInRange<int>(0, 17)) {
        case 0: {
            uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 32);
            Mp4Flushbits(r, n);
            m.flush(n);
            s.check("Mp4Flushbits(" + std::to_string(n) + ")", 0, 0);
            break;
        }
        case 1: {
            int n = in.ConsumeIntegralInRange<int>(1, 32);
            uint32_t want = uint32_t(m.stream_bits(n));
            s.check("Mp4Showbits(" + std::to_string(n) + ")", Mp4Showbits(r, n), want);
            s.check("Mp4Nextbits(" + std::to_string(n) + ")", Mp4Nextbits(r, n), want);
            break;
        }
        case 2: {
            int n = in.ConsumeIntegralInRange<int>(1, 32);
            uint32_t want = uint32_t(m.stream_bits(n));
            uint32_t got = Mp4Getbits(r, n);
            m.flush(uint32_t(n));
            s.check("Mp4Getbits(" + std::to_string(n) + ")", got, want);
            break;
        }
        case 3:
            s.check("Mp4Showbits1", Mp4Showbits1(r), m.stream_bits(1));
            break;
        case 4: {
            uint32_t want = uint32_t(m.stream_bits(1));
            uint32_t got = Mp4Getbits1(r);
            m.flush(1);
            s.check("Mp4Getbits1", got, want);
            break;
        }
        case 5: {
            uint32_t c = uint32_t(m.position);
            uint32_t touched = c / 8 + (c % 8 != 0);
            s.check("Mp4Bitpos", uint32_t(Mp4Bitpos(r)), uint32_t(m.position));
            s.check("Mp4GetLeftData", uint32_t(Mp4GetLeftData(r)), m.dataLen - touched);
            break;
        }
        case 6: {
            uint32_t n = in.ConsumeIntegral<uint32_t>();
            s.check("Mp4Bytealigned(" + std::to_string(n) + ")", uint32_t(Mp4Bytealigned(r, n)),
                    (uint32_t(m.bit_in_byte()) + n) % 8 == 0);
            break;
        }
        case 7: {
            uint32_t k = uint32_t(8 - m.bit_in_byte()) % 8;
            int32_t got = Mp4Bytealign(r);
            m.flush(k);
            s.check("Mp4Bytealign", uint32_t(got), k);
            break;
        }
        case 8: {
            size_t p = in.ConsumeIntegralInRange<size_t>(0, ringSize - 1);
            Mp4SetSlice(r, ring + p);
            m.set_slice(p);
            s.check("Mp4SetSlice(" + std::to_string(p) + ")", 0, 0);
            break;
        }
        case 9:
            Mp4SetldOffset(r);
            m.setld_offset();
            s.check("Mp4SetldOffset", 0, 0);
            break;
        case 10: {
            // Mostly within the callers' limits (a byte offset below twice
            // the ring), any offset now and then.
            uint32_t bitOffset = in.ConsumeIntegral<uint32_t>();
            if (in.ConsumeIntegralInRange<int>(0, 7) != 0)
                bitOffset %= uint32_t(16 * ringSize);
            Mp4ResetSwBitsStatus(r, bitOffset);
            m.reset(bitOffset);
            s.check("Mp4ResetSwBitsStatus(" + std::to_string(bitOffset) + ")", 0, 0);
            break;
        }
        case 11: {
            bool resync = in.ConsumeBool();
            uint32_t k = 1 + uint32_t(8 - (m.bit_in_byte() + 1) % 8) % 8;
            if (resync)
                Mp4NextResyncMarker(r);
            else
                Mp4NextStartCode(r);
            m.flush(1);
            m.flush(k - 1);
            s.check(resync ? "Mp4NextResyncMarker" : "Mp4NextStartCode", 0, 0);
            break;
        }
        case 12: {
            int n = in.ConsumeIntegralInRange<int>(1, 32);
            uint64_t pattern = (uint64_t(1) << (n - 1)) - 1;
            s.check("Mp4CheckStuffingcode(" + std::to_string(n) + ")",
                    uint32_t(Mp4CheckStuffingcode(r, n)), m.stream_bits(n) == pattern);
            break;
        }
        case 13: {
            int n = in.ConsumeIntegralInRange<int>(0, 32);
            int32_t skip = in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() : 0;
            bool withLen = in.ConsumeBool();
            int b = m.bit_in_byte();
            int c = b != 0 ? 8 - b : (m.stream_bits(8) == 0x7F ? 8 : 0);
            bool valid = skip != 0 || c == 0 || m.stream_bits(c) == (uint64_t(1) << (c - 1)) - 1;
            uint32_t want = valid ? uint32_t(m.stream_bits(n, c)) : 0xFFFFFFFFu;
            int32_t stuff = -77;
            std::string op = "Mp4NextbitsBytealigned(" + std::to_string(n) + ", " +
                             std::to_string(skip) + ", " + (withLen ? "&c" : "null") + ")";
            s.check(op, Mp4NextbitsBytealigned(r, n, skip, withLen ? &stuff : nullptr), want);
            if (withLen)
                s.check(op + " stuffLen", uint32_t(stuff), valid ? uint32_t(c) : uint32_t(-77));
            break;
        }
        case 14: {
            int consumed = 0;
            int want = model_dmv_length(m, &consumed);
            int32_t got = Mp4ReadDmvLength(r);
            m.flush(uint32_t(consumed));
            s.check("Mp4ReadDmvLength", uint32_t(got), uint32_t(want));
            break;
        }
        case 15: {
            int n = in.ConsumeIntegralInRange<int>(0, 31);
            int32_t want = model_dmv_code(m, n);
            int32_t got = Mp4ReadDmvCode(r, n);
            m.flush(uint32_t(n));
            s.check("Mp4ReadDmvCode(" + std::to_string(n) + ")", uint32_t(got), uint32_t(want));
            break;
        }
        default: {
            // Peeks outside the domain: any value, but no undefined
            // behaviour and nothing changed.
            int32_t n = in.ConsumeIntegral<int32_t>();
            Mp4BitReader before = *r;
            (void)Mp4Showbits(r, n);
            (void)Mp4CheckStuffingcode(r, n);
            if (std::memcmp(&before, r, sizeof before) != 0)
                s.fail("Mp4Showbits/Mp4CheckStuffingcode(" + std::to_string(n) + ")",
                       "a peek changed the record");
            break;
        }
        }
    }
    return 0;
}
