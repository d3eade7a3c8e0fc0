// SPDX-License-Identifier: BSD-2-Clause
// The coefficient log changes nothing in the pictures: with it the decoder
// keeps each block's levels until reconstruction (the log's form), without
// it the blocks are dequantised as they come, and both must reconstruct
// the same samples, over the H.263 and H.263+ fixtures of every tool the
// decoder knows (advanced intra coding, overlapped motion compensation,
// deblocking, modified quantization, the alternative inter VLC).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "input/demuxer.h"
#include "reconstruction/decoder.h"
#include "syntax/stream_parse.h"

namespace {

using namespace decode;

struct Decoded {
    std::vector<Picture> pictures;
    int loggedMbs = 0;
};

Decoded decodeFixture(const std::string &name, bool log)
{
    struct Recorder : inspect::StreamObserver, FrameSink, CoefficientSink {
        Decoded out;
        void picture(const Picture &pic, const FrameInfo &) override
        {
            out.pictures.push_back(pic);
        }
        void macroblock(int, int, const int16_t (*)[64]) override { ++out.loggedMbs; }
    } recorder;
    DecoderOptions options;
    options.threads = 1;
    if (log)
        options.coefficients = &recorder;
    StreamDecoder decoder(options, recorder);
    const std::vector<uint8_t> file = zr::test::read_fixture(name);
    const auto in = input::openMemory(file, input::Options{});
    inspect::drive(*in, decoder.observing(recorder), decoder);
    return std::move(recorder.out);
}

// The first row of plane's coded area where a and b differ, or -1.
int firstDifferentRow(const Plane &a, const Plane &b)
{
    for (int y = 0; y < a.height; ++y) {
        if (!std::equal(a.at(0, y), a.at(0, y) + a.width, b.at(0, y)))
            return y;
    }
    return -1;
}

class H263CoefficientLog : public testing::TestWithParam<const char *> {};

TEST_P(H263CoefficientLog, PicturesAreTheSameWithAndWithoutIt)
{
    const Decoded plain = decodeFixture(GetParam(), false);
    const Decoded logged = decodeFixture(GetParam(), true);
    ASSERT_FALSE(plain.pictures.empty());
    ASSERT_EQ(plain.pictures.size(), logged.pictures.size());
    EXPECT_GT(logged.loggedMbs, 0);
    for (std::size_t i = 0; i < plain.pictures.size(); ++i) {
        for (int p = 0; p < 3; ++p) {
            const Plane &a = plain.pictures[i].plane(p), &b = logged.pictures[i].plane(p);
            ASSERT_EQ(a.width, b.width);
            EXPECT_EQ(firstDifferentRow(a, b), -1) << "picture " << i << " plane " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H263CoefficientLog,
                         testing::Values("h263_baseline.263", "h263_ap_4mv.263", "h263_umv.263",
                                         "h263_sqcif_escapes.263", "h263p_aic_mq.263",
                                         "h263p_aiv_mv4_aic.263", "h263p_deblock_4mv.263",
                                         "h263p_obmc_umv.263", "h263p_mq_q1.263",
                                         "h263p_aiv_umv_obmc_slices.263"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

}  // namespace
