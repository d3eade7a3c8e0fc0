// SPDX-License-Identifier: BSD-2-Clause
// The writers a run asks for, fed as one FrameSink: each is opened at the
// first picture, given every picture after, and closed at the end; the
// first failure is kept for the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/muxer.h"
#include "reconstruction/decoded.h"

namespace decode {

class Outputs : public FrameSink {
public:
    // describe tells the writers what the stream is; it is called once, at
    // the first picture, when the stream's format is known. Without it the
    // writers get a default StreamDescription.
    explicit Outputs(std::function<StreamDescription()> describe = {});

    void add(std::unique_ptr<Muxer> muxer);
    bool empty() const { return writers_.empty(); }

    // Opens every writer at the first picture, then writes the picture to
    // each. A writer that failed gets no more pictures; the others go on.
    void picture(const Picture &pic, const FrameInfo &info) override;

    // The pictures given so far.
    int64_t frames() const { return frames_; }
    // ok, or the first failure of an open or a write: a caller may stop the
    // decoding on it.
    const OutputStatus &status() const { return status_; }

    // Closes every writer, once: ok, or the first failure of the whole run
    // (a write's, else a close's).
    OutputStatus close();

private:
    struct Writer {
        std::unique_ptr<Muxer> muxer;
        bool failed = false;
    };

    void fail(Writer &w, OutputStatus s);

    std::function<StreamDescription()> describe_;
    std::vector<Writer> writers_;
    OutputStatus status_;
    int64_t frames_ = 0;
    bool closed_ = false;
};

}  // namespace decode
