#include "output/frame_writers.h"

namespace decode {

void I420Writer::picture(const Picture &pic, const FrameInfo &info)
{
    if (y4m_) {
        if (!started_) {
            const bool rate = info.frameRateNum > 0 && info.frameRateDen > 0;
            const bool mpeg4 = format_->rfind("MPEG-4", 0) == 0;
            std::fprintf(out_, "YUV4MPEG2 W%d H%d F%d:%d Ip A%d:%d C%s\n", pic.width, pic.height,
                         rate ? info.frameRateNum : 25, rate ? info.frameRateDen : 1,
                         info.aspectDen > 0 ? info.aspectNum : 0,
                         info.aspectDen > 0 ? info.aspectDen : 0, mpeg4 ? "420mpeg2" : "420jpeg");
            started_ = true;
        }
        std::fputs("FRAME\n", out_);
    }
    forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) { std::fwrite(row, 1, n, out_); });
}

void Md5Printer::picture(const Picture &pic, const FrameInfo &)
{
    frame_.reset();
    forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) {
        frame_.update(row, n);
        total_.update(row, n);
    });
    std::fprintf(out_, "%s  frame %d\n", frame_.hex().c_str(), count_++);
}

void Md5Printer::finish() { std::fprintf(out_, "%s  total\n", total_.hex().c_str()); }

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
