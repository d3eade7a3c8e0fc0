// SPDX-License-Identifier: BSD-2-Clause
// A stream decoded in memory through the decoder's front door, for the
// tests that damage a fixture and compare what comes out with the clean
// decode: every picture, the faults reported and the runs concealed.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "input/demuxer.h"
#include "reconstruction/decoder.h"
#include "syntax/stream_parse.h"

namespace zr::test {

struct DecodeSettings {
    int threads = 1;       // DecoderOptions::threads
    bool wantMbs = false;  // fill DecodedStream::mbTypes
};

struct DecodedStream {
    std::vector<decode::Picture> pictures;   // display order
    std::vector<std::vector<char>> mbTypes;  // each picture's, raster order; empty without wantMbs
    std::vector<inspect::SyntaxError> errors;
    std::vector<decode::Concealment> runs;
};

// The file decoded as the decoder's tool decodes it (the faults reported
// through the decoder's observing()), to its end.
inline DecodedStream decode_stream(const std::vector<uint8_t> &file,
                                   const DecodeSettings &settings = {})
{
    struct Recorder : inspect::StreamObserver, decode::FrameSink, decode::ConcealmentSink {
        DecodedStream out;
        void error(const inspect::SyntaxError &e) override { out.errors.push_back(e); }
        void picture(const decode::Picture &pic, const decode::FrameInfo &info) override
        {
            out.pictures.push_back(pic);
            std::vector<char> types;
            for (const decode::MbDraw &d : info.mbs)
                types.push_back(d.type);
            out.mbTypes.push_back(std::move(types));
        }
        void concealed(const decode::Concealment &c) override { out.runs.push_back(c); }
    } recorder;
    decode::DecoderOptions options;
    options.wantMbs = settings.wantMbs;
    options.threads = settings.threads;
    options.concealed = &recorder;
    decode::StreamDecoder decoder(options, recorder);
    const auto in = input::openMemory(file, input::Options{});
    inspect::drive(*in, decoder.observing(recorder), decoder);
    return std::move(recorder.out);
}

// The picture's luma, its display area row by row.
inline std::vector<uint8_t> luma_of(const decode::Picture &pic)
{
    std::vector<uint8_t> y;
    for (int row = 0; row < pic.height; ++row) {
        const uint8_t *p = pic.y.at(0, row);
        y.insert(y.end(), p, p + pic.width);
    }
    return y;
}

// The PSNR of b against a, samples of equal count; 99 where they are the
// same.
inline double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double sse = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sse += (a[i] - b[i]) * (a[i] - b[i]);
    return sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sse);
}

}  // namespace zr::test
