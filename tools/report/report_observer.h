// SPDX-License-Identifier: BSD-2-Clause
// A StreamReport made from what a parse shows its observer: the input's
// events, the parser's facts and frames, every fault, and the values, which
// it counts.
#pragma once

#include "report/counting_sink.h"
#include "report/report.h"
#include "syntax/syntax_sink.h"

namespace inspect {

class ReportObserver : public StreamObserver {
public:
    // report must outlive the observer; its file is the caller's to name.
    explicit ReportObserver(StreamReport &report)
        : report_(report)
    {
    }

    void input(const input::Event &event) override;
    void facts(const StreamFacts &facts) override;
    void frame(const FrameRecord &record) override;
    void error(const SyntaxError &e) override;
    SyntaxSink &values() override { return counts_.sinks(); }

private:
    StreamReport &report_;
    CountingSink counts_;
};

}  // namespace inspect
