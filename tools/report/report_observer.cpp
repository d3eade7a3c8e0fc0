// SPDX-License-Identifier: BSD-2-Clause
#include "report/report_observer.h"

namespace inspect {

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
    case input::Event::Kind::Stream:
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
}

void ReportObserver::frame(const FrameRecord &record)
{
    FrameReport f;
    f.index = record.index;
    f.type = record.type;
    f.startBit = record.startBit;
    f.bits = record.bits;
    f.quant = record.quant;
    f.parsed = record.parsed;
    f.exactEnd = record.exactEnd;
    f.counts = counts_.take();
    report_.frames.push_back(f);
}

void ReportObserver::error(const SyntaxError &e)
{
    report_.error(e.frame, e.bit, e.message, e.positioned);
}

}  // namespace inspect
