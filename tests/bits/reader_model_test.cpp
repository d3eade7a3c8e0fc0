// The reader against the plain ring model over seeded random rings, start
// alignments and operation sequences: every result and every record field is
// compared after every call.
#include "ring_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>

namespace {

using zr::test::RingModel;

// A ring of `size` bytes at a chosen address alignment. Exact rings are
// allocations of their own, so that AddressSanitizer sees any read outside.
struct Ring {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t *start;
    size_t size;

    Ring(std::mt19937 &rng, size_t n, bool exact)
        : size(n)
    {
        if (exact) {
            storage.reset(new uint8_t[n]);
            start = storage.get();
        } else {
            storage.reset(new uint8_t[n + 8]);
            for (size_t i = 0; i < n + 8; i++)
                storage[i] = 0xA5;
            start = storage.get() + 1 + rng() % 3;
        }
        // Mostly random bytes, with runs that make stuffing and start-code
        // patterns likely.
        for (size_t i = 0; i < n; i++) {
            uint32_t pick = rng() % 8;
            start[i] = pick == 0 ? 0x7F : pick == 1 ? 0xFF : pick == 2 ? 0x00 : uint8_t(rng());
        }
    }
};

size_t pick_ring_size(std::mt19937 &rng)
{
    switch (rng() % 4) {
    case 0:
        return 1 + rng() % 10;  // below the repositioning limit
    case 1:
        return 11 + rng() % 21;  // small: the seam comes often
    case 2:
        return 32 + rng() % 224;
    default:
        return 256 + rng() % 3841;
    }
}

// Next bits of the stream as the reader must see them, as a model of the
// length code of a sprite warping point.
int model_dmv_length(const RingModel &m, int *consumed)
{
    static const char *const kCodes[] = {"00",         "010",         "011",         "100",
                                         "101",        "110",         "1110",        "11110",
                                         "111110",     "1111110",     "11111110",    "111111110",
                                         "1111111110", "11111111110", "111111111110"};
    for (int len = 0; len <= 14; len++) {
        std::string code = kCodes[len];
        int n = int(code.size());
        uint64_t v = m.stream_bits(n);
        uint64_t want = std::stoull(code, nullptr, 2);
        if (v == want) {
            *consumed = n;
            return len;
        }
    }
    *consumed = 13;
    return -1;
}

class ReaderModel : public ::testing::Test {
protected:
    void run_sequence(uint32_t seed);
};

void ReaderModel::run_sequence(uint32_t seed)
{
    std::mt19937 rng(seed);
    size_t size = pick_ring_size(rng);
    Ring ring(rng, size, rng() % 2 == 0);
    RingModel m;
    Mp4BitReader r;
    std::memset(&r, 0xCD, sizeof r);

    size_t start = rng() % size;
    uint32_t len = rng() % (2 * uint32_t(size) + 1);
    Mp4Initbits(&r, ring.start + start, len, ring.start, ring.start + size - 1);
    m.init(ring.start, size, start, len);

    std::ostringstream history;
    history << "seed " << seed << ", ring " << size << " bytes at address%4 "
            << reinterpret_cast<uintptr_t>(ring.start) % 4 << ", Mp4Initbits(start " << start
            << ", len " << len << ")";
    auto check = [&](const std::string &op, uint64_t actual, uint64_t expected) {
        std::string diff = zr::test::compare_fields(r, m);
        if (actual != expected)
            diff = "result: expected " + std::to_string(expected) + ", got " +
                   std::to_string(actual) + "; " + diff;
        if (!diff.empty())
            ADD_FAILURE() << history.str() << "\nafter " << op << ": " << diff;
        history << "; " << op;
        return diff.empty();
    };
    if (!check("(init)", 0, 0))
        return;

    const int ops = 150 + int(rng() % 150);
    for (int i = 0; i < ops; i++) {
        std::ostringstream op;
        bool ok = true;
        switch (rng() % 19) {
        case 0: {
            uint32_t n = rng() % 33;
            op << "Mp4Flushbits(" << n << ")";
            Mp4Flushbits(&r, n);
            m.flush(n);
            ok = check(op.str(), 0, 0);
            break;
        }
        case 1:
        case 2: {
            int n = 1 + int(rng() % 32);
            uint32_t want = uint32_t(m.stream_bits(n));
            op << "Mp4Showbits(" << n << ")";
            ok = check(op.str(), Mp4Showbits(&r, n), want);
            op << "/Mp4Nextbits";
            ok = ok && check(op.str(), Mp4Nextbits(&r, n), want);
            break;
        }
        case 3:
        case 4: {
            int n = 1 + int(rng() % 32);
            uint32_t want = uint32_t(m.stream_bits(n));
            op << "Mp4Getbits(" << n << ")";
            uint32_t got = Mp4Getbits(&r, n);
            m.flush(uint32_t(n));
            ok = check(op.str(), got, want);
            break;
        }
        case 5: {
            uint32_t want = uint32_t(m.stream_bits(1));
            ok = check("Mp4Showbits1", Mp4Showbits1(&r), want);
            break;
        }
        case 6: {
            uint32_t want = uint32_t(m.stream_bits(1));
            uint32_t got = Mp4Getbits1(&r);
            m.flush(1);
            ok = check("Mp4Getbits1", got, want);
            break;
        }
        case 7: {
            ok = check("Mp4Bitpos", uint32_t(Mp4Bitpos(&r)), uint32_t(m.position));
            uint32_t c = uint32_t(m.position);
            uint32_t touched = c / 8 + (c % 8 != 0);
            ok = ok && check("Mp4GetLeftData", uint32_t(Mp4GetLeftData(&r)), m.dataLen - touched);
            break;
        }
        case 8: {
            uint32_t n = rng() % 40;
            op << "Mp4Bytealigned(" << n << ")";
            ok = check(op.str(), uint32_t(Mp4Bytealigned(&r, n)), (m.bit_in_byte() + n) % 8 == 0);
            break;
        }
        case 9: {
            uint32_t k = uint32_t(8 - m.bit_in_byte()) % 8;
            int32_t got = Mp4Bytealign(&r);
            m.flush(k);
            ok = check("Mp4Bytealign", uint32_t(got), k);
            break;
        }
        case 10: {
            size_t p = rng() % size;
            op << "Mp4SetSlice(" << p << ")";
            Mp4SetSlice(&r, ring.start + p);
            m.set_slice(p);
            ok = check(op.str(), 0, 0);
            break;
        }
        case 11: {
            Mp4SetldOffset(&r);
            m.setld_offset();
            ok = check("Mp4SetldOffset", 0, 0);
            break;
        }
        case 12: {
            // Inside the callers' limit (byte offset below twice the ring)
            // most of the time, beyond it now and then.
            uint64_t limit = rng() % 8 == 0 ? 16 * uint64_t(size) : 2 * uint64_t(size);
            uint32_t bitOffset = uint32_t(rng() % (8 * limit));
            op << "Mp4ResetSwBitsStatus(" << bitOffset << ")";
            Mp4ResetSwBitsStatus(&r, bitOffset);
            m.reset(bitOffset);
            ok = check(op.str(), 0, 0);
            break;
        }
        case 13: {
            bool resync = rng() % 2;
            uint32_t k = 1 + uint32_t(8 - (m.bit_in_byte() + 1) % 8) % 8;
            if (resync)
                Mp4NextResyncMarker(&r);
            else
                Mp4NextStartCode(&r);
            m.flush(1);
            m.flush(k - 1);
            ok = check(resync ? "Mp4NextResyncMarker" : "Mp4NextStartCode", 0, 0);
            break;
        }
        case 14: {
            int n = 1 + int(rng() % 32);
            uint64_t pattern = (uint64_t(1) << (n - 1)) - 1;
            op << "Mp4CheckStuffingcode(" << n << ")";
            ok =
                check(op.str(), uint32_t(Mp4CheckStuffingcode(&r, n)), m.stream_bits(n) == pattern);
            break;
        }
        case 15:
        case 16: {
            int n = int(rng() % 33);
            int32_t skip = rng() % 3 == 0 ? int32_t(rng() % 5) : 0;
            bool withLen = rng() % 4 != 0;
            int b = m.bit_in_byte();
            int c = b != 0 ? 8 - b : (m.stream_bits(8) == 0x7F ? 8 : 0);
            bool valid = skip != 0 || c == 0 || m.stream_bits(c) == (uint64_t(1) << (c - 1)) - 1;
            uint32_t want = valid ? uint32_t(m.stream_bits(n, c)) : 0xFFFFFFFFu;
            int32_t stuff = -77;
            op << "Mp4NextbitsBytealigned(" << n << ", " << skip << ", "
               << (withLen ? "&c" : "null") << ")";
            ok = check(op.str(), Mp4NextbitsBytealigned(&r, n, skip, withLen ? &stuff : nullptr),
                       want);
            if (withLen)
                ok = ok && check(op.str() + " stuffLen", uint32_t(stuff),
                                 valid ? uint32_t(c) : uint32_t(-77));
            break;
        }
        case 17: {
            int consumed = 0;
            int want = model_dmv_length(m, &consumed);
            int32_t got = Mp4ReadDmvLength(&r);
            m.flush(uint32_t(consumed));
            ok = check("Mp4ReadDmvLength", uint32_t(got), uint32_t(want));
            break;
        }
        default: {
            int n = int(rng() % 32);
            int64_t v = int64_t(m.stream_bits(n));
            int64_t want = n == 0 ? 0 : (v >> (n - 1)) ? v : v - ((int64_t(1) << n) - 1);
            op << "Mp4ReadDmvCode(" << n << ")";
            int32_t got = Mp4ReadDmvCode(&r, n);
            m.flush(uint32_t(n));
            ok = check(op.str(), uint32_t(got), uint32_t(want));
            break;
        }
        }
        if (!ok)
            return;
    }
}

TEST_F(ReaderModel, RandomSequencesMatchThePlainModel)
{
    for (uint32_t seed = 1; seed <= 4000; seed++) {
        run_sequence(seed);
        if (HasFailure())
            return;
    }
}

}  // namespace
