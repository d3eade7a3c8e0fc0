// SPDX-License-Identifier: BSD-2-Clause
// Display times and frame rates from the stream's own timing.
#include "report/frame_clock.h"

#include <algorithm>
#include <numeric>

namespace inspect {

FrameRate reducedRate(int64_t num, int64_t den)
{
    if (num <= 0 || den <= 0)
        return {};
    const int64_t g = std::gcd(num, den);
    return {num / g, den / g};
}

std::optional<double> FrameClock::take()
{
    const std::optional<double> t = time_;
    time_.reset();
    return t;
}

void StepRate::tick(int64_t ticks, int64_t hzNum, int64_t hzDen)
{
    if (hzNum != hzNum_ || hzDen != hzDen_) {
        hzNum_ = hzNum;
        hzDen_ = hzDen;
        last_.reset();
        step_ = 0;
    }
    if (last_ && ticks != *last_) {
        const int64_t step = ticks > *last_ ? ticks - *last_ : *last_ - ticks;
        step_ = step_ == 0 ? step : std::min(step_, step);
    }
    last_ = ticks;
}

FrameRate StepRate::rate() const
{
    // step_ ticks of hzDen/hzNum seconds each.
    return step_ > 0 ? reducedRate(hzNum_, hzDen_ * step_) : FrameRate{};
}

void FrameClock::tick(int64_t ticks, int64_t hzNum, int64_t hzDen)
{
    time_ = static_cast<double>(ticks) * static_cast<double>(hzDen) / static_cast<double>(hzNum);
    steps_.tick(ticks, hzNum, hzDen);
}

void FrameClock::layer(const mpeg4::LayerHeader &h)
{
    resolution_ = h.timeIncrementResolution;
    fixed_ = h.fixedVopRate ? reducedRate(resolution_, h.fixedVopTimeIncrement) : FrameRate{};
}

void FrameClock::groupOfVop(const mpeg4::GovHeader &h)
{
    seconds_ = (int64_t{h.hours} * 60 + h.minutes) * 60 + h.seconds;
}

void FrameClock::vop(const mpeg4::VopHeader &h)
{
    if (resolution_ <= 0)
        return;
    int64_t seconds;
    if (h.type == 'B') {
        seconds = lastSeconds_ + h.moduloTimeBase;
    } else {
        lastSeconds_ = seconds_;
        seconds_ += h.moduloTimeBase;
        seconds = seconds_;
    }
    tick(seconds * resolution_ + h.timeIncrement, resolution_, 1);
}

void FrameClock::picture(const h263::PictureHeader &h)
{
    if (firstPicture_) {
        trTicks_ = h.tr;
        firstPicture_ = false;
    } else {
        trTicks_ += ((h.tr - lastTr_) % h.trWrap + h.trWrap) % h.trWrap;
    }
    lastTr_ = h.tr;
    tick(trTicks_, h.clockNum, h.clockDen);
}

}  // namespace inspect
