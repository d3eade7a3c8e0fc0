// The tool's outputs for decoded pictures: raw I420 or YUV4MPEG2, MD5s, and
// the fan-out that feeds them all, counts frames, stops after --frames and
// shows progress.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/md5.h"
#include "reconstruction/decoded.h"

namespace decode {

// Calls fn(row, bytes) for each row of the picture's display area, the Y
// plane's then Cb's then Cr's: the I420 layout.
template <class Fn>
void forEachI420Row(const Picture &pic, Fn &&fn)
{
    for (int i = 0; i < 3; ++i) {
        const Plane &p = pic.plane(i);
        const int w = i ? (pic.width + 1) / 2 : pic.width;
        const int h = i ? (pic.height + 1) / 2 : pic.height;
        for (int y = 0; y < h; ++y)
            fn(p.at(0, y), static_cast<std::size_t>(w));
    }
}

// Raw I420, or with y4m YUV4MPEG2: a stream header from the first picture
// (its size, the stream's frame rate, 25 fps when it gives none, its sample
// aspect ratio, and the chroma siting of its format: MPEG-4 Visual's
// between two luma columns, H.263's in the middle of four) and a FRAME
// header before each picture. format: the parsers' name of the stream's
// format, known by the first picture.
class I420Writer : public FrameSink {
public:
    I420Writer(std::FILE *out, bool y4m, const std::string *format)
        : out_(out)
        , y4m_(y4m)
        , format_(format)
    {
    }
    void picture(const Picture &pic, const FrameInfo &info) override;

private:
    std::FILE *out_;
    bool y4m_;
    const std::string *format_;
    bool started_ = false;
};

// One line per picture, "MD5  frame N", and finish() prints the MD5 of all
// of them together, "MD5  total": the MD5 of the raw I420 output.
class Md5Printer : public FrameSink {
public:
    explicit Md5Printer(std::FILE *out)
        : out_(out)
    {
    }
    void picture(const Picture &pic, const FrameInfo &info) override;
    void finish();

private:
    std::FILE *out_;
    Md5 frame_, total_;
    int count_ = 0;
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
