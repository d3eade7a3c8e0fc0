// SPDX-License-Identifier: BSD-2-Clause
// Concealment of damaged H.263 and H.263+ pictures, end to end, on copies of
// the GOB and slice fixtures made here: bytes overwritten inside one GOB or
// slice, one cut out, the first I picture cut off. Every picture is written,
// the concealed macroblocks are exactly the damaged GOB's or slice's, the
// others of the damaged picture are the clean decode's, and the parser
// without resync (the inspector's) reports what it reported before.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "common/stream_decode.h"
#include "input/demuxer.h"
#include "reconstruction/decoder.h"
#include "syntax/parser.h"
#include "syntax/stream_parse.h"

namespace {

using namespace decode;

using Decoded = zr::test::DecodedStream;
using zr::test::decode_stream;

// The faults the parser reports, with or without resync.
std::vector<inspect::SyntaxError> parseErrors(const std::vector<uint8_t> &file, bool resync)
{
    struct Errors : inspect::StreamObserver {
        std::vector<inspect::SyntaxError> list;
        void error(const inspect::SyntaxError &e) override { list.push_back(e); }
    } errors;
    inspect::ParserOptions options;
    options.resync = resync;
    inspect::SyntaxSink sink;
    std::unique_ptr<inspect::StreamParser> parser;
    const auto in = input::openMemory(file, input::Options{});
    input::Event e;
    int64_t end = 0;
    while (in->next(e)) {
        if (e.kind == input::Event::Kind::Stream) {
            parser = inspect::makeParser(e.stream, options, errors, sink).parser;
        } else if (e.kind == input::Event::Kind::Piece && parser) {
            for (const inspect::SyntaxError &err : parser->parse(e.piece).errors)
                errors.error(err);
            end = e.piece.bitBase + static_cast<int64_t>(e.piece.data.size()) * 8;
        }
    }
    if (parser) {
        for (const inspect::SyntaxError &err : parser->finish(end).errors)
            errors.error(err);
    }
    return errors.list;
}

// Macroblock mb (raster order, mbW wide) of two pictures alike, luma and
// chroma.
bool sameMacroblock(const Picture &a, const Picture &b, int mb)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int size = plane ? 8 : 16;
        const int x = mb % a.mbW * size, y = mb / a.mbW * size;
        const Plane &pa = a.plane(plane), &pb = b.plane(plane);
        for (int r = 0; r < size; ++r) {
            if (!std::equal(pa.at(x, y + r), pa.at(x, y + r) + size, pb.at(x, y + r)))
                return false;
        }
    }
    return true;
}

// Whether every 8x8 luma block of macroblocks [first, end) is one flat
// value.
bool flatBlocks(const Picture &pic, int first, int end)
{
    for (int mb = first; mb < end; ++mb) {
        for (int b = 0; b < 4; ++b) {
            const int x = mb % pic.mbW * 16 + (b & 1) * 8, y = mb / pic.mbW * 16 + (b >> 1) * 8;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    if (pic.y.at(x + c, y + r)[0] != pic.y.at(x, y)[0])
                        return false;
                }
            }
        }
    }
    return true;
}

double lumaPsnr(const Picture &a, const Picture &b)
{
    return zr::test::psnr(zr::test::luma_of(a), zr::test::luma_of(b));
}

// A GOB or slice header at a byte boundary of the file: where it is, its
// picture and the first macroblock it stands before.
struct Segment {
    std::size_t at = 0, end = 0;  // bytes; end: the next start code
    int picture = 0;
    int firstMb = 0, endMb = 0;
};

// The segments after each picture's first, from the start codes: GN times
// the width in macroblocks for GOBs (one row each), or the slice's MBA.
std::vector<Segment> segments(const std::vector<uint8_t> &file, bool slices, int mbW, int mbCount,
                              int mbaBits)
{
    std::vector<Segment> out;
    int picture = -1;
    for (std::size_t i = 0; i + 4 < file.size(); ++i) {
        if (file[i] != 0 || file[i + 1] != 0 || !(file[i + 2] & 0x80))
            continue;
        if (!out.empty() && out.back().end == 0)
            out.back().end = i;
        const int gn = file[i + 2] >> 2 & 31;
        if (!slices && gn == 0) {
            ++picture;
            continue;
        }
        // Slices: the picture start code's GN is 0, a slice's SEPB1 is 1.
        if (slices && !(file[i + 2] & 0x40)) {
            ++picture;
            continue;
        }
        Segment s;
        s.at = i;
        s.picture = picture;
        const uint32_t bits =
            static_cast<uint32_t>(file[i + 2] << 16 | file[i + 3] << 8 | file[i + 4]);
        s.firstMb =
            slices ? static_cast<int>(bits >> (22 - mbaBits) & ((1u << mbaBits) - 1)) : gn * mbW;
        out.push_back(s);
    }
    if (!out.empty() && out.back().end == 0)
        out.back().end = file.size();
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k].endMb = k + 1 < out.size() && out[k + 1].picture == out[k].picture
                           ? out[k + 1].firstMb
                           : mbCount;
    return out;
}

struct Fixture {
    const char *name;
    bool slices;
    int mbW, mbH, mbaBits;
};

const Fixture kFixtures[] = {
    {"h263_gob.263", false, 11, 9, 0},
    {"h263p_slices.263", true, 8, 6, 6},
};

class H263Concealment : public testing::TestWithParam<Fixture> {
protected:
    void SetUp() override
    {
        file_ = zr::test::read_fixture(GetParam().name);
        ASSERT_FALSE(file_.empty());
        clean_ = decode_stream(file_);
        ASSERT_TRUE(clean_.errors.empty());
        ASSERT_EQ(clean_.pictures.size(), 3u);
        const Fixture &f = GetParam();
        segs_ = segments(file_, f.slices, f.mbW, f.mbW * f.mbH, f.mbaBits);
    }

    // A segment of picture p with one after it in the same picture.
    Segment middle(int p) const
    {
        for (std::size_t k = 0; k + 1 < segs_.size(); ++k) {
            if (segs_[k].picture == p && segs_[k + 1].picture == p &&
                segs_[k].end - segs_[k].at > 24)
                return segs_[k];
        }
        ADD_FAILURE() << "no GOB or slice inside picture " << p;
        return {};
    }

    // The damaged copy decodes to every picture, the runs listed are the
    // segment's (the last of them of cause), and the rest of the picture is
    // the clean decode's.
    void expectSegmentConcealed(const Decoded &d, const Segment &s, const char *cause)
    {
        ASSERT_EQ(d.pictures.size(), clean_.pictures.size());
        ASSERT_FALSE(d.errors.empty());
        for (const inspect::SyntaxError &e : d.errors)
            EXPECT_EQ(e.frame, s.picture) << e.message;
        ASSERT_FALSE(d.runs.empty());
        EXPECT_EQ(d.runs[0].firstMb, s.firstMb);
        for (std::size_t k = 0; k < d.runs.size(); ++k) {
            EXPECT_EQ(d.runs[k].frame, s.picture);
            if (k > 0) {
                EXPECT_EQ(d.runs[k].firstMb, d.runs[k - 1].firstMb + d.runs[k - 1].mbCount);
            }
        }
        EXPECT_EQ(d.runs.back().firstMb + d.runs.back().mbCount, s.endMb);
        EXPECT_EQ(d.runs.back().cause, cause);
        const int mbCount = GetParam().mbW * GetParam().mbH;
        const std::size_t p = static_cast<std::size_t>(s.picture);
        for (int mb = 0; mb < mbCount; ++mb) {
            if (mb < s.firstMb || mb >= s.endMb) {
                EXPECT_TRUE(sameMacroblock(d.pictures[p], clean_.pictures[p], mb)) << mb;
            }
        }
        for (std::size_t i = 0; i < p; ++i)
            EXPECT_TRUE(sameMacroblock(d.pictures[i], clean_.pictures[i], 0));
        for (std::size_t i = p; i < d.pictures.size(); ++i)
            EXPECT_GT(lumaPsnr(d.pictures[i], clean_.pictures[i]), 22.0) << "picture " << i;
    }

    // The inspector reports exactly what it did; the decoder's parser the
    // same first fault of each damaged picture.
    void expectInspectorUnchanged(const std::vector<uint8_t> &file, const std::string &message)
    {
        const std::vector<inspect::SyntaxError> inspector = parseErrors(file, false);
        const std::vector<inspect::SyntaxError> decoder = parseErrors(file, true);
        ASSERT_EQ(inspector.size(), 1u);
        EXPECT_NE(inspector[0].message.find(message), std::string::npos) << inspector[0].message;
        ASSERT_FALSE(decoder.empty());
        EXPECT_EQ(decoder[0].frame, inspector[0].frame);
        EXPECT_EQ(decoder[0].message, inspector[0].message);
    }

    std::vector<uint8_t> file_;
    Decoded clean_;
    std::vector<Segment> segs_;
};

TEST_P(H263Concealment, BytesOverwrittenInsideOneSegmentConcealIt)
{
    {
        const int p = 0;
        const Segment s = middle(p);
        std::vector<uint8_t> damaged = file_;
        // Past the header, well before the next one: a run of ones (no start
        // code), which no macroblock reads through.
        for (std::size_t i = s.at + 6; i < s.at + 14; ++i)
            damaged[i] = 0xFF;
        SCOPED_TRACE(testing::Message()
                     << "picture " << p << ", segment at macroblock " << s.firstMb);
        const Decoded d = decode_stream(damaged);
        expectSegmentConcealed(d, s, "lost after a fault");
        // The first picture has none before it: its lost macroblocks are
        // filled from their neighbours, block by block, and the steps at
        // the blocks' edges softened.
        EXPECT_FALSE(flatBlocks(d.pictures[0], s.firstMb, s.endMb));
        const auto inspector = parseErrors(damaged, false);
        ASSERT_EQ(inspector.size(), 1u);
        EXPECT_EQ(inspector[0].frame, p);
        const auto decoder = parseErrors(damaged, true);
        ASSERT_EQ(decoder.size(), 1u);
        EXPECT_EQ(decoder[0].bit, inspector[0].bit);
        EXPECT_EQ(decoder[0].message, inspector[0].message);
    }
    // Inside a P picture of one segment: concealed from the macroblocks
    // decoded before the fault to the picture's end.
    std::size_t at = 0;
    for (std::size_t i = 1, seen = 0; i + 3 < file_.size() && !at; ++i) {
        if (file_[i] == 0 && file_[i + 1] == 0 && (file_[i + 2] & 0xFC) == 0x80 && ++seen == 1)
            at = i;
    }
    std::vector<uint8_t> damaged = file_;
    for (std::size_t i = at + 30; i < at + 38; ++i)
        damaged[i] = 0xFF;
    const Decoded d = decode_stream(damaged);
    ASSERT_EQ(d.pictures.size(), clean_.pictures.size());
    ASSERT_FALSE(d.runs.empty());
    EXPECT_EQ(d.runs.back().firstMb + d.runs.back().mbCount, GetParam().mbW * GetParam().mbH);
    // (In the slices' P picture the ones make every macroblock left skipped,
    // and the fault is the data left after the last.)
    EXPECT_TRUE(d.runs.back().cause == "lost after a fault" ||
                d.runs.back().cause == "decoded just before a fault")
        << d.runs.back().cause;
    for (const Concealment &c : d.runs)
        EXPECT_EQ(c.frame, 1);
    EXPECT_EQ(d.pictures[0].y.storage, clean_.pictures[0].y.storage);
    for (std::size_t i = 1; i < d.pictures.size(); ++i)
        EXPECT_GT(lumaPsnr(d.pictures[i], clean_.pictures[i]), 22.0) << "picture " << i;
}

TEST_P(H263Concealment, ASegmentCutOutIsConcealed)
{
    {
        const Segment s = middle(0);
        const int p = s.picture;
        std::vector<uint8_t> damaged = file_;
        damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(s.at),
                      damaged.begin() + static_cast<std::ptrdiff_t>(s.end));
        SCOPED_TRACE(testing::Message()
                     << "picture " << p << ", segment at macroblock " << s.firstMb);
        const char *cause =
            GetParam().slices ? "a slice missing from the stream" : "a GOB missing from the stream";
        expectSegmentConcealed(decode_stream(damaged), s, cause);
        expectInspectorUnchanged(damaged, GetParam().slices ? "slice starts at macroblock "
                                                            : "GOB header numbers GOB ");
    }
}

TEST_P(H263Concealment, AStreamStartingOnAPPictureDecodesFromBlack)
{
    std::size_t second = 0;
    // The second picture start code.
    int seen = 0;
    for (std::size_t i = 0; i + 3 < file_.size() && !second; ++i) {
        if (file_[i] == 0 && file_[i + 1] == 0 && (file_[i + 2] & 0xFC) == 0x80 && seen++ == 1)
            second = i;
    }
    ASSERT_GT(second, 0u);
    const std::vector<uint8_t> p(file_.begin() + static_cast<std::ptrdiff_t>(second), file_.end());
    const Decoded d = decode_stream(p);
    ASSERT_EQ(d.pictures.size(), 2u);
    ASSERT_FALSE(d.runs.empty());
    for (const Concealment &c : d.runs) {
        EXPECT_EQ(c.frame, 0);
        EXPECT_EQ(c.cause, "no reference picture");
    }
    // A skipped macroblock of the first P picture is the blank picture's
    // black; the decode is no longer the clean one's.
    EXPECT_LT(lumaPsnr(d.pictures[0], clean_.pictures[1]), 30.0);
    EXPECT_TRUE(parseErrors(p, false).empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H263Concealment, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture> &info) {
                             return std::string(info.param.slices ? "slices" : "gobs");
                         });

}  // namespace
