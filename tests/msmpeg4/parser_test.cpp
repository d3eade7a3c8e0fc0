// SPDX-License-Identifier: BSD-2-Clause
// The Microsoft MPEG-4 v3 parser's two other outputs besides the report:
// the values its sink receives, against the report and against what the
// fixtures were made with, and the trace of every header element.
#include <gtest/gtest.h>

#include <array>

#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/trace_recorder.h"
#include "input/demuxer.h"
#include "report/report_observer.h"
#include "syntax/bit_source.h"
#include "syntax/parser.h"
#include "syntax/parsers.h"
#include "syntax/ring_feed.h"
#include "syntax/stream_parse.h"

namespace {

using namespace inspect;

std::vector<uint8_t> readFixture(const std::string &name)
{
    std::ifstream in(std::string(ZR_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixtures are AVI files, read through libavformat, which a cross
// build may lack.
class MsMpeg4Parser : public testing::Test {
protected:
    void SetUp() override
    {
        if (!input::containersSupported())
            GTEST_SKIP() << "built without libavformat: the AVI fixtures are not read";
    }
};

class Record : public msmpeg4::Sink {
public:
    void frame(const msmpeg4::FrameHeader &h) override
    {
        EXPECT_FALSE(open) << "frame " << h.index << " starts inside another";
        open = true;
        headers.push_back(h);
        next = 0;
    }
    void macroblock(const msmpeg4::Macroblock &mb) override
    {
        const msmpeg4::FrameHeader &h = headers.back();
        EXPECT_EQ(mb.y * h.mbW + mb.x, next++) << "frame " << h.index << ": raster order";
        if (mb.skipped) {
            ++skipped;
            return;
        }
        for (const msmpeg4::Block &b : mb.blocks) {
            EXPECT_EQ(b.coded, b.events != 0) << "a coded block has its last event";
            for (int i = 0; i < 64; ++i) {
                const bool event = (b.events >> i) & 1;
                if (!event) {
                    EXPECT_EQ(b.levels[i], 0);
                }
                events += event;
            }
            if (mb.intra) {
                EXPECT_EQ(b.events & 1, 0u) << "an intra block's first event is at 1 or later";
                dcEscapes += b.dcEscape;
            }
        }
        intra += mb.intra;
        if (!mb.intra) {
            EXPECT_GE(mb.mvdx, -32);
            EXPECT_LE(mb.mvdx, 31);
            EXPECT_GE(mb.mvdy, -32);
            EXPECT_LE(mb.mvdy, 31);
            mvEscapes += mb.mvEscape;
        }
    }
    void frameEnd(const msmpeg4::FrameEnd &e) override
    {
        EXPECT_TRUE(open);
        open = false;
        EXPECT_EQ(next, headers.back().mbW * headers.back().mbH);
        ends.push_back(e);
    }
    void droppedFrame(int index) override { dropped.push_back(index); }

    bool open = false;
    int next = 0;
    std::vector<msmpeg4::FrameHeader> headers;
    std::vector<msmpeg4::FrameEnd> ends;
    std::vector<int> dropped;
    int64_t skipped = 0, intra = 0, events = 0, dcEscapes = 0, mvEscapes = 0;
};

StreamReport parse(const std::string &name, Record &record)
{
    SyntaxSink sink;
    sink.msmpeg4 = &record;
    StreamReport report;
    ReportObserver observer(report);
    parseData(readFixture(name), InputOptions{}, observer, sink);
    return report;
}

// What the sink receives adds up to what the report counts, for every
// fixture of the format.
TEST_F(MsMpeg4Parser, SinkValuesAddUpToTheReport)
{
    for (const char *name :
         {"msmpeg4v3.avi", "msmpeg4v3_escapes.avi", "msmpeg4v3_q1.avi", "msmpeg4v3_q31.avi",
          "msmpeg4v3_slices.avi", "msmpeg4v3_dropped.avi"}) {
        SCOPED_TRACE(name);
        Record r;
        const StreamReport report = parse(name, r);
        ASSERT_TRUE(report.ok());
        const Counts c = report.totals();
        EXPECT_EQ(r.skipped, c.skippedMbs);
        EXPECT_EQ(r.intra, c.intraMbs);
        EXPECT_EQ(r.events, c.coefficients);
        EXPECT_EQ(r.dcEscapes, c.dcEscapes);
        EXPECT_EQ(r.mvEscapes, c.mvEscapes);
        EXPECT_EQ(r.headers.size(), r.ends.size());
        EXPECT_EQ(r.headers.size() + r.dropped.size(), report.frames.size());
        for (std::size_t i = 0; i < r.headers.size(); ++i) {
            const msmpeg4::FrameHeader &h = r.headers[i];
            // The fixtures are made at 10 frames per second.
            EXPECT_EQ(r.ends[i].extension, h.type == 'I');
            if (h.type == 'I') {
                EXPECT_EQ(r.ends[i].frameRate, 10);
            } else {
                EXPECT_EQ(h.rl, h.rlChroma);
            }
        }
    }
}

// The fixture with rewritten slice codes: 3 slices of 2 rows, then 4 of
// (6 / 4 =) 1; each P frame keeps the slices of the I frame before it.
TEST_F(MsMpeg4Parser, SlicesOfTheIFrameCarryOver)
{
    Record r;
    ASSERT_TRUE(parse("msmpeg4v3_slices.avi", r).ok());
    ASSERT_EQ(r.headers.size(), 5u);
    const int code[5] = {0x19, 0, 0, 0, 0x1a}, rows[5] = {2, 2, 2, 2, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.headers[i].type, i % 4 ? 'P' : 'I');
        EXPECT_EQ(r.headers[i].quant, 31);
        EXPECT_EQ(r.headers[i].sliceCode, code[i]);
        EXPECT_EQ(r.headers[i].sliceRows, rows[i]);
    }
}

// An empty packet is a dropped frame: reported as such, told to the sink,
// and the frames around it parse as before. (Empty AVI chunks do not reach
// the parser: the container reader gives no packet for them.)
TEST_F(MsMpeg4Parser, EmptyPacketsAreDroppedFrames)
{
    const std::vector<uint8_t> file = readFixture("msmpeg4v3_escapes.avi");
    Record whole;
    const StreamReport reference = parse("msmpeg4v3_escapes.avi", whole);
    ASSERT_EQ(whole.headers.size(), 3u);

    // The same frames through the parser directly, an empty packet between
    // each two.
    Record r;
    SyntaxSink sink;
    sink.msmpeg4 = &r;
    StreamReport report;
    ReportObserver observer(report);
    input::StreamInfo stream;
    stream.codec = input::Codec::MsMpeg4v3;
    stream.width = 64;
    stream.height = 48;
    const MadeParser made = makeParser(stream, ParserOptions{}, observer, sink);
    ASSERT_TRUE(made.parser && made.result.ok());
    for (const FrameReport &f : reference.frames) {
        input::Piece piece;
        piece.data = std::span(file).subspan(static_cast<std::size_t>(f.startBit / 8),
                                             static_cast<std::size_t>(f.bits / 8));
        piece.bitBase = f.startBit;
        EXPECT_TRUE(made.parser->parse(piece).ok());
        piece.data = {};
        piece.bitBase = f.startBit + f.bits;
        EXPECT_TRUE(made.parser->parse(piece).ok());
    }
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(r.dropped, (std::vector<int>{1, 3, 5}));
    ASSERT_EQ(r.headers.size(), 3u);
    EXPECT_EQ(r.events, whole.events);
    std::string types;
    for (const FrameReport &f : report.frames)
        types += f.type;
    EXPECT_EQ(types, "INPNPN");
}

using Element = zr::test::TracedElement;
using Recorder = zr::test::TraceRecorder;

std::vector<Element> trace(const std::string &name, bool macroblocks, StreamReport &report)
{
    Recorder rec;
    InputOptions options;
    options.trace = TraceTarget{&rec, macroblocks};
    ReportObserver observer(report);
    parseData(readFixture(name), options, observer, nullSink());
    return rec.elements;
}

// Each frame's header elements, in stream order and end to end from the
// frame's first bit; the I frames' extension in the last bits before the
// padding; the macroblock layer only when asked for.
TEST_F(MsMpeg4Parser, TraceGivesEveryHeaderElement)
{
    StreamReport report;
    const std::vector<Element> header = trace("msmpeg4v3.avi", false, report);
    ASSERT_TRUE(report.ok());
    std::size_t k = 0;
    for (const FrameReport &f : report.frames) {
        const std::vector<const char *> names =
            f.type == 'I'
                ? std::vector<const char *>{"picture type",
                                            "quantiser",
                                            "slice code",
                                            "chrominance run-level table",
                                            "luminance run-level table",
                                            "DC table"}
                : std::vector<const char *>{"picture type",    "quantiser", "skip flag present",
                                            "run-level table", "DC table",  "motion vector table"};
        int64_t at = f.startBit;
        const std::size_t first = k;
        for (const char *n : names) {
            ASSERT_LT(k, header.size());
            const Element &e = header[k++];
            EXPECT_EQ(e.name, n) << "frame " << f.index;
            EXPECT_EQ(e.bit, at) << "frame " << f.index << ": " << n;
            if (e.bits > 0) {
                at += e.bits;
            } else {
                // A table choice (0, 10, 11) is traced with its value 0 to 2;
                // the next element starts after its one or two bits.
                ASSERT_LT(k, header.size());
                EXPECT_LE(e.value, 2u) << n;
                EXPECT_EQ(header[k].bit - e.bit, e.value ? 2 : 1) << n;
                at = header[k].bit;
            }
        }
        EXPECT_EQ(header[first + 1].value, 10u) << "quantiser";
        if (f.type == 'I') {
            for (const char *n : {"frame rate", "bit rate", "flip-flop rounding"}) {
                ASSERT_LT(k, header.size());
                EXPECT_EQ(header[k].name, n);
                at = header[k].bit + header[k].bits;
                ++k;
            }
            EXPECT_EQ(header[k - 3].value, 10u) << "frame rate";
            EXPECT_GT(at, f.startBit + f.bits - 8) << "the extension ends the frame";
            EXPECT_LE(at, f.startBit + f.bits);
        }
    }
    EXPECT_EQ(k, header.size()) << "no macroblock element without --trace=mb";

    StreamReport again;
    const std::vector<Element> all = trace("msmpeg4v3.avi", true, again);
    int64_t acPred = 0, patterns = 0, last = 0;
    for (const Element &e : all) {
        EXPECT_GE(e.bit, last) << e.name << ": in stream order";
        last = e.bit;
        acPred += e.name == "ac_pred";
        patterns += e.name == "macroblock pattern" || e.name == "macroblock code";
    }
    const Counts c = again.totals();
    EXPECT_EQ(acPred, c.intraMbs);
    EXPECT_EQ(patterns, c.macroblocks - c.skippedMbs);
}

// The values a macroblock hands the sink, folded into one number.
class Digest : public msmpeg4::Sink {
public:
    void macroblock(const msmpeg4::Macroblock &mb) override
    {
        mix(mb.x, mb.y, mb.skipped, mb.intra, mb.cbp, mb.acPred, mb.mvdx, mb.mvdy, mb.mvEscape);
        for (const msmpeg4::Block &b : mb.blocks) {
            mix(b.coded, b.dcDiff, b.dcEscape, static_cast<int64_t>(b.events));
            for (int16_t l : b.levels)
                mix(l);
        }
    }
    uint64_t value = 14695981039346656037u;

private:
    template <class... T>
    void mix(T... v)
    {
        for (int64_t x : {static_cast<int64_t>(v)...})
            value = (value ^ static_cast<uint64_t>(x)) * 1099511628211u;
    }
};

struct FrameOutcome {
    std::vector<SyntaxError> errors;
    Counts counts;
    uint64_t digest = 0;
};

// One frame of a width x height stream parsed alone, with the macroblock
// layer traced or not.
FrameOutcome parseFrame(std::span<const uint8_t> data, int width, int height, bool traced)
{
    zr::test::TraceRecorder rec;
    const TraceTarget trace{traced ? &rec : nullptr, true};
    Digest digest;
    SyntaxSink sink;
    sink.msmpeg4 = &digest;
    StreamReport report;
    ReportObserver observer(report);
    ParseOutput out(observer, sink);
    RingFeed feed;
    MsMpeg4v3Parser parser(width, height);
    parser.parse(data, 0, input::kNoTime, false, feed, trace, out);
    return {out.take().errors, report.frames.back().counts, digest.value};
}

void expectSameOutcome(const FrameOutcome &a, const FrameOutcome &b, const std::string &what)
{
    ASSERT_EQ(a.errors.size(), b.errors.size()) << what;
    for (std::size_t i = 0; i < a.errors.size(); ++i) {
        EXPECT_EQ(a.errors[i].message, b.errors[i].message) << what;
        EXPECT_EQ(a.errors[i].bit, b.errors[i].bit) << what << ": " << a.errors[i].message;
    }
    const auto fields = [](const Counts &c) {
        return std::vector<int64_t>{c.macroblocks,      c.intraMbs,         c.interMbs,
                                    c.skippedMbs,       c.motionVectors,    c.codedBlocks,
                                    c.intraDc,          c.coefficients,     c.escapes,
                                    c.escapesByMode[0], c.escapesByMode[1], c.escapesByMode[2],
                                    c.dcEscapes,        c.mvEscapes};
    };
    EXPECT_EQ(fields(a.counts), fields(b.counts)) << what;
    EXPECT_EQ(a.digest, b.digest) << what;
}

// Without the macroblock trace the parser reads most codes from one
// look-ahead and consumes them at once; with it, part by part, each part
// checked against the data's end. Both must report the same errors (at the
// same bit), counts and values for every frame cut at each byte and with
// seeded random bit errors (which reach invalid codes, escapes inside
// escapes and blocks that run past their end): the escapes fixture's, with
// escapes of every mode, and the q31 fixture's, whose vectors have escapes
// and whose skipped macroblocks come in runs.
TEST_F(MsMpeg4Parser, LookAheadReadsAsThePartsDo)
{
    struct Case {
        const char *file;
        int width, height;
        std::size_t frames;
        // At least, in the whole file: escaped vectors, escaped events by
        // mode, skipped macroblocks.
        int mvEscapes;
        std::array<int, 3> escapes;
        int skipped;
    };
    for (const Case &c : {Case{"msmpeg4v3_escapes.avi", 64, 48, 3, 0, {100, 1, 100}, 0},
                          Case{"msmpeg4v3_q31.avi", 128, 96, 5, 1, {0, 0, 0}, 20}}) {
        const std::vector<uint8_t> file = readFixture(c.file);
        Record whole;
        const StreamReport reference = parse(c.file, whole);
        ASSERT_EQ(reference.frames.size(), c.frames) << c.file;
        std::mt19937 rng(7);
        int64_t failed = 0, mvEscapes = 0, variants = 0, skipped = 0;
        std::array<int64_t, 3> escapes{};
        for (const FrameReport &f : reference.frames) {
            mvEscapes += f.counts.mvEscapes;
            skipped += f.counts.skippedMbs;
            for (std::size_t m = 0; m < 3; ++m)
                escapes[m] += f.counts.escapesByMode[m];
            const auto begin = static_cast<std::size_t>(f.startBit / 8);
            const std::vector<uint8_t> frame(file.begin() + static_cast<std::ptrdiff_t>(begin),
                                             file.begin() + static_cast<std::ptrdiff_t>(begin) +
                                                 f.bits / 8);
            const auto outcome = [&](std::span<const uint8_t> data, bool traced) {
                return parseFrame(data, c.width, c.height, traced);
            };
            const std::string at = std::string(c.file) + " frame " + std::to_string(f.index);
            for (std::size_t n = 1; n <= frame.size(); ++n) {
                const std::span<const uint8_t> cut(frame.data(), n);
                const FrameOutcome a = outcome(cut, false), b = outcome(cut, true);
                expectSameOutcome(a, b, at + " cut to " + std::to_string(n) + " bytes");
                failed += !a.errors.empty();
                ++variants;
            }
            for (int trial = 0; trial < 300; ++trial) {
                std::vector<uint8_t> bad = frame;
                for (int k = 0; k < 1 + trial % 3; ++k) {
                    const std::size_t bit = rng() % (8 * bad.size());
                    bad[bit / 8] = static_cast<uint8_t>(bad[bit / 8] ^ (0x80 >> (bit % 8)));
                }
                const FrameOutcome a = outcome(bad, false), b = outcome(bad, true);
                expectSameOutcome(a, b, at + " bit errors, trial " + std::to_string(trial));
                failed += !a.errors.empty();
                ++variants;
            }
        }
        EXPECT_GE(mvEscapes, c.mvEscapes) << c.file;
        EXPECT_GE(skipped, c.skipped) << c.file;
        for (std::size_t m = 0; m < 3; ++m)
            EXPECT_GE(escapes[m], c.escapes[m]) << c.file << ": escapes of mode " << m + 1;
        EXPECT_GT(failed, variants / 2) << c.file << ": most variants end in an error";
    }
}

}  // namespace

namespace {

// In the MPEG-4 Visual run-level tables (table code 11) no code begins
// with nine 0 bits, though the exported index tables walk such a word to
// record 0 as if it were 00000000100: the parser rejects it, read either
// way, where the code would start.
TEST_F(MsMpeg4Parser, NineZerosBeginNoCodeOfTheMpeg4Tables)
{
    const std::vector<uint8_t> file = readFixture("msmpeg4v3_escapes.avi");
    Record whole;
    const StreamReport reference = parse("msmpeg4v3_escapes.avi", whole);
    ASSERT_FALSE(reference.frames.empty());
    const FrameReport &f = *reference.frames.begin();
    ASSERT_EQ(f.type, 'I');
    const auto begin = static_cast<std::ptrdiff_t>(f.startBit / 8);
    std::vector<uint8_t> frame(file.begin() + begin, file.begin() + begin + f.bits / 8);

    // The first coefficient code of the first luma block, in a frame whose
    // luma blocks use table 11.
    zr::test::TraceRecorder rec;
    {
        SyntaxSink sink;
        StreamReport report;
        ReportObserver observer(report);
        ParseOutput out(observer, sink);
        RingFeed feed;
        MsMpeg4v3Parser parser(64, 48);
        parser.parse(frame, 0, input::kNoTime, false, feed, TraceTarget{&rec, true}, out);
    }
    int64_t code = -1;
    bool lumaTable11 = false;
    for (const zr::test::TracedElement &e : rec.elements) {
        if (e.name == "luminance run-level table")
            lumaTable11 = e.value == 2;
        if (e.name == "coefficient last" || e.name == "coefficient escape mode") {
            code = e.bit;
            break;
        }
    }
    ASSERT_TRUE(lumaTable11);
    ASSERT_GE(code, 0);
    for (int64_t bit = code; bit < code + 9; ++bit)
        frame[static_cast<std::size_t>(bit / 8)] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));

    const FrameOutcome fast = parseFrame(frame, 64, 48, false),
                       checked = parseFrame(frame, 64, 48, true);
    expectSameOutcome(fast, checked, "nine zeros");
    ASSERT_FALSE(fast.errors.empty());
    EXPECT_NE(fast.errors[0].message.find("invalid run-level code"), std::string::npos)
        << fast.errors[0].message;
}

}  // namespace
