// SPDX-License-Identifier: BSD-2-Clause
// A StreamReport made from what a parse shows its observer: the input's
// events, the parser's facts and frames, every fault, and the values, which
// it counts and times.
#pragma once

#include "report/frame_clock.h"
#include "report/frame_counts.h"
#include "report/report.h"
#include "syntax/syntax_sink.h"

namespace inspect {

class ReportObserver : public StreamObserver {
public:
    // report must outlive the observer; its file is the caller's to name.
    // Without countMacroblocks the frames' counts of macroblocks and what
    // they hold (every Counts field but packets) stay zero, and a
    // macroblock costs the observer nothing: for a caller that prints none
    // of them.
    explicit ReportObserver(StreamReport &report, bool countMacroblocks = true);
    ReportObserver(const ReportObserver &) = delete;
    ReportObserver &operator=(const ReportObserver &) = delete;

    void input(const input::Event &event) override;
    void facts(const StreamFacts &facts) override;
    void frame(const FrameRecord &record) override;
    void error(const SyntaxError &e) override;
    void departure(const Departure &d) override { report_.departure(d); }
    SyntaxSink &values() override { return values_; }

private:
    class Mpeg4 : public mpeg4::Sink {
    public:
        explicit Mpeg4(ReportObserver &o)
            : o_(o)
        {
        }
        void layer(const mpeg4::LayerHeader &h) override { o_.clock_.layer(h); }
        void groupOfVop(const mpeg4::GovHeader &h) override { o_.clock_.groupOfVop(h); }
        bool vop(const mpeg4::VopHeader &h) override
        {
            o_.counts_.vop(h);
            o_.clock_.vop(h);
            return true;
        }
        void packet(const mpeg4::PacketHeader &h) override { o_.counts_.packet(h); }
        bool macroblock(const mpeg4::Macroblock &m) override
        {
            if (o_.countMacroblocks_)
                o_.counts_.macroblock(m);
            return true;
        }
        bool readsMacroblocks() const override { return o_.countMacroblocks_; }

    private:
        ReportObserver &o_;
    };
    class H263 : public h263::Sink {
    public:
        explicit H263(ReportObserver &o)
            : o_(o)
        {
        }
        bool picture(const h263::PictureHeader &h) override
        {
            o_.counts_.picture(h);
            o_.clock_.picture(h);
            return true;
        }
        void gob(const h263::GobHeader &h) override { o_.counts_.gob(h); }
        void slice(const h263::SliceHeader &h) override { o_.counts_.slice(h); }
        void macroblock(const h263::Macroblock &m) override
        {
            if (o_.countMacroblocks_)
                o_.counts_.macroblock(m);
        }

    private:
        ReportObserver &o_;
    };
    class MsMpeg4 : public msmpeg4::Sink {
    public:
        explicit MsMpeg4(ReportObserver &o)
            : o_(o)
        {
        }
        void macroblock(const msmpeg4::Macroblock &m) override
        {
            if (o_.countMacroblocks_)
                o_.counts_.macroblock(m);
        }

    private:
        ReportObserver &o_;
    };

    StreamReport &report_;
    bool countMacroblocks_;
    FrameCounts counts_;
    FrameClock clock_;
    Mpeg4 mpeg4_{*this};
    H263 h263_{*this};
    MsMpeg4 msmpeg4_{*this};
    SyntaxSink values_;
    input::Rational timeBase_;    // of the pieces' timestamps
    bool containerRate_ = false;  // the container gives the frame rate
    StepRate ptsSteps_;           // else its timestamps may
};

}  // namespace inspect
