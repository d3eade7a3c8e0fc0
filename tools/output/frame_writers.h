// SPDX-License-Identifier: BSD-2-Clause
// The picture outputs as zrmp4-decode's main takes them today: the writers
// of output/muxer.h on streams the main opened, as FrameSinks, and the
// fan-out that feeds them all, counts frames, stops after --frames and
// shows progress.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/i420.h"
#include "output/muxer.h"
#include "reconstruction/decoded.h"

namespace decode {

// Raw I420, or with y4m YUV4MPEG2 (makeMuxer's), on out. format: the
// parsers' name of the stream's format, known by the first picture, which
// chooses the chroma siting. Write failures are left in out's error flag.
class I420Writer : public FrameSink {
public:
    I420Writer(std::FILE *out, bool y4m, const std::string *format);
    void picture(const Picture &pic, const FrameInfo &info) override;

private:
    std::unique_ptr<Muxer> muxer_;
    const std::string *format_;
    bool started_ = false;
};

// makeMd5Muxer's lines on out; finish() prints the total.
class Md5Printer : public FrameSink {
public:
    explicit Md5Printer(std::FILE *out)
        : muxer_(makeMd5Muxer(out))
    {
    }
    // Write failures are left in out's error flag.
    void picture(const Picture &pic, const FrameInfo &info) override
    {
        (void)muxer_->write(pic, info);
    }
    void finish() { (void)muxer_->close(); }

private:
    std::unique_ptr<Muxer> muxer_;
};

// Thrown from a picture callback once --frames pictures are out: it ends
// the decoding without an error.
struct StopDecoding {};

class FrameFanout : public FrameSink {
public:
    void add(FrameSink *sink) { sinks_.push_back(sink); }
    void setLimit(long limit) { limit_ = limit; }
    void setProgress(std::FILE *out) { progress_ = out; }
    long frames() const { return frames_; }
    void picture(const Picture &pic, const FrameInfo &info) override;
    // Ends the progress line.
    void finish();

private:
    std::vector<FrameSink *> sinks_;
    long limit_ = -1;
    long frames_ = 0;
    std::FILE *progress_ = nullptr;
};

}  // namespace decode
