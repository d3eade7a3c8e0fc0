// SPDX-License-Identifier: BSD-2-Clause
// Video packets of B-VOPs: a packet may start past the current macroblock
// only over macroblocks that carry no bits (their co-located macroblock in
// the last P-VOP was skipped). Each packet's macroblock_number is rewritten
// in place and the stream parsed again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/trace_recorder.h"
#include "report/report_observer.h"
#include "syntax/bit_source.h"
#include "syntax/stream_parse.h"

namespace {

using namespace inspect;

using Element = zr::test::TracedElement;
using Recorder = zr::test::TraceRecorder;

std::vector<uint8_t> readFixture(const std::string &name)
{
    std::ifstream in(std::string(ZR_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putBits(std::vector<uint8_t> &data, int64_t bit, int bits, uint32_t value)
{
    for (int i = 0; i < bits; ++i) {
        const int64_t at = bit + i;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (at % 8));
        const bool one = (value >> (bits - 1 - i)) & 1;
        auto &byte = data[static_cast<std::size_t>(at / 8)];
        byte = static_cast<uint8_t>(one ? byte | mask : byte & ~mask);
    }
}

StreamReport parse(const std::vector<uint8_t> &data, Trace *trace = nullptr)
{
    StreamReport report;
    ReportObserver observer(report);
    InputOptions options;
    options.trace.trace = trace;
    parseData(data, options, observer, nullSink());
    return report;
}

struct Packet {
    char vopType;
    Element number;
};

// Every video packet's macroblock_number, with its VOP's type.
std::vector<Packet> packets(const std::vector<uint8_t> &data)
{
    Recorder rec;
    const StreamReport report = parse(data, &rec);
    EXPECT_TRUE(report.ok());
    std::vector<Packet> out;
    char type = '?';
    for (const Element &e : rec.elements) {
        if (e.name == "vop_coding_type" && e.bits == 2)
            type = "IPBS"[e.value];
        if (e.name == "macroblock_number")
            out.push_back({type, e});
    }
    return out;
}

bool refusedForPacketStart(const StreamReport &r)
{
    return !r.ok() && !r.errors.empty() &&
           r.errors[0].message.find("video packet starts at macroblock") != std::string::npos;
}

// The values a packet's macroblock_number may take, moving it from the
// encoder's value down and up until the parser refuses it.
struct Range {
    uint32_t lo, hi;
};

Range acceptedRange(const std::vector<uint8_t> &data, const Element &n)
{
    Range range{n.value, n.value};
    for (int dir : {-1, 1}) {
        std::vector<uint8_t> copy = data;
        for (int64_t v = int64_t{n.value} + dir; v >= 0 && v < (int64_t{1} << n.bits); v += dir) {
            putBits(copy, n.bit, n.bits, static_cast<uint32_t>(v));
            const StreamReport r = parse(copy);
            if (!r.ok()) {
                EXPECT_TRUE(refusedForPacketStart(r)) << r.errors[0].message;
                break;
            }
            (dir < 0 ? range.lo : range.hi) = static_cast<uint32_t>(v);
        }
    }
    return range;
}

TEST(Mpeg4Packets, BVopPacketMayStartOnlyOverBitlessMacroblocks)
{
    const std::vector<uint8_t> data = readFixture("mpeg4_bvop_packets.m4v");
    ASSERT_FALSE(data.empty());
    const std::vector<Packet> all = packets(data);
    ASSERT_FALSE(all.empty());
    int afterSkipped = 0;
    for (const Packet &p : all) {
        const Range r = acceptedRange(data, p.number);
        if (p.vopType != 'B') {
            EXPECT_EQ(r.lo, p.number.value) << p.vopType << "-VOP packet";
            EXPECT_EQ(r.hi, p.number.value) << p.vopType << "-VOP packet";
        }
        afterSkipped += r.lo < p.number.value;
    }
    // The fixture's B-VOP has a packet that starts after skipped
    // macroblocks, and a P-VOP with packets.
    EXPECT_GE(afterSkipped, 1);
}

}  // namespace
