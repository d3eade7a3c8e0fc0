// SPDX-License-Identifier: BSD-2-Clause
// Each frame's display time and the stream's frame rate as an elementary
// stream gives them, from the parsers' records.
//
// MPEG-4 Visual: a VOP's time is its modulo_time_base seconds and
// vop_time_increment over vop_time_increment_resolution, counted from the
// last group of VOPs' time code (from 0 before one): a B-VOP's seconds from
// those of the reference before the last, every other VOP's from the last
// reference's. The frame rate is the resolution over fixed_vop_time_increment
// with a fixed VOP rate, else over the smallest step between two VOPs in a
// row (StepRate).
//
// H.263: a picture's time is its temporal reference in periods of the
// picture clock (30000/1001 Hz, or H.263+'s custom clock), the 8-bit (with
// the custom clock 10-bit) reference unwrapped from one picture to the next;
// the frame rate is the clock over the smallest step of the reference.
#pragma once

#include <cstdint>
#include <optional>

#include "syntax/syntax_sink.h"

namespace inspect {

// A frame rate, num/den frames per second in lowest terms; 0/0: unknown.
struct FrameRate {
    int64_t num = 0, den = 0;
    bool known() const { return num > 0 && den > 0; }
};
FrameRate reducedRate(int64_t num, int64_t den);

// The rate of frames at ticks of a clock: the clock over the smallest step
// between the ticks of two frames in a row (either way: in decoding order a
// B-frame goes back). With B-frames between references, that step is the
// frame period.
class StepRate {
public:
    // A frame at ticks of a clock of hzNum/hzDen ticks a second; another
    // clock starts the steps anew.
    void tick(int64_t ticks, int64_t hzNum, int64_t hzDen);
    FrameRate rate() const;

private:
    int64_t hzNum_ = 0, hzDen_ = 0;
    std::optional<int64_t> last_;
    int64_t step_ = 0;  // 0: none seen
};

class FrameClock {
public:
    void layer(const mpeg4::LayerHeader &h);
    void groupOfVop(const mpeg4::GovHeader &h);
    void vop(const mpeg4::VopHeader &h);
    void picture(const h263::PictureHeader &h);

    // The display time of the frame whose values came since the last take,
    // in seconds; none when its header did not say.
    std::optional<double> take();
    FrameRate rate() const { return fixed_.known() ? fixed_ : steps_.rate(); }

private:
    void tick(int64_t ticks, int64_t hzNum, int64_t hzDen);

    std::optional<double> time_;
    // MPEG-4 Visual
    int64_t resolution_ = 0;
    int64_t seconds_ = 0, lastSeconds_ = 0;  // the last reference's and the one's before
    FrameRate fixed_;                        // with a fixed VOP rate
    // H.263
    bool firstPicture_ = true;
    int lastTr_ = 0;
    int64_t trTicks_ = 0;  // the temporal reference unwrapped
    StepRate steps_;
};

}  // namespace inspect
