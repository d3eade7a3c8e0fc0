// SPDX-License-Identifier: BSD-2-Clause
// The report's counts, kept from the parsers' records: each macroblock's
// type, vectors, blocks, events and escapes, and each video packet, GOB and
// slice header, added up until the frame's record takes them.
#pragma once

#include "report/report.h"
#include "syntax/syntax_sink.h"

namespace inspect {

class CountingSink {
public:
    CountingSink();
    CountingSink(const CountingSink &) = delete;
    CountingSink &operator=(const CountingSink &) = delete;

    // The sinks to observe the parsers' values through.
    SyntaxSink &sinks() { return sinks_; }
    // What was counted since the last take.
    Counts take();

private:
    class Mpeg4 : public mpeg4::Sink {
    public:
        explicit Mpeg4(Counts &c)
            : c_(c)
        {
        }
        void vop(const mpeg4::VopHeader &h) override { bVop_ = h.type == 'B'; }
        void packet(const mpeg4::PacketHeader &) override { ++c_.packets; }
        void macroblock(const mpeg4::Macroblock &m) override;

    private:
        Counts &c_;
        bool bVop_ = false;
    };
    class H263 : public h263::Sink {
    public:
        explicit H263(Counts &c)
            : c_(c)
        {
        }
        void picture(const h263::PictureHeader &h) override { aic_ = h.aic; }
        void gob(const h263::GobHeader &) override { ++c_.packets; }
        void slice(const h263::SliceHeader &) override { ++c_.packets; }
        void macroblock(const h263::Macroblock &m) override;

    private:
        Counts &c_;
        bool aic_ = false;
    };
    class MsMpeg4 : public msmpeg4::Sink {
    public:
        explicit MsMpeg4(Counts &c)
            : c_(c)
        {
        }
        void macroblock(const msmpeg4::Macroblock &m) override;

    private:
        Counts &c_;
    };

    Counts counts_;
    Mpeg4 mpeg4_{counts_};
    H263 h263_{counts_};
    MsMpeg4 msmpeg4_{counts_};
    SyntaxSink sinks_;
};

}  // namespace inspect
