// SPDX-License-Identifier: BSD-2-Clause
// The reader's consuming operations call the process's first Mp4Flushbits
// (the shim's) with the amounts of their codes; the shim forwards, with any
// extra bits a test asks for, to the library's definition.
#include "bits/reader_fixture.h"
#include "interpose/shim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

namespace {

using zr::test::ring_from_bits;
using zr::test::shim::library_flushbits;
using Calls = std::vector<uint32_t>;

class ReaderInterposed : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library_flushbits(), nullptr) << dlerror(); }

    // Runs `op` on a reader over `bits` advanced by `at` bits, returning the
    // Mp4Flushbits calls it made.
    template <typename Op>
    Calls calls_of(const std::string &bits, uint32_t at, Op op, uint32_t extra = 0)
    {
        ring_ = ring_from_bits(bits);
        Mp4BitReader r = ring_.reader_at(0);
        library_flushbits()(&r, at);
        zr::test::shim::flush_calls.clear();
        zr::test::shim::flush_extra = extra;
        op(&r);
        zr::test::shim::flush_extra = 0;
        Calls amounts;
        for (const auto &call : zr::test::shim::flush_calls) {
            EXPECT_EQ(call.reader, &r);
            amounts.push_back(call.n);
        }
        return amounts;
    }

    zr::test::AlignedRing ring_{64};
};

TEST_F(ReaderInterposed, ReadsAndAlignment)
{
    const std::string bits = "1011001110001111000011111000001111110000001111111";
    EXPECT_EQ(calls_of(bits, 0, [](Mp4BitReader *r) { Mp4Getbits(r, 13); }), Calls{13});
    EXPECT_EQ(calls_of(bits, 5, [](Mp4BitReader *r) { Mp4Getbits(r, 32); }), Calls{32});
    EXPECT_EQ(calls_of(bits, 3, [](Mp4BitReader *r) { Mp4Getbits1(r); }), Calls{1});
    EXPECT_EQ(calls_of(bits, 3, [](Mp4BitReader *r) { Mp4Bytealign(r); }), Calls{5});
    EXPECT_EQ(calls_of(bits, 8, [](Mp4BitReader *r) { Mp4Bytealign(r); }), Calls{0})
        << "called also when already aligned";
    EXPECT_EQ(calls_of(bits, 0, [](Mp4BitReader *r) { Mp4Showbits(r, 9); }), Calls{});
}

TEST_F(ReaderInterposed, StartCodesAndResyncMarkers)
{
    const std::string bits(64, '1');
    EXPECT_EQ(calls_of(bits, 0, [](Mp4BitReader *r) { Mp4NextStartCode(r); }), (Calls{1, 7}));
    EXPECT_EQ(calls_of(bits, 7, [](Mp4BitReader *r) { Mp4NextStartCode(r); }), (Calls{1, 0}));
    EXPECT_EQ(calls_of(bits, 2, [](Mp4BitReader *r) { Mp4NextResyncMarker(r); }), (Calls{1, 5}));
}

TEST_F(ReaderInterposed, SpriteCodes)
{
    auto length = [](Mp4BitReader *r) { Mp4ReadDmvLength(r); };
    EXPECT_EQ(calls_of("00", 0, length), Calls{2});
    EXPECT_EQ(calls_of("011", 0, length), (Calls{2, 1}));
    EXPECT_EQ(calls_of("11110", 0, length), (Calls{2, 1, 1, 1}));
    EXPECT_EQ(calls_of("1111111111111", 0, length), (Calls{2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(calls_of("10110", 0, [](Mp4BitReader *r) { Mp4ReadDmvCode(r, 5); }), (Calls{1, 4}));
    EXPECT_EQ(calls_of("1", 0, [](Mp4BitReader *r) { Mp4ReadDmvCode(r, 1); }), Calls{1});
    EXPECT_EQ(calls_of("1", 0, [](Mp4BitReader *r) { Mp4ReadDmvCode(r, 0); }), Calls{});
}

// Each step reads the record as the previous call left it: a replacement
// that consumes more than asked moves the boundary and the bits read after.
TEST_F(ReaderInterposed, LaterStepsFollowWhatTheReplacementConsumed)
{
    int32_t got = 0;
    // The first call consumes 2 bits: the boundary is then 6 bits away.
    EXPECT_EQ(calls_of(
                  std::string(64, '1'), 0, [](Mp4BitReader *r) { Mp4NextStartCode(r); }, 1),
              (Calls{1, 6}));
    EXPECT_EQ(calls_of(
                  std::string(64, '1'), 3, [](Mp4BitReader *r) { Mp4NextResyncMarker(r); }, 4),
              (Calls{1, 0}));
    // Prefix '11', one bit skipped by the replacement, then '10': length 6.
    EXPECT_EQ(calls_of(
                  "11010", 0, [&](Mp4BitReader *r) { got = Mp4ReadDmvLength(r); }, 1),
              (Calls{2, 1, 1}));
    EXPECT_EQ(got, 6);
    // Sign bit '0', one bit skipped, then '11': -7 + 3.
    EXPECT_EQ(calls_of(
                  "0011", 0, [&](Mp4BitReader *r) { got = Mp4ReadDmvCode(r, 3); }, 1),
              (Calls{1, 2}));
    EXPECT_EQ(got, -4);
}

}  // namespace
