// SPDX-License-Identifier: BSD-2-Clause
// A parse's events and records into a StreamReport.
#include "report/report_observer.h"

namespace inspect {

ReportObserver::ReportObserver(StreamReport &report, bool countMacroblocks)
    : report_(report)
    , countMacroblocks_(countMacroblocks)
{
    values_.mpeg4 = &mpeg4_;
    values_.h263 = &h263_;
    values_.msmpeg4 = &msmpeg4_;
}

void ReportObserver::input(const input::Event &event)
{
    switch (event.kind) {
    case input::Event::Kind::Format:
        if (!event.format.empty())
            report_.format = event.format;
        if (event.width > 0) {
            report_.width = event.width;
            report_.height = event.height;
        }
        break;
    case input::Event::Kind::Notice: {
        const input::Notice &n = event.notice;
        const int frames = static_cast<int>(report_.frames.size());
        const int frame = n.frame == input::Notice::Frame::Next   ? frames
                          : n.frame == input::Notice::Frame::Last ? frames - 1
                                                                  : -1;
        report_.error(frame, n.bit, n.message, n.positioned);
        if (n.unreadable)
            report_.unreadable = true;
        break;
    }
    case input::Event::Kind::Stream: {
        const input::StreamInfo &s = event.stream;
        report_.codec = input::codecName(s.codec);
        report_.container = s.container;
        report_.fourcc = s.fourcc;
        timeBase_ = s.timeBase;
        const FrameRate rate = reducedRate(s.frameRate.num, s.frameRate.den);
        containerRate_ = rate.known();
        report_.frameRateNum = rate.num;
        report_.frameRateDen = rate.den;
        if (s.duration != input::kNoTime && timeBase_.known())
            report_.duration = static_cast<double>(s.duration) * timeBase_.num / timeBase_.den;
        break;
    }
    case input::Event::Kind::Piece:
        break;
    }
}

void ReportObserver::facts(const StreamFacts &facts)
{
    if (!facts.format.empty())
        report_.format = facts.format;
    report_.profile = facts.profile;
    report_.width = facts.width;
    report_.height = facts.height;
    const std::pair<int, int> size{facts.width, facts.height};
    auto &sizes = report_.sizes;
    if (facts.width > 0 && (sizes.empty() || sizes.back() != size) &&
        sizes.size() < StreamReport::kSizesKept)
        sizes.push_back(size);
}

void ReportObserver::frame(const FrameRecord &record)
{
    FrameReport f;
    static_cast<FrameRecord &>(f) = record;
    f.counts = counts_.take();
    // A container's frame has the time of its piece, or none; an
    // elementary stream's frame the time its header gives.
    f.time = clock_.take();
    if (!report_.container.empty()) {
        f.time.reset();
        if (record.pts != input::kNoTime && timeBase_.known()) {
            f.time = static_cast<double>(record.pts) * timeBase_.num / timeBase_.den;
            ptsSteps_.tick(record.pts, timeBase_.den, timeBase_.num);
        }
    }
    if (!containerRate_) {
        const FrameRate rate = ptsSteps_.rate().known() ? ptsSteps_.rate() : clock_.rate();
        report_.frameRateNum = rate.num;
        report_.frameRateDen = rate.den;
    }
    report_.frames.push_back(f);
}

void ReportObserver::error(const SyntaxError &e)
{
    report_.error(e.frame, e.bit, e.message, e.positioned);
}

}  // namespace inspect
