// SPDX-License-Identifier: BSD-2-Clause
// The decoder's front door: pictures taken one at a time after each piece
// (copied, since a format decoder reuses its frames) are the pictures handed
// over as they come, on streams with B-frames, packed B-frames and
// containers; and the reading stops as soon as the consumer says so. With
// frame threads as with one.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "input/demuxer.h"
#include "output/i420.h"
#include "output/md5.h"
#include "reconstruction/decoder.h"
#include "reconstruction/row_progress.h"
#include "syntax/stream_parse.h"

namespace {

using namespace decode;

std::string digest(const Picture &pic, const FrameInfo &info)
{
    Md5 md5;
    forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) { md5.update(row, n); });
    return md5.hex() + " " + info.type + " " + std::to_string(info.index);
}

class Digests : public FrameSink {
public:
    void picture(const Picture &pic, const FrameInfo &info) override
    {
        seen.push_back(digest(pic, info));
    }
    std::vector<std::string> seen;
};

std::vector<uint8_t> readFixture(const std::string &name)
{
    std::ifstream f(std::string(ZR_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every picture through send() and getPicture().
std::vector<std::string> taken(const std::vector<uint8_t> &file, int threads)
{
    DecoderOptions options;
    options.threads = threads;
    inspect::StreamObserver observer;
    const auto in = input::openMemory(file, input::Options{});
    std::unique_ptr<Decoder> decoder;
    std::vector<std::string> seen;
    auto take = [&] {
        const Picture *pic = nullptr;
        FrameInfo info;
        while (decoder->getPicture(pic, info))
            seen.push_back(digest(*pic, info));
    };
    input::Event e;
    int64_t end = 0;
    while (in->next(e)) {
        if (e.kind == input::Event::Kind::Stream) {
            decoder = std::make_unique<Decoder>(e.stream, options, observer);
        } else if (e.kind == input::Event::Kind::Piece && decoder) {
            decoder->send(e.piece);
            end = e.piece.bitBase + static_cast<int64_t>(e.piece.data.size()) * 8;
            take();
        }
    }
    decoder->flush(end);
    take();
    return seen;
}

TEST(Decoder, PicturesTakenEqualPicturesHandedOver)
{
    for (const char *name : {"mpeg4_bframes_4mv.m4v", "xvid_packed_b.avi", "mpeg4_qpel_bframes.m4v",
                             "h263p_slices.263", "msmpeg4v3_dropped.avi", "xvid_bframes.mov"}) {
        const std::vector<uint8_t> file = readFixture(name);
        ASSERT_FALSE(file.empty()) << name;
        const std::string n = name;
        if (!input::containersSupported() && n.find(".m4v") == n.npos && n.find(".263") == n.npos)
            continue;
        inspect::StreamObserver observer;
        Digests direct;
        StreamDecoder decoder(DecoderOptions{}, direct);
        const auto in = input::openMemory(file, input::Options{});
        EXPECT_TRUE(inspect::drive(*in, observer, decoder)) << name;
        EXPECT_GE(direct.seen.size(), 3u) << name;
        for (int threads : {1, 2, 4})
            EXPECT_EQ(taken(file, threads), direct.seen) << name << ", threads " << threads;
    }
}

// A reference whose rows come late (each published after a pause) gives
// the pictures it gives at once: what predicts from it waits for the rows
// its vectors reach, however late they come.
TEST(Decoder, ReferenceRowsThatComeLateAreWaitedFor)
{
    for (const char *name : {"mpeg4_simple.m4v", "mpeg4_qpel.m4v", "mpeg4_acpred_4mv.m4v",
                             "mpeg4_bframes_4mv.m4v", "mpeg4_resync.m4v"}) {
        const std::vector<uint8_t> file = readFixture(name);
        ASSERT_FALSE(file.empty()) << name;
        const std::vector<std::string> one = taken(file, 1);
        RowProgress::setPublishHook(
            [](int) { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
        const std::vector<std::string> three = taken(file, 3);
        RowProgress::setPublishHook(nullptr);
        EXPECT_EQ(three, one) << name;
    }
}

TEST(StreamDecoder, StopsReadingWhenTheConsumerSaysSo)
{
    const std::vector<uint8_t> file = readFixture("mpeg4_bframes_4mv.m4v");
    for (int threads : {1, 3}) {
        for (std::size_t limit : {0u, 1u, 3u, 6u}) {
            inspect::StreamObserver observer;
            Digests out;
            DecoderOptions options;
            options.threads = threads;
            StreamDecoder decoder(options, out, [&] { return out.seen.size() < limit; });
            const auto in = input::openMemory(file, input::Options{});
            // Frame threads may learn of the stop only at the input's end.
            const bool read = inspect::drive(*in, decoder.observing(observer), decoder);
            EXPECT_TRUE(!read || (threads > 1 && decoder.stopped())) << limit << ", " << threads;
            EXPECT_EQ(out.seen.size(), limit) << "threads " << threads;
        }
    }
}

}  // namespace
