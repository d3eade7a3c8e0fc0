// SPDX-License-Identifier: BSD-2-Clause
// The report's counts, kept from the parsers' records: each macroblock's
// type, vectors, blocks, events and escapes, and each video packet, GOB and
// slice header, added up until the frame's record takes them.
#pragma once

#include "report/report.h"
#include "syntax/syntax_sink.h"

namespace inspect {

class FrameCounts {
public:
    void vop(const mpeg4::VopHeader &h) { bVop_ = h.type == 'B'; }
    void packet(const mpeg4::PacketHeader &) { ++c_.packets; }
    void macroblock(const mpeg4::Macroblock &m);

    void picture(const h263::PictureHeader &h) { aic_ = h.aic; }
    void gob(const h263::GobHeader &) { ++c_.packets; }
    void slice(const h263::SliceHeader &) { ++c_.packets; }
    void macroblock(const h263::Macroblock &m);

    void macroblock(const msmpeg4::Macroblock &m);

    // What was counted since the last take.
    Counts take();

private:
    Counts c_;
    bool bVop_ = false;  // the VOP under way is a B-VOP
    bool aic_ = false;   // the picture under way has advanced intra coding
};

}  // namespace inspect
