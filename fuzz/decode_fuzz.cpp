// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: zrmp4-decode's reconstruction through its front door,
// over arbitrary input. The decoders must turn any stream into pictures or
// a reported fault: a crash, a hang, a sanitizer report or an exception
// other than the parsers' ParseError is a finding.
//
// Input: the first byte chooses the size of the ring that feeds the bit
// reader and whether the coefficient log and the overlay's macroblock
// records are asked for; the rest is the stream, in any container the
// front end recognises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <memory>

#include "input/demuxer.h"
#include "reconstruction/decoder.h"
#include "report/report_observer.h"
#include "syntax/ring_feed.h"
#include "syntax/stream_parse.h"

namespace {

using namespace decode;

// Reads every output sample, so that a picture left partly unwritten or
// laid out wrongly shows under the sanitizers.
class Touch : public FrameSink, public CoefficientSink {
public:
    void picture(const Picture &pic, const FrameInfo &info) override
    {
        if (pic.width <= 0 || pic.height <= 0 || pic.width > pic.y.width ||
            pic.height > pic.y.height || pic.mbW * 16 != pic.y.width ||
            (!info.mbs.empty() && info.mbs.size() != static_cast<std::size_t>(pic.mbW) * pic.mbH))
            std::abort();
        for (int i = 0; i < 3; ++i) {
            const Plane &p = pic.plane(i);
            const int w = i ? (pic.width + 1) / 2 : pic.width;
            const int h = i ? (pic.height + 1) / 2 : pic.height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    sum_ += p.at(x, y)[0];
        }
    }
    void macroblock(int mbX, int mbY, const int16_t (*blocks)[64]) override
    {
        sum_ += static_cast<unsigned>(mbX + mbY);
        if (blocks)
            for (int b = 0; b < 6; ++b)
                for (int i = 0; i < 64; ++i)
                    sum_ += static_cast<unsigned>(blocks[b][i]);
    }
    unsigned sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t choice = data[0];
    static constexpr size_t kRings[4] = {inspect::RingFeed::kMinRingBytes, 100, 1024,
                                         inspect::RingFeed::kDefaultRingBytes};
    DecoderOptions options;
    options.parser.ringBytes = kRings[choice & 3];
    Touch touch;
    if (choice & 4)
        options.coefficients = &touch;
    options.wantMbs = (choice & 8) != 0;
    inspect::StreamReport report;
    const auto in =
        input::openMemory(std::span<const uint8_t>(data + 1, size - 1), input::Options{});
    inspect::ReportObserver observer(report);
    StreamDecoder decoder(options, touch);
    inspect::drive(*in, observer, decoder);
    return touch.sum_ == 0xdeadbeef ? -1 : 0;  // keeps the reads
}
