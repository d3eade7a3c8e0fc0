// SPDX-License-Identifier: BSD-2-Clause
// The macroblock layer read untraced (headers and vectors from one
// look-ahead, consumed by one flush) against the same layer traced (element
// by element, each checked): over real streams cut at every byte of their
// first frames and with random bits flipped, with and without resync, the
// same faults (message, frame and bit), departures, frames (where each
// ends, whether exactly) and macroblock values.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/trace_recorder.h"
#include "syntax/parser.h"
#include "syntax/stream_parse.h"

namespace {

using namespace inspect;

std::vector<uint8_t> readFixture(const std::string &name)
{
    std::ifstream in(std::string(ZR_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Count : public Trace {
public:
    void element(int64_t, const char *, uint32_t, int) override { ++elements; }
    int elements = 0;
};

// A running digest of values in order.
struct Digest {
    uint64_t h = 14695981039346656037u;
    void add(int64_t v) { h = (h ^ static_cast<uint64_t>(v)) * 1099511628211u; }
};

// What a parse yields: its faults, departures and frames as they come, and
// a digest of every macroblock's values.
struct Parsed : StreamObserver, mpeg4::Sink, h263::Sink {
    std::vector<std::string> events;
    std::vector<int64_t> frameStarts;  // bits
    Digest macroblocks;
    int count = 0;

    template <class... Parts>
    void event(const Parts &...parts)
    {
        std::ostringstream out;
        (out << ... << parts);
        events.push_back(out.str());
    }
    void error(const SyntaxError &e) override
    {
        event("error frame ", e.frame, " bit ", e.bit, ": ", e.message);
    }
    void departure(const Departure &d) override
    {
        event("departure ", departureName(d.kind), " frame ", d.frame, " bit ", d.bit);
    }
    void frame(const FrameRecord &f) override
    {
        frameStarts.push_back(f.startBit);
        event("frame ", f.index, " ", f.type, " from ", f.startBit, " bits ", f.bits,
              f.parsed ? " parsed" : "", f.exactEnd ? " exact" : "", " macroblocks ", count);
    }
    void lost(int first, int n) override { event("lost ", first, "+", n); }
    void lost(const h263::Loss &l) override
    {
        event("lost ", l.firstMb, "..", l.endMb, l.fault ? " fault" : "", " segment ", l.segmentMb);
    }
    bool macroblock(const mpeg4::Macroblock &m) override
    {
        ++count;
        Digest &d = macroblocks;
        for (const int v :
             {m.index, int{m.notCoded}, m.type, int{m.mcsel}, int{m.acPred}, m.cbp, m.dquant, m.qp,
              int{m.dcVlc}, int{m.fieldDct}, int{m.fieldPrediction}, int{m.fieldRef[0][0]},
              int{m.fieldRef[0][1]}, int{m.fieldRef[1][0]}, int{m.fieldRef[1][1]},
              int{m.modbDirect}, static_cast<int>(m.bType), m.vectors, int{m.textureLost}})
            d.add(v);
        for (int i = 0; i < 4; ++i) {
            for (int axis = 0; axis < 2; ++axis) {
                d.add(m.mvd[i].code[axis]);
                d.add(m.mvd[i].residual[axis]);
            }
        }
        for (int b = 0; b < 6; ++b) {
            d.add(m.dcDiff[b]);
            d.add(m.events[b]);
            d.add(static_cast<int64_t>(m.coded[b]));
            for (int k = 0; k < 64; k += 4) {
                uint64_t four = 0;
                std::memcpy(&four, &m.levels[b][k], sizeof four);
                d.add(static_cast<int64_t>(four));
            }
        }
        for (const int e : m.escapes)
            d.add(e);
        return true;
    }
    void macroblock(const h263::Macroblock &m) override
    {
        ++count;
        Digest &d = macroblocks;
        for (const int v : {m.index, m.x, m.y, int{m.coded}, static_cast<int>(m.kind), m.cbpc,
                            m.cbpy, m.cbp, m.dquantLength, m.dquantCode, m.quant,
                            static_cast<int>(m.intraMode), m.vectors, m.intraTableBlocks})
            d.add(v);
        for (int i = 0; i < 4; ++i) {
            d.add(m.mvd[i][0]);
            d.add(m.mvd[i][1]);
        }
        for (int b = 0; b < 6; ++b) {
            d.add(m.intraDc[b]);
            d.add(m.events[b]);
            d.add(static_cast<int64_t>(m.positions[b]));
            for (uint64_t at = m.positions[b]; at; at &= at - 1)
                d.add(m.levels[b][std::countr_zero(at)]);
        }
        for (const int e : m.escapes)
            d.add(e);
    }
};

// Parses data; traced: the macroblock layer goes to a trace (to count's
// when given), and is read element by element.
Parsed parse(const std::vector<uint8_t> &data, bool traced, bool resync, int *elements = nullptr,
             Trace *to = nullptr)
{
    Parsed p;
    Count count;
    Trace &trace = to ? *to : count;
    ParserOptions options;
    options.resync = resync;
    if (traced)
        options.trace = TraceTarget{&trace, true};
    SyntaxSink sink;
    sink.mpeg4 = &p;
    sink.h263 = &p;
    std::unique_ptr<StreamParser> parser;
    const auto in = input::openMemory(data, input::Options{});
    input::Event e;
    int64_t endBit = 0;
    while (in->next(e)) {
        if (e.kind == input::Event::Kind::Stream) {
            MadeParser made = makeParser(e.stream, options, p, sink);
            parser = std::move(made.parser);
            passErrors(p, made.result);
        } else if (e.kind == input::Event::Kind::Piece && parser) {
            passErrors(p, parser->parse(e.piece));
            endBit = e.piece.bitBase + static_cast<int64_t>(e.piece.data.size()) * 8;
        }
    }
    if (parser)
        passErrors(p, parser->finish(endBit));
    if (elements)
        *elements = count.elements;
    return p;
}

// The first difference between the untraced and the traced parse of data,
// with and without resync; empty when none.
std::string difference(const std::vector<uint8_t> &data)
{
    for (const bool resync : {false, true}) {
        const Parsed fast = parse(data, false, resync);
        const Parsed checked = parse(data, true, resync);
        std::ostringstream out;
        out << (resync ? "with resync: " : "without resync: ");
        const std::size_t n = std::min(fast.events.size(), checked.events.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (fast.events[i] != checked.events[i]) {
                out << "untraced \"" << fast.events[i] << "\", traced \"" << checked.events[i]
                    << '"';
                return out.str();
            }
        }
        if (fast.events.size() != checked.events.size()) {
            out << fast.events.size() << " events untraced, " << checked.events.size() << " traced";
            return out.str();
        }
        if (fast.macroblocks.h != checked.macroblocks.h) {
            out << "the macroblocks' values differ";
            return out.str();
        }
    }
    return {};
}

struct Fixture {
    const char *name;
    std::size_t cutBytes;  // cut at every byte of this many from the second frame's start
};

// I-, P-, S(GMC)- and B-VOPs; four vectors, AC prediction, quantiser
// changes, interlaced fields, video packets; H.263 with its annexes.
const Fixture kFixtures[] = {
    {"mpeg4_simple.m4v", 900},
    {"mpeg4_acpred_4mv.m4v", 800},
    {"mpeg4_qscale.m4v", 800},
    {"mpeg4_ilme.m4v", 800},
    {"mpeg4_ildct.m4v", 600},
    {"xvid_gmc.m4v", 1000},
    {"mpeg4_resync.m4v", 900},
    {"mpeg4_bframes_4mv.m4v", 1500},
    {"mpeg4_partitioned.m4v", 400},
    {"h263_baseline.263", 800},
    {"h263_mv4q_plain.263", 800},
    {"h263p_aic_mq.263", 800},
    {"h263_umv.263", 800},
    // GOB headers found from the macroblock's look-ahead word; advanced
    // prediction's and deblocking's four vectors; Annex D's vector codes
    // with Annex S and slices; Annex S with four vectors and Annex I.
    {"h263_gob.263", 400},
    {"h263_ap_4mv.263", 400},
    {"h263p_deblock_4mv.263", 400},
    {"h263p_aiv_umv_obmc_slices.263", 400},
    {"h263p_aiv_mv4_aic.263", 400},
};

// Under an emulator (the cross configurations) every eighth cut and a
// third of the damaged copies: each cut parses the stream from its start,
// and the native configurations take every byte and every copy.
#ifdef ZR_EMULATED
constexpr std::size_t kCutStep = 8;
constexpr int kFlipTrials = 34;
#else
constexpr std::size_t kCutStep = 1;
constexpr int kFlipTrials = 100;
#endif

TEST(MacroblockHeaders, UntracedReadEqualsTheTracedOneOnStreamsCutAnywhere)
{
    for (const Fixture &f : kFixtures) {
        const std::vector<uint8_t> whole = readFixture(f.name);
        ASSERT_GT(whole.size(), 100u) << f.name;
        int elements = 0;
        const Parsed clean = parse(whole, true, false, &elements);
        EXPECT_GT(clean.count, 100) << f.name;
        EXPECT_GT(elements, 1000) << f.name << ": the traced parse read the macroblocks";
        ASSERT_EQ(difference(whole), "") << f.name;
        // From the end of the first frame (an intra one) over the next
        // ones, P-, S- and B-VOPs among them.
        ASSERT_GT(clean.frameStarts.size(), 2u) << f.name;
        const std::size_t from = static_cast<std::size_t>(clean.frameStarts[1] / 8);
        const std::size_t to = std::min(from + f.cutBytes, whole.size());
        for (std::size_t cut = from > 300 ? from - 300 : 1; cut < to; cut += kCutStep) {
            const std::vector<uint8_t> data(whole.begin(),
                                            whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_EQ(difference(data), "") << f.name << " cut at byte " << cut;
        }
    }
}

TEST(MacroblockHeaders, UntracedReadEqualsTheTracedOneWithBitsFlipped)
{
    std::mt19937 rng(20261226);
    for (const Fixture &f : kFixtures) {
        const std::vector<uint8_t> whole = readFixture(f.name);
        const std::size_t span = std::min<std::size_t>(whole.size(), 4000);
        int faulty = 0;
        for (int trial = 0; trial < kFlipTrials; ++trial) {
            std::vector<uint8_t> data(whole.begin(),
                                      whole.begin() + static_cast<std::ptrdiff_t>(span));
            const int flips = 1 + static_cast<int>(rng() % 4);
            std::ostringstream where;
            for (int i = 0; i < flips; ++i) {
                // Past the first 40 bytes, which hold the stream's headers.
                const std::size_t bit = 320 + rng() % ((span - 40) * 8);
                data[bit / 8] = static_cast<uint8_t>(data[bit / 8] ^ (0x80 >> (bit % 8)));
                where << ' ' << bit;
            }
            const std::string d = difference(data);
            ASSERT_EQ(d, "") << f.name << " with bits flipped at" << where.str();
            const Parsed p = parse(data, false, false);
            for (const std::string &e : p.events)
                faulty += e.rfind("error", 0) == 0;
        }
        // The flips met faults often enough for the comparison to mean something.
        EXPECT_GT(faulty, kFlipTrials / 5) << f.name;
    }
}

// data with bits (a string of 0s and 1s) put in before each bit of at, the
// positions rising.
std::vector<uint8_t> withBits(const std::vector<uint8_t> &data,
                              const std::vector<std::pair<int64_t, std::string>> &at)
{
    std::string bits;
    for (const uint8_t byte : data) {
        for (int i = 7; i >= 0; --i)
            bits += (byte >> i & 1) ? '1' : '0';
    }
    for (auto it = at.rbegin(); it != at.rend(); ++it)
        bits.insert(static_cast<std::size_t>(it->first), it->second);
    std::vector<uint8_t> out(bits.size() / 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        out[i / 8] = static_cast<uint8_t>(out[i / 8] | (bits[i] == '1') << (7 - i % 8));
    return out;
}

// Where a stream's pictures say their type, and where a macroblock starts.
struct StuffingCase {
    const char *name;
    const char *typeElement;  // the picture's coding type, of typeBits bits
    int typeBits;
    const char *types;        // the type of each value
    const char *skipElement;  // the first bit of a macroblock of a P- or S-picture
    const char *intraStart;   // the first code of a macroblock of an I-picture
    const char *dquant;
};

// Stuffing codes before one macroblock of each picture (the first that
// changes the quantiser, where there is one), which take its header past a
// look-ahead: 8 codes of 9 bits in an I-picture, 4 of 10 with the
// not_coded bit (COD) in the others, so that each picture grows by whole
// bytes. The stream's macroblocks are the same, read untraced as traced.
TEST(MacroblockHeaders, StuffingPastTheLookAheadIsReadAsTheTracedReadDoes)
{
    const StuffingCase kCases[] = {
        {"mpeg4_qscale.m4v", "vop_coding_type", 2, "IPBS", "not_coded", "MCBPC (I)", "dquant"},
        {"mpeg4_simple.m4v", "vop_coding_type", 2, "IPBS", "not_coded", "MCBPC (I)", "dquant"},
        {"mpeg4_ilme.m4v", "vop_coding_type", 2, "IPBS", "not_coded", "MCBPC (I)", "dquant"},
        {"h263_qscale.263", "PTYPE.picture_coding_type", 1, "IP", "COD", "MCBPC (I)", "DQUANT"},
        {"h263p_aic_mq.263", "MPPTYPE.picture_type", 3, "IP", "COD", "MCBPC (I)", "DQUANT"},
        {"h263p_obmc_umv.263", "MPPTYPE.picture_type", 3, "IP", "COD", "MCBPC (I)", "DQUANT"},
    };
    for (const StuffingCase &c : kCases) {
        const char *name = c.name;
        const std::vector<uint8_t> clean = readFixture(name);
        zr::test::TraceRecorder rec;
        const Parsed original = parse(clean, true, false, nullptr, &rec);
        ASSERT_TRUE(original.events.size() > 2) << name;
        std::vector<std::pair<int64_t, std::string>> at;
        char type = '?';
        int64_t pictureFirst = -1, chosen = -1, last = -1;
        auto close = [&] {
            const int64_t bit = chosen >= 0 ? chosen : pictureFirst;
            if (bit < 0)
                return;
            std::string codes;
            for (int i = 0; i < (type == 'I' ? 8 : 4); ++i)
                codes += type == 'I' ? "000000001" : "0000000001";
            at.emplace_back(bit, codes);
        };
        for (const zr::test::TracedElement &e : rec.elements) {
            if (e.name == c.typeElement && e.bits == c.typeBits) {
                close();
                type = e.value < std::strlen(c.types) ? c.types[e.value] : '?';
                pictureFirst = chosen = last = -1;
            } else if (type != 'B' &&
                       (type == 'I' ? e.name == c.intraStart : e.name == c.skipElement)) {
                last = e.bit;
                if (pictureFirst < 0)
                    pictureFirst = e.bit;
            } else if (e.name == c.dquant && chosen < 0 && type != 'B') {
                chosen = last;
            }
        }
        close();
        ASSERT_GT(at.size(), 3u) << name;
        const std::vector<uint8_t> stuffed = withBits(clean, at);
        const Parsed fast = parse(stuffed, false, false);
        for (const std::string &e : fast.events)
            EXPECT_NE(e.rfind("error", 0), 0u) << name << ": " << e;
        EXPECT_EQ(fast.count, original.count) << name;
        EXPECT_EQ(fast.macroblocks.h, original.macroblocks.h) << name;
        EXPECT_EQ(difference(stuffed), "") << name;
    }
}

}  // namespace
