// SPDX-License-Identifier: BSD-2-Clause
// One driver of reader operations against the plain ring model, shared by the
// seeded differential test (reader_model_test.cpp) and the libFuzzer target
// (fuzz/reader_fuzz.cpp). Each step picks an operation and its arguments
// from a source of choices, runs it on the library and on the model, and
// compares the result and every record field.
//
// A source of choices has range(lo, hi), a number in lo..hi inclusive, and
// any(), any 32-bit number.
#ifndef ZR_TESTS_BITS_READER_DRIVER_H
#define ZR_TESTS_BITS_READER_DRIVER_H

#include "bits/ring_model.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zr::test {

// The length code of a sprite warping point that the stream begins with, by
// its code table; sets the bits it takes (13 for the invalid code, -1).
inline int model_dmv_length(const RingModel &m, int *consumed)
{
    static const char *const kCodes[] = {"00",         "010",         "011",         "100",
                                         "101",        "110",         "1110",        "11110",
                                         "111110",     "1111110",     "11111110",    "111111110",
                                         "1111111110", "11111111110", "111111111110"};
    for (int len = 0; len <= 14; len++) {
        const std::string code = kCodes[len];
        const int n = int(code.size());
        if (m.stream_bits(n) == std::stoull(code, nullptr, 2)) {
            *consumed = n;
            return len;
        }
    }
    *consumed = 13;
    return -1;
}

// The value of the len-bit dmv code that the stream begins with: v with a
// leading 1, v - (2^len - 1) with a leading 0.
inline int32_t model_dmv_code(const RingModel &m, int len)
{
    if (len == 0)
        return 0;
    const int64_t v = int64_t(m.stream_bits(len));
    return int32_t((v >> (len - 1)) ? v : v - ((int64_t(1) << len) - 1));
}

class ReaderDriver {
public:
    // Mp4Initbits on both; false (with failure() set) if they differ already.
    bool start(const uint8_t *ring, size_t size, size_t start, uint32_t len)
    {
        ring_ = ring;
        size_ = size;
        std::memset(&r_, 0xCD, sizeof r_);
        Mp4Initbits(&r_, ring + start, len, ring, ring + size - 1);
        m_.init(ring, size, start, len);
        history_ = "ring " + std::to_string(size) + " bytes at address%4 " +
                   std::to_string(reinterpret_cast<uintptr_t>(ring) % 4) + ", Mp4Initbits(start " +
                   std::to_string(start) + ", len " + std::to_string(len) + ")";
        return check("(init)", 0, 0);
    }

    // One operation; false (with failure() set) at the first difference.
    template <class Choices>
    bool step(Choices &pick)
    {
        RingModel &m = m_;
        Mp4BitReader *r = &r_;
        switch (pick.range(0, 19)) {
        case 0: {
            const uint32_t n = pick.range(0, 32);
            Mp4Flushbits(r, n);
            m.flush(n);
            return check("Mp4Flushbits(" + std::to_string(n) + ")", 0, 0);
        }
        case 1:
        case 2: {
            const int n = int(pick.range(1, 32));
            const uint32_t want = uint32_t(m.stream_bits(n));
            return check("Mp4Showbits(" + std::to_string(n) + ")", Mp4Showbits(r, n), want) &&
                   check("Mp4Nextbits(" + std::to_string(n) + ")", Mp4Nextbits(r, n), want);
        }
        case 3:
        case 4: {
            const int n = int(pick.range(1, 32));
            const uint32_t want = uint32_t(m.stream_bits(n));
            const uint32_t got = Mp4Getbits(r, n);
            m.flush(uint32_t(n));
            return check("Mp4Getbits(" + std::to_string(n) + ")", got, want);
        }
        case 5:
            return check("Mp4Showbits1", Mp4Showbits1(r), m.stream_bits(1));
        case 6: {
            const uint32_t want = uint32_t(m.stream_bits(1));
            const uint32_t got = Mp4Getbits1(r);
            m.flush(1);
            return check("Mp4Getbits1", got, want);
        }
        case 7: {
            const uint32_t c = uint32_t(m.position);
            const uint32_t touched = c / 8 + (c % 8 != 0);
            return check("Mp4Bitpos", uint32_t(Mp4Bitpos(r)), uint32_t(m.position)) &&
                   check("Mp4GetLeftData", uint32_t(Mp4GetLeftData(r)), m.dataLen - touched);
        }
        case 8: {
            const uint32_t n = pick.range(0, 7) == 0 ? pick.any() : pick.range(0, 39);
            return check("Mp4Bytealigned(" + std::to_string(n) + ")",
                         uint32_t(Mp4Bytealigned(r, n)), (uint32_t(m.bit_in_byte()) + n) % 8 == 0);
        }
        case 9: {
            const uint32_t k = uint32_t(8 - m.bit_in_byte()) % 8;
            const int32_t got = Mp4Bytealign(r);
            m.flush(k);
            return check("Mp4Bytealign", uint32_t(got), k);
        }
        case 10: {
            const size_t p = pick.range(0, uint32_t(size_ - 1));
            Mp4SetSlice(r, ring_ + p);
            m.set_slice(p);
            return check("Mp4SetSlice(" + std::to_string(p) + ")", 0, 0);
        }
        case 11:
            Mp4SetldOffset(r);
            m.setld_offset();
            return check("Mp4SetldOffset", 0, 0);
        case 12: {
            // Mostly within the callers' limit (a byte offset below twice the
            // ring), beyond it now and then, any offset at times.
            uint32_t bitOffset = pick.any();
            const uint32_t where = pick.range(0, 7);
            if (where == 1)
                bitOffset %= uint32_t(8 * 16 * size_);
            else if (where != 0)
                bitOffset %= uint32_t(8 * 2 * size_);
            Mp4ResetSwBitsStatus(r, bitOffset);
            m.reset(bitOffset);
            return check("Mp4ResetSwBitsStatus(" + std::to_string(bitOffset) + ")", 0, 0);
        }
        case 13: {
            const bool resync = pick.range(0, 1) != 0;
            const uint32_t k = 1 + uint32_t(8 - (m.bit_in_byte() + 1) % 8) % 8;
            if (resync)
                Mp4NextResyncMarker(r);
            else
                Mp4NextStartCode(r);
            m.flush(1);
            m.flush(k - 1);
            return check(resync ? "Mp4NextResyncMarker" : "Mp4NextStartCode", 0, 0);
        }
        case 14: {
            const int n = int(pick.range(1, 32));
            const uint64_t pattern = (uint64_t(1) << (n - 1)) - 1;
            return check("Mp4CheckStuffingcode(" + std::to_string(n) + ")",
                         uint32_t(Mp4CheckStuffingcode(r, n)), m.stream_bits(n) == pattern);
        }
        case 15:
        case 16: {
            const int n = int(pick.range(0, 32));
            const uint32_t skipKind = pick.range(0, 3);
            const int32_t skip = skipKind == 0 ? int32_t(pick.any()) : skipKind == 1 ? 1 : 0;
            const bool withLen = pick.range(0, 3) != 0;
            const int b = m.bit_in_byte();
            const int c = b != 0 ? 8 - b : (m.stream_bits(8) == 0x7F ? 8 : 0);
            const bool valid =
                skip != 0 || c == 0 || m.stream_bits(c) == (uint64_t(1) << (c - 1)) - 1;
            const uint32_t want = valid ? uint32_t(m.stream_bits(n, c)) : 0xFFFFFFFFu;
            int32_t stuff = -77;
            const std::string op = "Mp4NextbitsBytealigned(" + std::to_string(n) + ", " +
                                   std::to_string(skip) + ", " + (withLen ? "&c" : "null") + ")";
            return check(op, Mp4NextbitsBytealigned(r, n, skip, withLen ? &stuff : nullptr),
                         want) &&
                   (!withLen ||
                    check(op + " stuffLen", uint32_t(stuff), valid ? uint32_t(c) : uint32_t(-77)));
        }
        case 17: {
            int consumed = 0;
            const int want = model_dmv_length(m, &consumed);
            const int32_t got = Mp4ReadDmvLength(r);
            m.flush(uint32_t(consumed));
            return check("Mp4ReadDmvLength", uint32_t(got), uint32_t(want));
        }
        case 18: {
            const int n = int(pick.range(0, 31));
            const int32_t want = model_dmv_code(m, n);
            const int32_t got = Mp4ReadDmvCode(r, n);
            m.flush(uint32_t(n));
            return check("Mp4ReadDmvCode(" + std::to_string(n) + ")", uint32_t(got),
                         uint32_t(want));
        }
        default: {
            // Peeks outside the domain: any value, but no undefined behaviour
            // and nothing changed.
            const int32_t n = int32_t(pick.any());
            const Mp4BitReader before = *r;
            (void)Mp4Showbits(r, n);
            (void)Mp4CheckStuffingcode(r, n);
            if (std::memcmp(&before, r, sizeof before) != 0)
                return fail("Mp4Showbits/Mp4CheckStuffingcode(" + std::to_string(n) + ")",
                            "a peek changed the record");
            history_ += "; peeks(" + std::to_string(n) + ")";
            return true;
        }
        }
    }

    // The operations so far and the first difference.
    const std::string &failure() const { return failure_; }

private:
    bool fail(const std::string &op, const std::string &diff)
    {
        failure_ = history_ + "\nafter " + op + ": " + diff;
        return false;
    }

    bool check(const std::string &op, uint64_t actual, uint64_t expected)
    {
        std::string diff = compare_fields(r_, m_);
        if (actual != expected) {
            std::string result = "result: expected ";
            result += std::to_string(expected) + ", got " + std::to_string(actual) + "; ";
            diff = result + diff;
        }
        if (!diff.empty())
            return fail(op, diff);
        history_ += "; " + op;
        return true;
    }

    RingModel m_;
    Mp4BitReader r_;
    const uint8_t *ring_ = nullptr;
    size_t size_ = 0;
    std::string history_;
    std::string failure_;
};

}  // namespace zr::test

#endif
