// SPDX-License-Identifier: BSD-2-Clause
// The picture outputs as FrameSinks, and the fan-out.
#include "output/frame_writers.h"

namespace decode {

I420Writer::I420Writer(std::FILE *out, bool y4m, const std::string *format)
    : format_(format)
{
    OutputStatus why;
    muxer_ = makeMuxer("-", y4m ? "y4m" : "yuv", why, out);
}

void I420Writer::picture(const Picture &pic, const FrameInfo &info)
{
    if (!started_) {
        (void)muxer_->open(pic, info, StreamDescription{chromaSitingOf(*format_)});
        started_ = true;
    }
    (void)muxer_->write(pic, info);
}

void FrameFanout::picture(const Picture &pic, const FrameInfo &info)
{
    if (limit_ >= 0 && frames_ >= limit_)
        throw StopDecoding{};
    for (FrameSink *s : sinks_)
        s->picture(pic, info);
    ++frames_;
    if (progress_) {
        std::fprintf(progress_, "\rzrmp4-decode: %ld frames", frames_);
        std::fflush(progress_);
    }
    if (limit_ >= 0 && frames_ >= limit_)
        throw StopDecoding{};
}

void FrameFanout::finish()
{
    if (progress_ && frames_)
        std::fputs("\n", progress_);
}

}  // namespace decode
