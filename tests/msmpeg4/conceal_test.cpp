// SPDX-License-Identifier: BSD-2-Clause
// Concealment of damaged Microsoft MPEG-4 v3 pictures, end to end: a stream
// with bytes overwritten inside a P and an I picture, and one cut inside its
// last picture, decode to every picture, close to the clean decode, with the
// concealed runs listed; the parser without resync (the inspector's) reports
// the same faults and ends no damaged picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "common/stream_decode.h"
#include "input/demuxer.h"
#include "output/i420.h"
#include "reconstruction/decoder.h"
#include "syntax/parser.h"
#include "syntax/stream_parse.h"

namespace {

using namespace decode;

using zr::test::decode_stream;
using zr::test::psnr;
using zr::test::read_file;

const std::string kDamaged = std::string(ZR_MSMPEG4_FIXTURES) + "/msmpeg4v3_damaged.avi";
const std::string kClean = std::string(ZR_FIXTURES) + "/msmpeg4v3.avi";

using Decoded = zr::test::DecodedStream;

// The picture as the decoder's tool writes it: I420, its display area.
std::vector<uint8_t> i420(const Picture &pic)
{
    std::vector<uint8_t> samples;
    forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) {
        samples.insert(samples.end(), row, row + n);
    });
    return samples;
}

class MsMpeg4Concealment : public testing::Test {
protected:
    void SetUp() override
    {
        if (!input::containersSupported())
            GTEST_SKIP() << "built without libavformat: the AVI fixtures are not read";
    }
};

constexpr int kMbs = 8 * 6;  // the fixtures' 128x96

// Each damaged picture ends in runs up to its last macroblock, the last
// starting at the macroblock the fault was met in.
void expectRunsToTheEnd(const Decoded &d, int64_t frame, int faultMb, const char *lastCause)
{
    std::vector<Concealment> runs;
    for (const Concealment &c : d.runs)
        if (c.frame == frame)
            runs.push_back(c);
    ASSERT_FALSE(runs.empty()) << "frame " << frame;
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].firstMb, runs[i - 1].firstMb + runs[i - 1].mbCount) << "frame " << frame;
    EXPECT_EQ(runs.back().firstMb, faultMb) << "frame " << frame;
    EXPECT_EQ(runs.back().firstMb + runs.back().mbCount, kMbs) << "frame " << frame;
    EXPECT_EQ(runs.back().cause, lastCause) << "frame " << frame;
}

TEST_F(MsMpeg4Concealment, DamagedPicturesAreConcealedAndWritten)
{
    const Decoded clean = decode_stream(read_file(kClean));
    const Decoded damaged = decode_stream(read_file(kDamaged));
    ASSERT_EQ(clean.pictures.size(), 5u);
    ASSERT_TRUE(clean.errors.empty());
    ASSERT_EQ(damaged.pictures.size(), clean.pictures.size());
    // The faults (fixtures/make_damaged.py): P frame 1 at macroblock 38, I
    // frame 4 at 13 (nine 0 bits, which begin no code of its table); each
    // is reported, so that the tool exits with 1.
    ASSERT_EQ(damaged.errors.size(), 2u);
    EXPECT_EQ(damaged.errors[0].frame, 1);
    EXPECT_NE(damaged.errors[0].message.find("macroblock 38:"), std::string::npos);
    EXPECT_EQ(damaged.errors[1].frame, 4);
    EXPECT_NE(damaged.errors[1].message.find("macroblock 13:"), std::string::npos);
    expectRunsToTheEnd(damaged, 1, 38, "lost after a fault");
    expectRunsToTheEnd(damaged, 4, 13, "lost after a fault");
    for (const Concealment &c : damaged.runs)
        EXPECT_TRUE(c.frame == 1 || c.frame == 4) << c.frame;
    EXPECT_EQ(i420(damaged.pictures[0]), i420(clean.pictures[0]));
    // Damaged, and the P pictures predicted from a damaged one, stay close
    // to what the clean stream gives.
    for (std::size_t i = 1; i < clean.pictures.size(); ++i)
        EXPECT_GT(psnr(i420(damaged.pictures[i]), i420(clean.pictures[i])), 30.0)
            << "picture " << i;
}

TEST_F(MsMpeg4Concealment, AFileCutInsideAPictureConcealsFromTheCutOnly)
{
    std::vector<uint8_t> file = read_file(kClean);
    // Inside frame 4's chunk (the I frame at byte 7742 of 1442 bytes).
    file.resize(8400);
    const Decoded clean = decode_stream(read_file(kClean));
    const Decoded cut = decode_stream(file);
    ASSERT_EQ(cut.pictures.size(), clean.pictures.size());
    ASSERT_EQ(cut.runs.size(), 1u);
    expectRunsToTheEnd(cut, 4, cut.runs[0].firstMb, "the file ends inside the picture");
    EXPECT_GT(cut.runs[0].firstMb, 0);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(i420(cut.pictures[i]), i420(clean.pictures[i])) << "picture " << i;
    EXPECT_GT(psnr(i420(cut.pictures[4]), i420(clean.pictures[4])), 25.0);
}

// The values the parser yields, and its faults, with and without resync.
struct Parsed : inspect::StreamObserver, inspect::msmpeg4::Sink {
    std::vector<inspect::SyntaxError> errors;
    std::vector<int> lostFrom;  // of each frame end
    void error(const inspect::SyntaxError &e) override { errors.push_back(e); }
    void frameEnd(const inspect::msmpeg4::FrameEnd &e) override { lostFrom.push_back(e.lostFrom); }
};

Parsed parseFile(const std::vector<uint8_t> &file, bool resync)
{
    Parsed p;
    inspect::ParserOptions options;
    options.resync = resync;
    inspect::SyntaxSink sink;
    sink.msmpeg4 = &p;
    std::unique_ptr<inspect::StreamParser> parser;
    const auto in = input::openMemory(file, input::Options{});
    input::Event e;
    while (in->next(e)) {
        if (e.kind == input::Event::Kind::Stream) {
            inspect::MadeParser made = inspect::makeParser(e.stream, options, p, sink);
            parser = std::move(made.parser);
        } else if (e.kind == input::Event::Kind::Piece && parser) {
            for (const inspect::SyntaxError &err : parser->parse(e.piece).errors)
                p.error(err);
        }
    }
    return p;
}

TEST_F(MsMpeg4Concealment, ResyncEndsTheDamagedPicturesAndReportsTheSameFaults)
{
    const std::vector<uint8_t> file = read_file(kDamaged);
    const Parsed inspector = parseFile(file, false);
    const Parsed decoder = parseFile(file, true);
    EXPECT_EQ(inspector.lostFrom, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(decoder.lostFrom, (std::vector<int>{-1, 38, -1, -1, 13}));
    ASSERT_EQ(inspector.errors.size(), 2u);
    ASSERT_EQ(decoder.errors.size(), inspector.errors.size());
    for (std::size_t i = 0; i < inspector.errors.size(); ++i) {
        EXPECT_EQ(decoder.errors[i].frame, inspector.errors[i].frame);
        EXPECT_EQ(decoder.errors[i].bit, inspector.errors[i].bit);
        EXPECT_EQ(decoder.errors[i].message, inspector.errors[i].message);
    }
}

}  // namespace
